#pragma once
// What the broker has acknowledged, kept beside the data files so that a later run knows which rows
// still wait: per station the data file and its last acknowledged row (record number and time, which
// together name one row even after the record number wrapped or a new file restarted it) - or,
// before the broker acknowledged any row of a run, that run's first row, which still waits.
//
// The file is small text, one line per station: "NN acked|from RECORD YYYY-MM-DD HH:MM:SS FILE"; it
// is written whole to a temporary file that then takes its place, so that a crash leaves the old or
// the new one.

#include <map>
#include <optional>
#include <string>

struct CAckedRow {
    std::string strFile; // the data file's name, without its folder
    int nRecordNo = 0;
    double dTime = 0;    // the row's time value (model/logtime.h)
    bool bWaits = false; // the row itself still waits ("from"); else it was acknowledged ("acked")

    bool operator==(const CAckedRow&) const = default;
};

class CPublishState {
public:
    static constexpr const char* kFileName = "quorvel-mqtt.state";

    // strFileName: another publishing's own acknowledgements (Sparkplug's), kept apart from these.
    explicit CPublishState(std::string strFolder, const std::string& strFileName = kFileName);

    // Reads the file; a missing or unreadable one leaves nothing acknowledged. Lines that cannot be
    // read are skipped.
    void Load();
    // Writes the file; false (errno set) when the system refused, the old file then stays.
    bool Save() const;

    std::optional<CAckedRow> Acked(int nStation) const;
    void SetAcked(int nStation, const CAckedRow& row) { m_acked[nStation] = row; }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    std::map<int, CAckedRow> m_acked;
};
