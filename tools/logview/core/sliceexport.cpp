/*
 * Cuts a time range out of acquisition files and writes each cut as a file of its own.
 * ExportSlices settles a target name and a start time per log, then WriteSlice reads that log's
 * source again from disk, so the rows keep their original bytes. The log in memory gives only the
 * path, the station and the times. Header and rows are gathered in memory first, and the target is
 * opened only after the reading succeeded. Errors travel as messages in the outcome, not as
 * exceptions of this code's own.
 */
#include "tools/logview/core/sliceexport.h"

#include "model/acquirefile.h"
#include "model/acquirereader.h"
#include "tools/logview/core/cursorstats.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// Writes data as the whole content of strPath; the system's text when it refused.
std::string WriteFile(const std::string& strPath, const std::string& data) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::system_category().message(errno);
    // One write may take only part of the data, so the loop carries on from nDone; a call
    // interrupted by a signal is simply repeated.
    for (std::size_t nDone = 0; nDone < data.size();) {
        const ssize_t nWritten = ::write(fd, data.data() + nDone, data.size() - nDone);
        if (nWritten < 0 && errno == EINTR)
            continue;
        if (nWritten < 0) {
            // Kept before close, which may overwrite errno.
            const int nErrno = errno;
            ::close(fd);
            return std::system_category().message(nErrno);
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    return ::close(fd) == 0 ? std::string() : std::system_category().message(errno);
}

bool IsSameFile(const std::string& strA, const std::string& strB) {
    std::error_code ec;
    // Compares the files themselves, so a link or another spelling of the path is recognised. A
    // target that does not exist yet sets ec and counts as different.
    return fs::equivalent(strA, strB, ec);
}

// The file a log's slice goes to under the rules of ExportSlices.
std::string TargetOf(const CAcquireLog& log, std::size_t nLogs, const std::string& strOut) {
    std::error_code ec;
    if (fs::is_directory(strOut, ec))
        return (fs::path(strOut) / fs::path(log.m_strPath).filename()).string();
    if (nLogs == 1)
        return strOut;
    // With several logs, "out/night.CSV" gives the folder "out" and the common name "night"; the
    // ending is matched in any letter case.
    std::string strName = strOut;
    if (strName.size() > 4) {
        std::string strEnd = strName.substr(strName.size() - 4);
        for (char& c : strEnd)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (strEnd == ".csv")
            strName.resize(strName.size() - 4);
    }
    const fs::path path(strName);
    return CAcquireFile::DataFileName(path.parent_path().empty() ? "." : path.parent_path().string(),
                                      path.filename().string(), log.m_nStation);
}

// strTarget, or where an earlier slice of this export took that name (two days' files of one
// station, files of the same name from two folders), "2-" + its file name, "3-" ...
std::string Unique(const std::string& strTarget, std::set<std::string>& used) {
    const fs::path path(strTarget);
    std::string strUnique = strTarget;
    // The number goes before the original name each time: N.CSV, 2-N.CSV, 3-N.CSV. Only names used
    // in this export are compared, not files already in the folder.
    for (int n = 2; !used.insert(strUnique).second; ++n)
        strUnique = (path.parent_path() / (std::to_string(n) + "-" + path.filename().string())).string();
    return strUnique;
}
} // namespace

SSliceOutcome WriteSlice(const std::string& strSource, double dFrom, double dTo, const std::string& strTarget) {
    SSliceOutcome outcome;
    // Must come before the writing, since opening the target truncates it.
    if (IsSameFile(strSource, strTarget)) {
        outcome.bOk = false;
        outcome.vecMessages.push_back({strTarget, 0, "导出文件不能是源文件本身，未写入"});
        return outcome;
    }
    std::string strRows;
    CAcquireReader reader(strSource);
    // The sink runs during Read, when the header is not yet at hand here, so the rows wait in
    // strRows. Both ends of the range are included.
    reader.SetRowSink([&](std::string_view lineWithEnd, double dTime) {
        if (dTime >= dFrom && dTime <= dTo) {
            strRows += lineWithEnd;
            ++outcome.nRows;
        }
    });
    CAcquireLog log;
    if (reader.Read(log, outcome.vecMessages) == CAcquireReader::EResult::Failed || log.m_strHeaderGbk.empty()) {
        outcome.bOk = false;
        // The sink may have counted rows before the reading failed; none of them was written.
        outcome.nRows = 0;
        if (outcome.vecMessages.empty())
            outcome.vecMessages.push_back({strSource, 0, "文件中没有完整的表头，未导出"});
        return outcome;
    }
    // A range without rows still gives a file with the header alone, and counts as success.
    const std::string strError = WriteFile(strTarget, log.m_strHeaderGbk + strRows);
    if (!strError.empty()) {
        outcome.bOk = false;
        outcome.nRows = 0;
        outcome.vecMessages.push_back({strTarget, 0, "无法写入导出文件：" + strError});
        return outcome;
    }
    outcome.vecWritten.push_back(strTarget);
    return outcome;
}

SSliceOutcome ExportSlices(const std::vector<const CAcquireLog*>& logs, double dFrom, double dTo,
                           const std::string& strOut, ESliceStart eStart) {
    SSliceOutcome outcome;
    std::set<std::string> used;
    for (const CAcquireLog* pLog : logs) {
        const CAcquireLog& log = *pLog;
        const std::string strTarget = Unique(TargetOf(log, logs.size(), strOut), used);
        const std::size_t iStart = CursorRow(log.Times(), dFrom);
        // With rows at 10 and 20 and a cursor at 15, AtCursorRow starts at 10 and AtTime at 15,
        // which leaves the first row out. Without a row for the cursor the start stays dFrom.
        const double dStart = eStart == ESliceStart::AtCursorRow && iStart < log.Rows() ? log.Times()[iStart] : dFrom;
        SSliceOutcome one = WriteSlice(log.m_strPath, dStart, dTo, strTarget);
        // A failed slice does not stop the others, but one failure makes the whole outcome not ok.
        outcome.bOk = outcome.bOk && one.bOk;
        outcome.nRows += one.nRows;
        outcome.vecWritten.insert(outcome.vecWritten.end(), one.vecWritten.begin(), one.vecWritten.end());
        outcome.vecMessages.insert(outcome.vecMessages.end(), one.vecMessages.begin(), one.vecMessages.end());
    }
    return outcome;
}
