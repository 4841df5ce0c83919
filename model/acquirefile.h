#pragma once
// The data files of one multi-instrument acquisition run: one GBK CSV file per online station,
// named <folder>/<file name>_NN#.CSV. A new file starts with a header block describing its
// instrument; every save event appends one row per file with the running record number, the local
// date and time and the station's four latest readings.
//
// Rows are handed to the system as soon as they are made (no buffering in the process), so a crash
// or a pulled cable loses at most the row being written. Failures come back as result codes with
// the system's error text; the caller tells the user.

#include "model/myproductorpara.h"

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The readings of one station in one cycle; a value whose read failed has none (an empty field).
struct SLiveReading {
    std::optional<float> fPressure;
    std::optional<float> fTemperature;
    std::optional<float> fStaticPressure;
    std::optional<float> fCurrent;
};

// The save events of one run on a fixed schedule: the k-th row is due at start + k x period, however
// long the checks between them took. A check that finds rows overdue gives one row, and the next one
// is the first slot after it, so no row repeats the values of the one before.
class CRowSchedule {
public:
    explicit CRowSchedule(double dPeriodMs) : m_dPeriodMs(dPeriodMs) {} // dPeriodMs > 0
    // Whether a row is due dElapsedMs after the start.
    bool IsDue(double dElapsedMs);

private:
    double m_dPeriodMs;
    long long m_nNextSlot = 1;
};

class CAcquireFile {
public:
    static constexpr int kMaxRecordNo = 99999999;

    enum : int { ACQ_OK = 0, ACQ_FAILED = -1 };
    enum class EFailure { None, Open, Header, Write };

    CAcquireFile() = default;
    ~CAcquireFile();
    CAcquireFile(const CAcquireFile&) = delete;
    CAcquireFile& operator=(const CAcquireFile&) = delete;

    // Opens the file of every station in stations: an existing file is appended to unless bNewFile
    // is set; otherwise the file is created (emptied) and gets the header block of para[station],
    // or the blank header where para holds no record for the station (an empty para: no instrument
    // read yet). An existing empty file gets the header too, and is appended to like any other.
    // The run numbers its rows on from the highest number the last rows of the appended files
    // carry, so that no file ever holds a number twice or going back, whatever happened to the run
    // before; without such a row it starts at 0. A last row a crash cut short is ended first. On a
    // failure the files opened so far are closed again.
    int OpenDataFiles(const std::string& strFolder, const std::string& strFileName, bool bNewFile,
                      const std::vector<int>& stations, std::span<const CmyProductorPara> para);
    // Whether the open file of nStation begins with the blank header (written by this run or by an
    // earlier one that never heard the instrument).
    bool HasBlankHeader(int nStation) const;
    // The header block of para in place of the blank one at the top of nStation's file, the rows
    // after it kept: the file is written anew beside the old one and takes its place. ACQ_FAILED
    // (EFailure::Header, every file closed) when the system refused.
    int ReplaceBlankHeader(int nStation, const CmyProductorPara& para);
    // One row per open file with readings[station] and the time tmNow, then the record number
    // advances (after 99999999 comes 0). ACQ_FAILED when a file refused its row; the other files
    // still got theirs.
    int WriteDataRows(std::span<const SLiveReading> readings, const std::tm& tmNow);
    void CloseDataFiles();

    bool IsOpen() const { return !m_files.empty(); }
    // The number the next row will carry (to be kept for the next run).
    int RecordNo() const { return m_nRecordNo; }
    EFailure LastFailure() const { return m_eFailure; }
    // The system's text for the last failure and the file it concerned.
    const std::string& ErrorText() const { return m_strError; }
    const std::string& ErrorFile() const { return m_strErrorFile; }

    static std::string DataFileName(const std::string& strFolder, const std::string& strFileName, int nStation);
    // The file name a run takes by default: today's local date as yyyymmdd.
    static std::string TodayFileName();
    // The header block (UTF-8; written as GBK with CR LF line ends).
    static std::string HeaderBlock(const CmyProductorPara& para);
    // The header block with every value left empty, for an instrument not read yet: the same lines
    // for the selected product model, so that the file reads as any other until its header comes.
    static std::string BlankHeaderBlock();
    static std::string DataRow(int nRecordNo, const std::tm& tmNow, const SLiveReading& reading);
    // The name of an output mode 0..4; any other value (-1 after a failed read) is "未知方式(<value>)".
    static std::string OutModeName(int nMode);

private:
    struct SDataFile {
        int nStation = 0;
        int fd = -1;
        std::string strPath;
        bool bBlankHeader = false;
    };

    int Fail(EFailure eFailure, const std::string& strPath, int nErrno);
    // The record number of the file's last row, read from its end; none when it holds no row. A
    // last line without its line end gets one, so that the next row starts on a line of its own.
    static std::optional<int> LastRecordNo(int fd);
    // Whether the file's first bytes are those of strGbk.
    static bool BeginsWith(int fd, const std::string& strGbk);
    // Everything from nOffset to the end of the file; false (errno set) when the system refused.
    static bool ReadFrom(int fd, std::size_t nOffset, std::string& strOut);
    // Writes all of strGbk to fd; false (errno set) when the system refused.
    static bool WriteAll(int fd, const std::string& strGbk);

    std::vector<SDataFile> m_files;
    int m_nRecordNo = 0;
    EFailure m_eFailure = EFailure::None;
    std::string m_strError;
    std::string m_strErrorFile;
};
