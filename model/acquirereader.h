#pragma once
// Reads one acquisition data file into a CAcquireLog, and keeps following it while acquisition appends
// to it. The file is only ever opened read-only.
//
// A read takes everything the file holds beyond what earlier reads took: the header block first, then
// every complete row (a last line without its line end waits for the next read). A line that cannot be
// taken becomes a message naming the file and the line; the rest is still read. A file that was
// replaced or shortened (acquisition puts a new file with the instrument's header in place of one
// with a blank header) is read again from its start.

#include "model/acquirelog.h"
#include "platform/stoptoken.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CAcquireReader {
public:
    enum class EResult {
        Unchanged, // nothing new
        Appended,  // rows were added to the log (or the header was completed)
        Restarted, // the file was replaced or shortened: the log was emptied and read anew
        Failed,    // the file cannot be opened or read, or is no acquisition file (a message says why)
        Stopped    // the stop token was raised; what was read so far stays
    };

    explicit CAcquireReader(std::string strPath);

    const std::string& Path() const { return m_strPath; }
    // Reads what is new into log; messages get one entry per line that could not be taken.
    // pBytesRead (optional) grows by the bytes consumed, for a progress bar over many files.
    EResult Read(CAcquireLog& log, std::vector<SLogMessage>& messages, const CStopToken& stop = CStopToken(),
                 std::atomic<std::uint64_t>* pBytesRead = nullptr);
    // Called with every row taken, as it stands in the file (line end included), and its time.
    using RowSink = std::function<void(std::string_view lineWithEnd, double dTime)>;
    void SetRowSink(RowSink sink) { m_rowSink = std::move(sink); }
    // Whether the header block was read to its column titles (rows can follow).
    bool HasHeader() const { return m_bHeaderDone; }
    // Bytes and lines of the file taken so far (complete lines only).
    std::uint64_t Offset() const { return m_nOffset; }
    int Lines() const { return m_nLine; }

    // Fills log's name and station from a path like ".../20200322_01#.CSV".
    static void NameFromPath(const std::string& strPath, CAcquireLog& log);

private:
    struct SFileId {
        std::uint64_t nDevice = 0;
        std::uint64_t nInode = 0;
        bool operator==(const SFileId&) const = default;
    };

    // Whether the file still holds what was taken from it (not replaced, shortened or rewritten).
    bool StillSameFile(int fd, const SFileId& id, std::uint64_t nSize) const;
    // Takes the complete lines at the start of data (file offset m_nOffset); returns the bytes used.
    std::size_t TakeLines(std::string_view data, CAcquireLog& log, std::vector<SLogMessage>& messages);
    void TakeHeaderLine(std::string_view line, std::string_view lineWithEnd, CAcquireLog& log,
                        std::vector<SLogMessage>& messages);
    void TakeRow(std::string_view line, std::string_view lineWithEnd, CAcquireLog& log,
                 std::vector<SLogMessage>& messages);
    // A message about the file (nLine 0) or one of its lines; past kMaxLineMessages lines are only counted.
    void Say(std::vector<SLogMessage>& messages, int nLine, std::string strText);
    void Restart(CAcquireLog& log);

    std::string m_strPath;
    SFileId m_id;
    std::uint64_t m_nOffset = 0;          // bytes taken: always the end of a complete line
    int m_nLine = 0;                      // lines taken
    bool m_bHeaderDone = false;           // the column-title line was found
    bool m_bRejected = false;             // not an acquisition file: nothing more is read from it
    int m_nLineMessages = 0;              // lines reported so far
    int m_nUnsaid = 0;                    // lines with a problem not reported one by one in this read
    bool m_bSaidOpenFailure = false;      // a file that cannot be opened is reported once, not at every follow
    std::string m_strBeforeOffset;        // the last bytes taken: a file rewritten in place no longer has them
    std::string m_strSection;             // header section of the lines being read
    std::vector<std::string> m_vecTitles; // titles waiting for their values line
    RowSink m_rowSink;
};
