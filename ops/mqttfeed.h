#pragma once
// One station's rows on their way to the broker, read back from its data files: the files are the
// backlog, so a row is taken from the file it was written to, in file order, and leaves the feed
// only when the broker has acknowledged it.
//
// Where the feed starts: after the station's last acknowledged row when the file holds it (rows an
// earlier run could not publish come first); otherwise at the first row of this run. A file named
// by the acknowledged row that is not this run's file (an earlier day's name) is read first, from
// after that row. A file replaced under the feed (a blank header put right) is read again, and what
// was taken already is not taken twice.

#include "model/acquirelog.h"
#include "model/acquirereader.h"
#include "ops/mqttpayload.h"
#include "ops/mqttstate.h"

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CStationFeed {
public:
    // strFile: this run's data file; nFirstRecordNo and dRunStart (a time value) find this run's
    // first row in it.
    CStationFeed(int nStation, const std::string& strFolder, const std::string& strFile,
                 const std::optional<CAckedRow>& acked, int nFirstRecordNo, double dRunStart);

    int Station() const { return m_nStation; }
    // Rows are still being passed over on the way to where taking starts.
    bool Skipping() const { return m_skip.has_value(); }
    // Takes the rows the files hold beyond what was read; bReplay marks them as published late.
    void Read(bool bReplay);
    // The header of the file being read, when it is new since the last call (read or put right).
    std::optional<std::vector<CHeaderValue>> TakeNewHeader();

    // This run wrote its next row, the station having failed nFailures rounds so far. A row of this
    // run goes out only once it was told so, with that count.
    void RowWritten(long long nFailures);

    // The next row to send, or none.
    std::optional<CPublishedRow> Next() const;
    // The row Next gave went out as message nMid.
    void Sent(int nMid);
    // The oldest live row not yet sent, which may go out before the late rows still waiting (a
    // publishing whose rows carry their own time and late mark needs no strict order), or none.
    std::optional<CPublishedRow> NextLive() const;
    // The row NextLive gave went out as message nMid.
    void SentLive(int nMid);
    // The broker acknowledged nMid (of this feed or not); the rows acknowledged in order, oldest first.
    std::vector<CAckedRow> Acknowledged(int nMid);
    // The connection was lost: every row sent and not acknowledged waits again, to go out as a replay.
    void Rewind();
    // When taking began at this run's first row with nothing acknowledged before it: that row, to
    // be kept as where a later run starts if this one ends before the broker took anything. Once.
    std::optional<CAckedRow> TakeStartMarker() { return std::exchange(m_startMarker, std::nullopt); }
    // Rows taken and not yet acknowledged; those of them that go out late.
    std::size_t Waiting() const { return m_rows.size(); }
    std::size_t Replays() const { return m_nReplays; }
    // Rows of this run told as written and not yet taken from the file. A row may be read before
    // its telling arrives, so this is not "told since the last read".
    std::size_t Unread() const { return m_nToldRows > m_nRunRows ? m_nToldRows - m_nRunRows : 0; }
    bool HasUnsent() const { return m_nSent < m_rows.size(); }

private:
    struct SRow {
        int nRecordNo = 0;
        double dTime = 0;
        std::array<float, 4> values{};      // NaN for a failed reading
        std::optional<std::size_t> nRunRow; // the row's place among this run's rows
        bool bReplay = false;
        std::size_t nFile = 0; // index into m_files
        int nMid = -1;         // while sent
        bool bAcked = false;
    };
    // Where reading a file starts: at or after a known row, or at this run's first row.
    struct SSkip {
        std::optional<std::pair<int, double>> row; // record number and time of the row where taking starts
        bool bFromRow = false;                     // that row is taken too; else the one after it
        bool bRunStart = false;                    // this run's first row starts the taking too
    };

    void OpenFile(std::size_t nFile, SSkip skip);
    // Moves the rows the reader put into m_log into the queue, skipping as m_skip says.
    void TakeRows(bool bReplay);
    // While skipping: whether taking starts with this row (and the skip ends).
    bool StartsTaking(int nRecordNo, double dTime);
    bool IsRunStart(int nRecordNo, double dTime) const;
    std::optional<long long> FailuresOf(std::size_t nRunRow) const;
    // The row as it goes out, or none while its failure count has not come.
    std::optional<CPublishedRow> Published(const SRow& row) const;
    std::optional<std::size_t> LiveIndex() const;
    // Moves m_nSent past the rows sent out of turn.
    void SkipSent();

    int m_nStation;
    std::vector<std::string> m_files; // paths, the earlier file first
    std::size_t m_nFile = 0;
    int m_nFirstRecordNo;
    double m_dRunStart;
    std::unique_ptr<CAcquireReader> m_reader;
    CAcquireLog m_log;
    std::optional<SSkip> m_skip; // rows are being skipped up to where taking starts
    bool m_bNewHeader = false;
    std::optional<CAckedRow> m_startMarker;
    std::optional<std::pair<int, double>> m_lastTaken;
    bool m_bInRun = false; // this run's first row was taken: rows from here on are this run's
    std::deque<SRow> m_rows;
    std::size_t m_nSent = 0; // the rows before this one have been sent; it has not
    std::size_t m_nReplays = 0;
    std::size_t m_nRunRows = 0;       // rows of this run taken
    std::size_t m_nToldRows = 0;      // rows of this run told as written
    std::deque<long long> m_failures; // of the last told rows of this run, oldest first
};
