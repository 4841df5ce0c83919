/*
 * Turns the bytes of a growing GBK text file into columns of numbers, picking up at each call
 * where the last one stopped. Read opens the file afresh, checks that it still holds what was
 * taken before, and feeds chunks to TakeLines, which cuts them into lines for TakeHeaderLine until
 * the column titles are found and for TakeRow after that. The offset, line count and header state
 * live in the reader while the rows live in the caller's log, so successive reads must be given
 * the same log. Lines that are refused go through Say, which limits the number of messages.
 */
#include "model/acquirereader.h"

#include "model/logtime.h"
#include "platform/gbk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Also the grain of stopping and progress: Read looks at the stop token and adds to the byte count
// once per chunk.
constexpr std::size_t kChunkBytes = 1 << 20;
// A header block has at most 17 lines; a file without its column titles by then is something else.
constexpr int kMaxHeaderLines = 40;
// A damaged file (or a clock set back for an hour) would bury the window in messages: after this many
// lines, the rest are counted in one message per read.
constexpr int kMaxLineMessages = 50;
// The bytes kept from just before the reading position, to notice a file rewritten in place.
constexpr std::size_t kKeptTail = 64;
// The shortest row (every reading failed) is about 40 bytes, a full one about 73: room for the rows
// of a file is reserved at this size, so that a night loads without growing its columns.
constexpr std::size_t kReserveRowBytes = 60;

// The column titles of the data rows, spaces around each title dropped.
constexpr std::array<std::string_view, 7> kColumnTitles = {"编号",   "日期",   "时间", "差压值",
                                                           "电流值", "静压值", "温度"};

// "年", "月", "日" in GBK, as the date field of a row has them.
constexpr std::string_view kGbkYear = "\xC4\xEA";
constexpr std::string_view kGbkMonth = "\xD4\xC2";
constexpr std::string_view kGbkDay = "\xC8\xD5";

// Spaces, tabs and the NULs an identification block may be padded with.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

// Returns a view into the same bytes, empty when all are blank. It may run on raw GBK, since the
// second byte of a GBK character is never a space, tab or NUL.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The comma-separated fields of a line, spaces around each dropped.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    for (std::size_t nStart = 0;;) {
        const std::size_t nComma = line.find(',', nStart);
        // On the last field nComma is npos, and substr cuts the huge length down to what is left.
        // Empty fields are kept: "a,,b," gives four.
        fields.emplace_back(Trim(line.substr(nStart, nComma - nStart)));
        if (nComma == std::string_view::npos)
            return fields;
        nStart = nComma + 1;
    }
}

// Reads an unsigned number at the front of text and drops it; false when there is none.
bool TakeNumber(std::string_view& text, int& nValue) {
    // The digit test comes first because from_chars would accept a minus sign for an int.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), nValue);
    // A number too large for int ends here, with text left as it was.
    if (result.ec != std::errc())
        return false;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return true;
}

bool TakeLiteral(std::string_view& text, std::string_view literal) {
    if (!text.starts_with(literal))
        return false;
    text.remove_prefix(literal.size());
    return true;
}

// "2020年03月22日" and "08:05:09" as a time value.
bool ParseDateTime(std::string_view date, std::string_view time, double& dTime) {
    // Each part is taken off the front in turn, so whatever remains at the end makes the field
    // invalid. The number of digits is free: a month may be "3" or "03".
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    if (!TakeNumber(date, nYear) || !TakeLiteral(date, kGbkYear) || !TakeNumber(date, nMonth) ||
        !TakeLiteral(date, kGbkMonth) || !TakeNumber(date, nDay) || !TakeLiteral(date, kGbkDay) || !date.empty())
        return false;
    if (!TakeNumber(time, nHour) || !TakeLiteral(time, ":") || !TakeNumber(time, nMinute) || !TakeLiteral(time, ":") ||
        !TakeNumber(time, nSecond) || !time.empty())
        return false;
    // TakeNumber yields no negative numbers, so the clock parts need just an upper limit. A second
    // of 60 is let through and becomes the first second of the next minute, because LogTime simply
    // adds it.
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60)
        return false;
    dTime = LogTime(nYear, nMonth, nDay, nHour, nMinute, nSecond);
    return true;
}

