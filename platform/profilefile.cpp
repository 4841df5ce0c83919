/*
 * Keeps a profile file as a list of raw lines, so that comments, blank lines and unknown text
 * survive a change. The constructor loads and splits the file, GetString and SetString interpret
 * lines on the fly through SectionOf and KeyOf, and Save joins them and hands the result to
 * ReplaceFile. SetString only touches memory and marks the object modified; nothing reaches the
 * disk until Save. The object holds no lock and does not reread the file, so a save writes back
 * the contents as loaded plus its own changes.
 */
#include "platform/profilefile.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file larger than this is not a profile file; it is left alone rather than loaded.
constexpr off_t PROFILE_FILE_MAX = 16 * 1024 * 1024;

// Shared by the whole process: a fault set through SetProfileFault stays in force for later saves
// until it is set back to None.
std::atomic<EProfileFault> g_fault{EProfileFault::None};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lead bytes lie outside ASCII, but the byte after one may look like an ASCII letter or "]", so
// callers have to treat the pair as a unit.
bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The section name of a section line, or nothing for any other line. The last "]" closes the
// name, so a GBK trail byte 0x5D inside the name does not cut it.
std::optional<std::string_view> SectionOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    t.remove_prefix(1);
    std::size_t close = t.rfind(']');
    // Without a closing bracket the rest of the line is the name: "[Port" still opens section
    // "Port".
    if (close != std::string_view::npos)
        t = t.substr(0, close);
    return Trim(t);
}

// Key and value of a key line; nothing for blank, comment, section and "="-less lines.
struct SKeyLine {
    // key and value are views into the line passed to KeyOf, so they must not be used after that
    // line is changed or freed.
    std::string_view key;
    std::string_view value;
    std::size_t valueOffset; // where the value text starts in the raw line
};

std::optional<SKeyLine> KeyOf(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return std::nullopt;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    // The first "=" splits the line, so a value may contain more of them. For "Baud = 9600" the
    // "=" is at index 5, giving key "Baud", value "9600" and valueOffset 6, which still points at
    // the blank.
    return SKeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), eq + 1};
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A missing file is a success with empty data, which lets a first save create it. Other open
// errors return false, so that the file is not mistaken for an empty one.
bool ReadWholeFile(const std::string& strPath, std::string& data, bool& bExists) {
    bExists = false;
    // Without blocking: a named pipe would wait for a writer; it is no profile file anyway.
    int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR;
    bExists = true;
    struct stat st {};
    bool bOk = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= PROFILE_FILE_MAX;
    if (bOk) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        data.resize(done);
    }
    ::close(fd);
    return bOk;
}

// Loops because write may take only part of the buffer or be interrupted by a signal. Under the
// Write fault it stops at half the data and reports failure.
bool WriteAll(int fd, const std::string& data) {
    std::size_t limit = data.size();
    if (g_fault == EProfileFault::Write)
        limit /= 2; // a crash part-way through the new contents
    std::size_t done = 0;
    while (done < limit) {
        ssize_t n = ::write(fd, data.data() + done, limit - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return limit == data.size();
}

// The file a save replaces: a symbolic link is followed so that the link itself survives.
std::string SaveTarget(const std::string& strPath) {
    // realpath fails when the file does not exist yet; the path is then used as given.
    char* resolved = ::realpath(strPath.c_str(), nullptr);
    if (resolved == nullptr)
        return strPath;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// "a.ini" gives ".", "/a.ini" gives "/", and "/etc/a.ini" gives "/etc".
std::string FolderOf(const std::string& strPath) {
    std::size_t slash = strPath.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : strPath.substr(0, slash);
}

bool ReplaceFile(const std::string& strPath, const std::string& data) {
    std::string target = SaveTarget(strPath);
    std::string folder = FolderOf(target);
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkostemp replaces the X characters in place, so temp holds the real name afterwards.
    std::string temp = folder + "/.profile.XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat old {};
    // mkostemp creates the file for its owner only. The old file's permission bits are carried
    // over, or 0644 is used for a new file, so that a save does not lock out other readers.
    mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool bOk = ::fchmod(fd, mode) == 0 && WriteAll(fd, data);
    // The data must be on disk before the rename; otherwise a power loss could leave the new name
    // pointing at incomplete contents.
    bOk = bOk && g_fault != EProfileFault::Sync && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when an earlier
    // step failed.
    bOk = ::close(fd) == 0 && bOk;
    bOk = bOk && g_fault != EProfileFault::Rename && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!bOk) {
        ::unlink(temp.c_str());
        return false;
    }
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new contents are already in place here, so a folder that cannot be opened or synced does
    // not turn the save into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd); // make the rename itself durable
        ::close(dirFd);
    }
    return true;
}

} // namespace

