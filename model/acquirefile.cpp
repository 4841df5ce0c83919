#include "model/acquirefile.h"

#include "platform/gbk.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A number right-aligned in nWidth characters with three decimals, always with a decimal point
// whatever the process locale ("%10.3f").
std::string Fixed3(double dValue, int nWidth) {
    std::array<char, 400> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), dValue, std::chars_format::fixed, 3);
    std::string text(buf.data(), result.ptr);
    if (static_cast<int>(text.size()) < nWidth)
        text.insert(0, static_cast<std::size_t>(nWidth) - text.size(), ' ');
    return text;
}

// Lines 9 and 10 of one output channel: titles, then set point, reset point, the two delays (code
// of the reset delay first) and the mode name.
std::string OutputChannel(const COutputChannel& channel, const CmyProductorPara& para) {
    std::string text = "\r\n";
    text += channel.pszWay;
    text += "\r\n输出有效设定值,输出复位设定值,输出有效前延时,输出复位前延时,输出方式,\r\n";
    for (float CmyProductorPara::*pField : {channel.pSet, channel.pReset, channel.pResetDelay, channel.pSetDelay})
        text += Fixed3(para.*pField, 13) + ',';
    text += CAcquireFile::OutModeName(para.*channel.pMode) + "\r\n";
    return text;
}

// A value with three decimals in its field of ten, or an empty field for a value that was not read.
std::string ValueField(const std::optional<float>& value) {
    return value ? Fixed3(*value, 10) : std::string();
}

// A file that exists but holds nothing yet (a device such as /dev/full has no size to go by).
bool IsEmptyFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

std::string SystemText(int nErrno) {
    return std::system_category().message(nErrno);
}
} // namespace

CAcquireFile::~CAcquireFile() {
    CloseDataFiles();
}

std::string CAcquireFile::TodayFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    char szDate[48];
    std::snprintf(szDate, sizeof szDate, "%04d%02d%02d", tmNow.tm_year + 1900, tmNow.tm_mon + 1, tmNow.tm_mday);
    return szDate;
}

std::string CAcquireFile::DataFileName(const std::string& strFolder, const std::string& strFileName, int nStation) {
    char szSuffix[16];
    std::snprintf(szSuffix, sizeof szSuffix, "_%02d#.CSV", nStation);
    return strFolder + "/" + strFileName + szSuffix;
}

std::string CAcquireFile::OutModeName(int nMode) {
    static constexpr std::array<const char*, 5> kNames = {
        "始终保持复位", "上限报警，带回差与延时", "下限报警，带回差与延时", "窗口内报警，带延时", "窗口外报警，带延时"};
    if (nMode >= 0 && nMode < static_cast<int>(kNames.size()))
        return kNames[static_cast<std::size_t>(nMode)];
    return "未知方式(" + std::to_string(nMode) + ")";
}

std::string CAcquireFile::HeaderBlock(const CmyProductorPara& para) {
    std::string text = "产品型号," + para.m_strTypeCode + "\r\n";
    text += "产品编号," + para.m_strProductNo + "\r\n";
    text += "传感器上限 ,传感器下限 ,变送器上限 ,变送器下限\r\n";
    text += Fixed3(para.m_fSensorHigh, 10) + ',' + Fixed3(para.m_fSensorLow, 10) + ',' + Fixed3(para.m_fRangeHigh, 10) +
            ',' + Fixed3(para.m_fRangeLow, 10) + "\r\n";
    for (const COutputChannel& channel : g_outputChannels) {
        if (!CmyProductorPara::IsParaValid(channel.bySet))
            continue;
        if (&channel == &g_outputChannels.front())
            text += "\r\n晶体管、继电器输出\r\n";
        text += OutputChannel(channel, para);
    }
    text += "\r\n\r\n  编号  ,     日期        ,时间       ,差压值     ,电流值    ,静压值    ,温度\r\n";
    return text;
}

std::string CAcquireFile::DataRow(int nRecordNo, const std::tm& tmNow, const SLiveReading& reading) {
    char szHead[96];
    std::snprintf(szHead, sizeof szHead, "%08d ,%04d年%02d月%02d日, %02d:%02d:%02d", nRecordNo, tmNow.tm_year + 1900,
                  tmNow.tm_mon + 1, tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec);
    std::string text = szHead;
    for (const std::optional<float>& value :
         {reading.fPressure, reading.fCurrent, reading.fStaticPressure, reading.fTemperature})
        text += ',' + ValueField(value);
    return text + "\r\n";
}