// A reading: empty is a failed one (NaN); anything but a whole number is refused.
bool ParseValue(std::string_view field, float& fValue) {
    if (field.empty()) {
        fValue = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    const auto result = std::from_chars(field.data(), field.data() + field.size(), fValue);
    // The number may have decimals but must fill the field: "12.5" is taken, "12.5x" is refused,
    // and so is a value beyond the range of float.
    if (result.ec != std::errc() || result.ptr != field.data() + field.size())
        return false;
    // from_chars also reads "inf" and "nan"; both are stored like a failed reading.
    if (!std::isfinite(fValue))
        fValue = std::numeric_limits<float>::quiet_NaN();
    return true;
}

std::size_t CountOf(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// Reads up to buf.size() bytes at nOffset; -1 (errno set) when the system refused.
ssize_t ReadAt(int fd, std::span<char> buf, std::uint64_t nOffset) {
    // A signal may interrupt the call before anything is read, in which case it is repeated. Fewer
    // bytes than asked for is a normal result, and 0 means the end of the file.
    for (;;) {
        const ssize_t nRead = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(nOffset));
        if (nRead >= 0 || errno != EINTR)
            return nRead;
    }
}

// Closes a descriptor on every way out.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};
} // namespace

CAcquireReader::CAcquireReader(std::string strPath) : m_strPath(std::move(strPath)) {}

