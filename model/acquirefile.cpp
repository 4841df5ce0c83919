#include "model/acquirefile.h"

#include "platform/gbk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string_view>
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

// A value of the header in its field of nWidth, or an empty field where no instrument was read.
std::string HeaderField(const CmyProductorPara* pPara, float CmyProductorPara::*pField, int nWidth) {
    return pPara ? Fixed3(pPara->*pField, nWidth) : std::string();
}

// Lines 9 and 10 of one output channel: titles, then set point, reset point, the two delays (code
// of the reset delay first) and the mode name.
std::string OutputChannel(const COutputChannel& channel, const CmyProductorPara* pPara) {
    std::string text = "\r\n";
    text += channel.pszWay;
    text += "\r\n输出有效设定值,输出复位设定值,输出有效前延时,输出复位前延时,输出方式,\r\n";
    for (float CmyProductorPara::*pField : {channel.pSet, channel.pReset, channel.pResetDelay, channel.pSetDelay})
        text += HeaderField(pPara, pField, 13) + ',';
    if (pPara)
        text += CAcquireFile::OutModeName(pPara->*channel.pMode);
    return text + "\r\n";
}

// The header block of the instrument pPara describes; without one, every value left empty.
std::string Header(const CmyProductorPara* pPara) {
    std::string text = "产品型号," + (pPara ? pPara->m_strTypeCode : std::string()) + "\r\n";
    text += "产品编号," + (pPara ? pPara->m_strProductNo : std::string()) + "\r\n";
    text += "传感器上限 ,传感器下限 ,变送器上限 ,变送器下限\r\n";
    text += HeaderField(pPara, &CmyProductorPara::m_fSensorHigh, 10) + ',' +
            HeaderField(pPara, &CmyProductorPara::m_fSensorLow, 10) + ',' +
            HeaderField(pPara, &CmyProductorPara::m_fRangeHigh, 10) + ',' +
            HeaderField(pPara, &CmyProductorPara::m_fRangeLow, 10) + "\r\n";
    for (const COutputChannel& channel : g_outputChannels) {
        if (!CmyProductorPara::IsParaValid(channel.bySet))
            continue;
        if (&channel == &g_outputChannels.front())
            text += "\r\n晶体管、继电器输出\r\n";
        text += OutputChannel(channel, pPara);
    }
    text += "\r\n\r\n  编号  ,     日期        ,时间       ,差压值     ,电流值    ,静压值    ,温度\r\n";
    return text;
}

// A value with three decimals in its field of ten, or an empty field for a value that was not read.
std::string ValueField(const std::optional<float>& value) {
    return value ? Fixed3(*value, 10) : std::string();
}

