/*
 * Keeps a map from station to the row where a later run takes up, and converts it to and from
 * lines of text. Load replaces the whole map; changes made in memory reach the disk only through
 * Save, which rewrites every station's line.
 */
#include "ops/mqttstate.h"

#include "model/logtime.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

CPublishState::CPublishState(std::string strFolder, const std::string& strFileName)
    : m_strPath(std::move(strFolder) + "/" + strFileName) {}

void CPublishState::Load() {
    m_acked.clear();
    std::ifstream in(m_strPath);
    for (std::string strLine; std::getline(in, strLine);) {
        int nStation = 0;
        int nRecordNo = 0;
        int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
        int nFileStart = 0;
        char szKind[8] = {};
        // %n is not counted, so nine conversions make a full line; nFileStart is then where the
        // file name begins, 38 for "01 acked 00000012 2020-03-22 08:05:09 a.txt". The name runs to
        // the end of the line and may hold spaces.
        if (std::sscanf(strLine.c_str(), "%d %7s %d %d-%d-%d %d:%d:%d %n", &nStation, szKind, &nRecordNo, &nYear,
                        &nMonth, &nDay, &nHour, &nMinute, &nSecond, &nFileStart) < 9 ||
            nFileStart == 0 || static_cast<std::size_t>(nFileStart) >= strLine.size())
            continue;
        m_acked[nStation] = {strLine.substr(static_cast<std::size_t>(nFileStart)), nRecordNo,
                             LogTime(nYear, nMonth, nDay, nHour, nMinute, nSecond), std::string(szKind) == "from"};
    }
}

bool CPublishState::Save() const {
    std::string strText;
    for (const auto& [nStation, row] : m_acked) {
        char szHead[64];
        std::snprintf(szHead, sizeof szHead, "%02d %s %08d ", nStation, row.bWaits ? "from" : "acked", row.nRecordNo);
        strText += szHead + FormatLogTime(row.dTime) + " " + row.strFile + "\n";
    }
    const std::string strTemp = m_strPath + ".tmp";
    const int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and fsync comes before the rename so that the data is on
    // disk before the real name points to it.
    const bool bWritten =
        ::write(fd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size()) && ::fsync(fd) == 0;
    // close and unlink may change errno, so the cause is held until it is set again for the
    // caller.
    const int nErrno = errno;
    ::close(fd);
    if (!bWritten || ::rename(strTemp.c_str(), m_strPath.c_str()) != 0) {
        const int nFailure = bWritten ? errno : nErrno;
        ::unlink(strTemp.c_str());
        errno = nFailure;
        return false;
    }
    return true;
}

std::optional<CAckedRow> CPublishState::Acked(int nStation) const {
    const auto it = m_acked.find(nStation);
    return it == m_acked.end() ? std::nullopt : std::optional<CAckedRow>(it->second);
}