// Works from the last underscore, so the name itself may contain others. "20200322_01#.CSV" has 16
// characters with the underscore at 8; the two characters between it and the five of "#.CSV" give
// station 1, and the name is "20200322". When the pattern does not fit, the whole file name and
// station 0 stay.
void CAcquireReader::NameFromPath(const std::string& strPath, CAcquireLog& log) {
    log.m_strPath = strPath;
    std::string strFile = std::filesystem::path(strPath).filename().string();
    log.m_nStation = 0;
    log.m_strName = strFile;
    // "<name>_NN#.CSV", the suffix in any case.
    const std::size_t nUnderscore = strFile.rfind('_');
    // Seven is the underscore, one digit and the five characters of the suffix; with fewer, the
    // lengths computed below would wrap around.
    if (nUnderscore == std::string::npos || strFile.size() < nUnderscore + 7)
        return;
    std::string strSuffix = strFile.substr(strFile.size() - 5);
    std::transform(strSuffix.begin(), strSuffix.end(), strSuffix.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    std::string_view digits(strFile);
    digits = digits.substr(nUnderscore + 1, strFile.size() - 5 - nUnderscore - 1);
    int nStation = 0;
    if (strSuffix != "#.CSV" || !TakeNumber(digits, nStation) || !digits.empty())
        return;
    log.m_nStation = nStation;
    log.m_strName = strFile.substr(0, nUnderscore);
}

CAcquireReader::EResult CAcquireReader::Read(CAcquireLog& log, std::vector<SLogMessage>& messages,
                                             const CStopToken& stop, std::atomic<std::uint64_t>* pBytesRead) {
    // A rejection lasts as long as the reader: later calls return here without opening the file or
    // repeating the message.
    if (m_bRejected)
        return EResult::Failed;
    if (log.m_strPath.empty())
        NameFromPath(m_strPath, log);
    const CFd fd(::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    std::string strWhy;
    // fstat runs only on a valid descriptor, so errno belongs to whichever of the two calls
    // failed.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
        strWhy = std::system_category().message(errno);
    else if (!S_ISREG(st.st_mode))
        strWhy = "不是普通文件";
    if (!strWhy.empty()) {
        if (!m_bSaidOpenFailure)
            Say(messages, 0, "无法打开文件：" + strWhy);
        m_bSaidOpenFailure = true;
        return EResult::Failed;
    }
    // Opening worked, so a later failure is worth a message again.
    m_bSaidOpenFailure = false;
    const SFileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const auto nSize = static_cast<std::uint64_t>(st.st_size);
    EResult eResult = EResult::Unchanged;
    // With nothing taken yet there is nothing to compare. After a restart the same call goes on to
    // read the new content from offset 0, and the result stays Restarted even if the new file is
    // empty.
    if (m_nOffset > 0 && !StillSameFile(fd.Get(), id, nSize)) {
        Restart(log);
        eResult = EResult::Restarted;
    }
    m_id = id;
    if (nSize <= m_nOffset)
        return eResult;

    // Also true after a restart, and when earlier reads found no complete line.
    const bool bFirstRead = m_nOffset == 0;
    if (bFirstRead) {
        // A file of 6,000,000 bytes reserves 100,001 rows.
        const std::size_t nRows = log.Rows() + (nSize - m_nOffset) / kReserveRowBytes + 1;
        log.m_vecTime.reserve(nRows);
        log.m_vecRecordNo.reserve(nRows);
        for (std::vector<float>& column : log.m_values)
            column.reserve(nRows);
    }
    const std::size_t nRowsBefore = log.Rows();
    const std::size_t nHeaderBefore = log.m_strHeaderGbk.size();
    // The bytes from m_nOffset (the first line not yet taken) to nPos (the next byte to read).
    std::string buffer;
    // nPos runs ahead of m_nOffset by the length of buffer. The size was fixed at fstat, so bytes
    // appended meanwhile may be left to the next call. An unfinished last line is dropped with
    // buffer and read again then, as m_nOffset still points at its start.
    for (std::uint64_t nPos = m_nOffset; nPos < nSize && !m_bRejected;) {
        // Stopping between chunks leaves the log and m_nOffset in step, so the next call carries
        // on from there.
        if (stop.StopRequested())
            return EResult::Stopped;
        const std::size_t nHave = buffer.size();
        buffer.resize(nHave + kChunkBytes);
        const ssize_t nRead = ReadAt(fd.Get(), std::span<char>(buffer.data() + nHave, kChunkBytes), nPos);
        if (nRead < 0) {
            Say(messages, 0, "读取文件出错：" + std::system_category().message(errno));
            return EResult::Failed;
        }
        buffer.resize(nHave + static_cast<std::size_t>(nRead));
        // The file became shorter after fstat; without this the loop would never reach nSize.
        if (nRead == 0)
            break;
        nPos += static_cast<std::uint64_t>(nRead);
        if (pBytesRead)
            *pBytesRead += static_cast<std::uint64_t>(nRead);
        // Removing exactly what was used keeps the start of buffer at m_nOffset, as TakeLines
        // expects.
        buffer.erase(0, TakeLines(buffer, log, messages));
        // What remains after TakeLines is one line without its end. Past 16 MiB it is given up, so
        // that buffer cannot grow to the size of the file. The line was not counted yet, hence the
        // + 1.
        if (buffer.size() > 16 * kChunkBytes) {
            Say(messages, m_nLine + 1, "不是采集数据文件（没有换行的长行）");
            m_bRejected = true;
        }
    }
    if (m_nUnsaid > 0) {
        messages.push_back({m_strPath, 0, "另有" + std::to_string(m_nUnsaid) + "行无法读入，未逐一列出"});
        m_nUnsaid = 0;
    }
    if (m_bRejected)
        return EResult::Failed;
    // Gives memory back when the estimate was far too high. With 100,001 rows reserved and 50,000
    // read, the limit is 63,524 and the columns shrink; with 82,000 read it is 103,524 and they
    // stay. Testing one column is enough, as all were reserved alike.
    if (bFirstRead && log.m_vecTime.capacity() > log.Rows() + log.Rows() / 4 + 1024) {
        log.m_vecTime.shrink_to_fit();
        log.m_vecRecordNo.shrink_to_fit();
        for (std::vector<float>& column : log.m_values)
            column.shrink_to_fit();
    }
    // The header text is compared too, so a read that brought header lines but no row still counts
    // as Appended.
    if (eResult == EResult::Unchanged && (log.Rows() != nRowsBefore || log.m_strHeaderGbk.size() != nHeaderBefore))
        eResult = EResult::Appended;
    return eResult;
}

// The cheap tests come first; then at most kKeptTail bytes are read back, so the check costs the
// same for a file of any length.
bool CAcquireReader::StillSameFile(int fd, const SFileId& id, std::uint64_t nSize) const {
    if (id != m_id || nSize < m_nOffset)
        return false;
    std::string strTail(m_strBeforeOffset.size(), '\0');
    // Cannot go below zero: the kept bytes are a part of those counted in m_nOffset.
    const std::uint64_t nTailAt = m_nOffset - m_strBeforeOffset.size();
    // A failed or short read counts as a changed file and leads to a restart.
    return ReadAt(fd, strTail, nTailAt) == static_cast<ssize_t>(strTail.size()) && strTail == m_strBeforeOffset;
}

// Must reset all that depends on the position in the file. The row sink stays set and gets the
// rows again from the first one. The count of messages given also stays, so restarts do not renew
// the allowance.
void CAcquireReader::Restart(CAcquireLog& log) {
    log.ClearData();
    m_nOffset = 0;
    m_nLine = 0;
    m_bHeaderDone = false;
    m_bRejected = false;
    m_strSection.clear();
    m_vecTitles.clear();
    m_strBeforeOffset.clear();
}

std::size_t CAcquireReader::TakeLines(std::string_view data, CAcquireLog& log, std::vector<SLogMessage>& messages) {
    std::size_t nUsed = 0;
    while (!m_bRejected) {
        // Searching bytes is correct in GBK, because a line feed is never the second byte of a
        // character.
        const void* pEnd = std::memchr(data.data() + nUsed, '\n', data.size() - nUsed);
        if (pEnd == nullptr)
            break;
        const std::size_t nEnd = static_cast<std::size_t>(static_cast<const char*>(pEnd) - data.data()) + 1;
        const std::string_view lineWithEnd = data.substr(nUsed, nEnd - nUsed);
        std::string_view line = lineWithEnd.substr(0, lineWithEnd.size() - 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ++m_nLine;
        if (m_bHeaderDone)
            TakeRow(line, lineWithEnd, log, messages);
        else
            TakeHeaderLine(line, lineWithEnd, log, messages);
        // A refused line is used up as well; otherwise the next read would meet it again.
        nUsed = nEnd;
    }
    m_nOffset += nUsed;
    // Keeps the last 64 bytes across calls. If 20 bytes were used, they join the 64 kept and the
    // oldest 20 go; if 100 were used, their last 64 replace everything.
    m_strBeforeOffset += data.substr(nUsed > kKeptTail ? nUsed - kKeptTail : 0, std::min(nUsed, kKeptTail));
    if (m_strBeforeOffset.size() > kKeptTail)
        m_strBeforeOffset.erase(0, m_strBeforeOffset.size() - kKeptTail);
    return nUsed;
}

void CAcquireReader::TakeHeaderLine(std::string_view line, std::string_view lineWithEnd, CAcquireLog& log,
                                    std::vector<SLogMessage>& messages) {
    // Converted once and compared with the raw bytes, since the line is still in GBK here.
    static const std::string kGbkFirst = Utf8ToGbk("产品型号,");
    if (m_nLine == 1 && !line.starts_with(kGbkFirst)) {
        const bool bUtf8 = line.starts_with("产品型号,") || line.starts_with("\xEF\xBB\xBF产品型号,");
        Say(messages, 1,
            bUtf8 ? "文件不是GBK编码（可能被另存为UTF-8），不能读入" : "不是采集数据文件（第一行不是“产品型号,”）");
        // Setting the flag ends the loops in TakeLines and Read, and Read then returns Failed.
        m_bRejected = true;
        log.ClearData();
        return;
    }
    if (m_nLine > kMaxHeaderLines) {
        Say(messages, m_nLine, "不是采集数据文件（前" + std::to_string(kMaxHeaderLines) + "行中没有数据列标题）");
        m_bRejected = true;
        log.ClearData();
        return;
    }
    // Stored before the line is interpreted, so the raw header includes the column title line and
    // the original line ends.
    log.m_strHeaderGbk.append(lineWithEnd);
    const std::string strUtf8 = GbkToUtf8(line);
    // More question marks after the conversion than before mean that some bytes could not be
    // converted. The line is still used.
    if (CountOf(strUtf8, '?') > CountOf(line, '?'))
        Say(messages, m_nLine, "含有不是GBK编码的字符，已显示为“?”");
    // The instrument's model and number: a title, then the rest of the line as written.
    if (m_nLine <= 2) {
        const std::size_t nComma = strUtf8.find(',');
        const std::string_view text(strUtf8);
        // Without a comma the whole line is the title. The value needs its own test, because npos
        // + 1 is 0 and would give the whole line again.
        log.m_vecHeader.push_back(
            {"", std::string(Trim(text.substr(0, nComma))),
             nComma == std::string::npos ? std::string() : std::string(Trim(text.substr(nComma + 1)))});
        return;
    }
    std::vector<std::string> fields = SplitFields(strUtf8);
    // Further fields after the seven are allowed, such as the empty one a trailing comma makes.
    // The size test also keeps equal from reading past the end of fields.
    if (fields.size() >= kColumnTitles.size() &&
        std::equal(kColumnTitles.begin(), kColumnTitles.end(), fields.begin())) {
        m_bHeaderDone = true;
        return;
    }
    // A line of values belongs to the line of titles above it.
    if (!m_vecTitles.empty()) {
        // Titles and values are paired by position: a missing value becomes empty and surplus
        // values are dropped. This comes before the tests below, so the line after a title line is
        // always taken as values, even a blank one.
        for (std::size_t i = 0; i < m_vecTitles.size(); ++i)
            log.m_vecHeader.push_back({m_strSection, m_vecTitles[i], i < fields.size() ? fields[i] : std::string()});
        m_vecTitles.clear();
        return;
    }
    // Empty cells at the end do not count: "X,,," is a section name, not a line of titles. A blank
    // line leaves no field and changes nothing.
    while (!fields.empty() && fields.back().empty())
        fields.pop_back();
    if (fields.size() == 1)
        m_strSection = fields.front();
    else if (fields.size() > 1)
        m_vecTitles = std::move(fields);
}

void CAcquireReader::TakeRow(std::string_view line, std::string_view lineWithEnd, CAcquireLog& log,
                             std::vector<SLogMessage>& messages) {
    if (Trim(line).empty())
        return;
    // Number, date, time and the four readings.
    std::array<std::string_view, 7> fields;
    // Seven columns mean six commas. A line with fewer is reported as incomplete; one with more
    // leaves fields empty and is reported as unrecognisable below.
    const std::size_t nFields = CountOf(line, ',') + 1;
    if (nFields < fields.size()) {
        Say(messages, m_nLine, "数据行不完整（应有7列，只有" + std::to_string(nFields) + "列），已跳过");
        return;
    }
    for (std::size_t i = 0, nStart = 0; i < fields.size() && nFields == fields.size(); ++i) {
        const std::size_t nComma = line.find(',', nStart);
        fields[i] = Trim(line.substr(nStart, nComma - nStart));
        nStart = nComma + 1;
    }
    int nRecordNo = 0;
    std::string_view number = fields[0];
    double dTime = 0;
    std::array<float, kLogQuantityCount> values{};
    // number is a separate view because TakeNumber shortens it; anything left over, as in "12a",
    // fails the row.
    bool bOk = nFields == fields.size() && TakeNumber(number, nRecordNo) && number.empty() &&
               ParseDateTime(fields[1], fields[2], dTime);
    // Values are gathered in a local array first, so a bad last field leaves no half row in the
    // log.
    for (int i = 0; bOk && i < kLogQuantityCount; ++i)
        bOk = ParseValue(fields[3 + i], values[i]);
    if (!bOk) {
        Say(messages, m_nLine, "数据行无法识别，已跳过");
        return;
    }
    // Equal times are accepted. The comparison is with the last row taken, not with skipped ones,
    // so the time column never decreases.
    if (!log.m_vecTime.empty() && dTime < log.m_vecTime.back()) {
        Say(messages, m_nLine, "时间早于上一行（" + FormatLogTime(log.m_vecTime.back()) + "），已跳过");
        return;
    }
    // The columns must grow together: the same index in each of them is one row.
    log.m_vecTime.push_back(dTime);
    log.m_vecRecordNo.push_back(nRecordNo);
    for (int i = 0; i < kLogQuantityCount; ++i)
        log.m_values[i].push_back(values[i]);
    // Called after the row is in the log. lineWithEnd points into the buffer of Read, so a sink
    // that needs the text later must copy it.
    if (m_rowSink)
        m_rowSink(lineWithEnd, dTime);
}

void CAcquireReader::Say(std::vector<SLogMessage>& messages, int nLine, std::string strText) {
    // The allowance covers the whole life of the reader, not one read. Messages about the file
    // itself (nLine 0) neither use it up nor are held back by it.
    if (nLine > 0 && m_nLineMessages >= kMaxLineMessages) {
        ++m_nUnsaid;
        return;
    }
    m_nLineMessages += nLine > 0;
    messages.push_back({m_strPath, nLine, std::move(strText)});
}