// The record number a data row begins with ("%08d ,"); none for any other line.
std::optional<int> RowNumber(std::string_view line) {
    constexpr std::size_t kDigits = 8;
    if (line.size() < kDigits + 2 || line.substr(kDigits, 2) != " ," ||
        !std::all_of(line.begin(), line.begin() + kDigits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int nNumber = 0;
    std::from_chars(line.data(), line.data() + kDigits, nNumber);
    return nNumber;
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
    return Header(&para);
}

std::string CAcquireFile::BlankHeaderBlock() {
    return Header(nullptr);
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
                                const std::vector<int>& stations, std::span<const CmyProductorPara> para) {
    CloseDataFiles();
    m_eFailure = EFailure::None;
    std::optional<int> nHighest; // of the appended files' last rows
    const std::string strBlank = Utf8ToGbk(BlankHeaderBlock());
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
        if (bAppend && !IsEmptyFile(file.fd)) {
            m_files.back().bBlankHeader = BeginsWith(file.fd, strBlank);
            if (const std::optional<int> nLast = LastRecordNo(file.fd))
                nHighest = std::max(nHighest.value_or(*nLast), *nLast);
            continue;
        }
        const std::size_t nIndex = static_cast<std::size_t>(nStation);
        const bool bKnown = nIndex < para.size();
        if (!WriteAll(file.fd, bKnown ? Utf8ToGbk(HeaderBlock(para[nIndex])) : strBlank))
            return Fail(EFailure::Header, file.strPath, errno);
        m_files.back().bBlankHeader = !bKnown;
    }
    // One number serves all stations: a file created beside appended ones starts at it too.
    m_nRecordNo = !nHighest ? 0 : *nHighest >= kMaxRecordNo ? 0 : *nHighest + 1;
    return ACQ_OK;
}

std::optional<int> CAcquireFile::LastRecordNo(int fd) {
    // A row is about 75 bytes: the end of the file holds the last whole row and the one before.
    constexpr off_t kTail = 512;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return std::nullopt;
    const off_t nStart = std::max<off_t>(0, st.st_size - kTail);
    std::string strTail(static_cast<std::size_t>(st.st_size - nStart), '\0');
    const ssize_t nRead = ::pread(fd, strTail.data(), strTail.size(), nStart);
    if (nRead <= 0)
        return std::nullopt;
    strTail.resize(static_cast<std::size_t>(nRead));
    if (strTail.back() != '\n')
        WriteAll(fd, "\r\n");
    // The last line that begins as a row does ("%08d ,"), whether or not a crash cut it short; the
    // first line of the tail may be the end of a longer one.
    std::string_view rest(strTail);
    const std::size_t nFirstLine = nStart > 0 ? rest.find('\n') + 1 : 0;
    while (rest.size() > nFirstLine) {
        const std::size_t nBreak = rest.rfind('\n', rest.size() - 2);
        const std::size_t nFrom = nBreak == std::string_view::npos ? 0 : nBreak + 1;
        if (nFrom < nFirstLine)
            break;
        if (const std::optional<int> nNumber = RowNumber(rest.substr(nFrom)))
            return nNumber;
        rest = rest.substr(0, nFrom);
    }
    return std::nullopt;
}

bool CAcquireFile::HasBlankHeader(int nStation) const {
    return std::any_of(m_files.begin(), m_files.end(),
                       [nStation](const SDataFile& file) { return file.nStation == nStation && file.bBlankHeader; });
}

int CAcquireFile::ReplaceBlankHeader(int nStation, const CmyProductorPara& para) {
    const auto it = std::find_if(m_files.begin(), m_files.end(), [nStation](const SDataFile& file) {
        return file.nStation == nStation && file.bBlankHeader;
    });
    if (it == m_files.end())
        return ACQ_OK;
    // The header stands at the top of the file: a new file with the header and the rows so far
    // takes the old one's place in one step, so that a failure leaves the old file as it was.
    std::string strRows;
    if (!ReadFrom(it->fd, Utf8ToGbk(BlankHeaderBlock()).size(), strRows))
        return Fail(EFailure::Header, it->strPath, errno);
    const std::string strTemp = it->strPath + ".tmp";
    const int fd = ::open(strTemp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(EFailure::Header, it->strPath, errno);
    if (!WriteAll(fd, Utf8ToGbk(HeaderBlock(para)) + strRows) || ::rename(strTemp.c_str(), it->strPath.c_str()) != 0) {
        const int nErrno = errno;
        ::close(fd);
        ::unlink(strTemp.c_str());
        return Fail(EFailure::Header, it->strPath, nErrno);
    }
    ::close(it->fd);
    it->fd = fd;
    it->bBlankHeader = false;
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

bool CAcquireFile::BeginsWith(int fd, const std::string& strGbk) {
    std::string strStart(strGbk.size(), '\0');
    return ::pread(fd, strStart.data(), strStart.size(), 0) == static_cast<ssize_t>(strStart.size()) &&
           strStart == strGbk;
}

bool CAcquireFile::ReadFrom(int fd, std::size_t nOffset, std::string& strOut) {
    std::array<char, 65536> buf{};
    for (auto nPos = static_cast<off_t>(nOffset);;) {
        const ssize_t nRead = ::pread(fd, buf.data(), buf.size(), nPos);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return nRead == 0;
        strOut.append(buf.data(), static_cast<std::size_t>(nRead));
        nPos += nRead;
    }
}