bool ProfileNameEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The pair is compared exactly and skipped together: bytes 81 41 and 81 61 differ,
        // although 41 and 61 alone are "A" and "a". A lead byte at the very end is compared alone.
        if (IsGbkLead(static_cast<unsigned char>(a[i]))) {
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

void SetProfileFault(EProfileFault fault) {
    g_fault = fault;
}

CProfileFile::CProfileFile(std::string strPath) : m_strPath(std::move(strPath)) {
    std::string data;
    bool bExists = false;
    m_bReadable = ReadWholeFile(m_strPath, data, bExists);
    if (!m_bReadable)
        return;
    std::size_t start = 0;
    // A final line without a line end is kept, while a line end at the very end adds no empty
    // line, so repeated saves do not make the file grow.
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos)
            end = data.size();
        std::string_view line(data.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        start = end + 1;
    }
}

std::string CProfileFile::GetString(std::string_view strSection, std::string_view strKey) const {
    bool bInSection = false;
    for (const std::string& line : m_lines) {
        if (auto section = SectionOf(line)) {
            if (bInSection)
                break; // only the first matching section counts
            bInSection = ProfileNameEqual(*section, strSection);
        } else if (bInSection) {
            auto key = KeyOf(line);
            if (key && ProfileNameEqual(key->key, strKey))
                return std::string(key->value.substr(0, PROFILE_VALUE_MAX));
        }
    }
    return {};
}

bool CProfileFile::SetString(std::string_view strSection, std::string_view strKey, std::string_view strValue) {
    strSection = Trim(strSection);
    strKey = Trim(strKey);
    // Each refused character would make the written line read back differently, for instance as a
    // comment or as a shorter key.
    if (strSection.empty() || strKey.empty() || HasLineBreak(strSection) || HasLineBreak(strKey) ||
        HasLineBreak(strValue) || strSection.find(']') != std::string_view::npos ||
        strKey.find('=') != std::string_view::npos || strKey.front() == '[' || strKey.front() == ';')
        return false;
    std::string newLine = std::string(strKey) + "=" + std::string(strValue);

    std::size_t sectionLine = m_lines.size();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        auto section = SectionOf(m_lines[i]);
        if (section && ProfileNameEqual(*section, strSection)) {
            sectionLine = i;
            break;
        }
    }
    if (sectionLine == m_lines.size()) {
        // Puts one blank line before the new section unless the file is empty or already ends with
        // a blank line.
        if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(strSection) + "]");
        m_lines.push_back(std::move(newLine));
        m_bModified = true;
        return true;
    }
    std::size_t insertAt = sectionLine + 1; // after the last non-blank line of the section
    for (std::size_t i = sectionLine + 1; i < m_lines.size() && !SectionOf(m_lines[i]); ++i) {
        auto key = KeyOf(m_lines[i]);
        if (key && ProfileNameEqual(key->key, strKey)) {
            std::string& line = m_lines[i];
            // Everything up to and including "=" stays, blanks after it do not: "Baud = 9600" set
            // to 19200 becomes "Baud =19200".
            line = line.substr(0, key->valueOffset) + std::string(strValue); // keeps the key as spelt in the file
            m_bModified = true;
            return true;
        }
        // Blank lines that separate this section from the next stay behind the inserted key.
        // Comment lines count as content, so the key goes after them.
        if (!Trim(m_lines[i]).empty())
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(newLine));
    m_bModified = true;
    return true;
}

// Without changes nothing is written, so a missing file is not created. After a failed replace the
// modified flag stays set and a later call tries again.
bool CProfileFile::Save() {
    if (!m_bReadable)
        return false;
    if (!m_bModified)
        return true;
    std::string data;
    for (const std::string& line : m_lines) {
        data += line;
        data += "\r\n";
    }
    if (!ReplaceFile(m_strPath, data))
        return false;
    m_bModified = false;
    return true;
}

std::string ReadProfileString(const std::string& strPath, std::string_view strSection, std::string_view strKey) {
    return CProfileFile(strPath).GetString(strSection, strKey);
}

bool WriteProfileString(const std::string& strPath, std::string_view strSection, std::string_view strKey,
                        std::string_view strValue) {
    CProfileFile file(strPath);
    // A refused name or value stops before Save, leaving the file untouched.
    return file.SetString(strSection, strKey, strValue) && file.Save();
}