int CAcquireFile::OpenDataFiles(const std::string& strFolder, const std::string& strFileName, bool bNewFile,
                                const std::vector<int>& stations, std::span<const CmyProductorPara> para,
                                int nStoredRecordNo) {
    CloseDataFiles();
    m_eFailure = EFailure::None;
    m_nRecordNo = bNewFile ? 0 : nStoredRecordNo;
    for (int nStation : stations) {
        SDataFile file{nStation, -1, DataFileName(strFolder, strFileName, nStation)};
        struct stat st {};
        // One start's new-file choice holds for every station of that start.
        const bool bAppend = !bNewFile && ::stat(file.strPath.c_str(), &st) == 0;
        const int nFlags = O_RDWR | O_CREAT | O_CLOEXEC | (bAppend ? 0 : O_TRUNC);
        file.fd = ::open(file.strPath.c_str(), nFlags, 0644);
        if (file.fd < 0)
            return Fail(EFailure::Open, file.strPath, errno);
        m_files.push_back(file);
        if (bAppend && ::lseek(file.fd, 0, SEEK_END) < 0)
            return Fail(EFailure::Open, file.strPath, errno);
        // A file without its header would hold rows nobody can tell apart.
        if (bAppend && !IsEmptyFile(file.fd))
            continue;
        // A new file restarts the numbering of the whole run: one number serves all stations.
        if (!bAppend)
            m_nRecordNo = 0;
        const std::size_t nIndex = static_cast<std::size_t>(nStation);
        const std::string header = nIndex < para.size() ? HeaderBlock(para[nIndex]) : std::string();
        if (!WriteAll(file.fd, Utf8ToGbk(header)))
            return Fail(EFailure::Header, file.strPath, errno);
    }
    return ACQ_OK;
}

int CAcquireFile::WriteDataRows(std::span<const SLiveReading> readings, const std::tm& tmNow) {
    bool bAnyWritten = false;
    int nResult = ACQ_OK;
    for (const SDataFile& file : m_files) {
        const std::size_t nIndex = static_cast<std::size_t>(file.nStation);
        const SLiveReading reading = nIndex < readings.size() ? readings[nIndex] : SLiveReading{};
        if (WriteAll(file.fd, Utf8ToGbk(DataRow(m_nRecordNo, tmNow, reading)))) {
            bAnyWritten = true;
            continue;
        }
        if (nResult == ACQ_OK) {
            m_eFailure = EFailure::Write;
            m_strErrorFile = file.strPath;
            m_strError = SystemText(errno);
        }
        nResult = ACQ_FAILED;
    }
    // A number that reached any file is used up, so that a later run never repeats it.
    if (bAnyWritten)
        m_nRecordNo = m_nRecordNo >= kMaxRecordNo ? 0 : m_nRecordNo + 1;
    return nResult;
}

bool CRowSchedule::IsDue(double dElapsedMs) {
    if (dElapsedMs < static_cast<double>(m_nNextSlot) * m_dPeriodMs)
        return false;
    m_nNextSlot = static_cast<long long>(dElapsedMs / m_dPeriodMs) + 1;
    return true;
}

void CAcquireFile::CloseDataFiles() {
    for (const SDataFile& file : m_files)
        ::close(file.fd);
    m_files.clear();
}

int CAcquireFile::Fail(EFailure eFailure, const std::string& strPath, int nErrno) {
    m_eFailure = eFailure;
    m_strErrorFile = strPath;
    m_strError = SystemText(nErrno);
    CloseDataFiles();
    return ACQ_FAILED;
}

bool CAcquireFile::WriteAll(int fd, const std::string& strGbk) {
    const off_t nStart = ::lseek(fd, 0, SEEK_END);
    std::size_t nDone = 0;
    while (nDone < strGbk.size()) {
        const ssize_t nWritten = ::write(fd, strGbk.data() + nDone, strGbk.size() - nDone);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            // A full disk can take part of a row: cut it off so the file ends in whole rows.
            const int nErrno = errno;
            if (nStart >= 0 && nDone > 0 && ::ftruncate(fd, nStart) == 0)
                ::lseek(fd, nStart, SEEK_SET);
            errno = nErrno;
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    return true;
}
