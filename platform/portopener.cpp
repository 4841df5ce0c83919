/*
 * Turns a COM number into an open stream. Both public open calls go through OpenCom, which first
 * asks ComPortNetEntry whether the port's entry is a regular file. If it is, the text read by
 * ReadSmallFile and parsed by UrlOfLine ends in a network connect or a noted failure; otherwise
 * ComPortDevicePath supplies the path for the termios port. Nothing is cached, so each open looks
 * at the working folder again.
 */
#include "platform/portopener.h"

#include "platform/netstream.h"
#include "platform/openfailure.h"
#include "platform/termiosport.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Both ends are inclusive. The device number counts from 0 at nFirstPort, so each range starts
// again at its prefix's first device.
struct DeviceRange {
    int nFirstPort;
    int nLastPort;
    const char* szPrefix;
};

// The fixed mapping used when the working folder has no ports/COMn entry.
constexpr DeviceRange kDefaultMapping[] = {
    {1, 16, "/dev/ttyUSB"},
    {17, 24, "/dev/ttyACM"},
    {25, 31, "/dev/ttyS"},
};

// A URL file holds one short line; anything longer is not one.
constexpr off_t kMaxEntryBytes = 300;

// Empty when the working folder cannot be determined; ComPortNetEntry then reports no network
// entry.
std::filesystem::path PortEntry(int nPort) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path() : folder / "ports" / ("COM" + std::to_string(nPort));
}

// The file's text when it is a small regular file; O_NOFOLLOW keeps a link a link, O_NONBLOCK keeps a
// named pipe from hanging the read.
std::optional<std::string> ReadSmallFile(const std::string& strPath) {
    const int nFd = open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    // The type is checked on the open descriptor, so it is the type of the very file that gets
    // read.
    if (fstat(nFd, &st) == 0 && S_ISREG(st.st_mode)) {
        // One byte more than the limit: a file of 301 bytes or more fills the buffer, and
        // UrlOfLine rejects it by its size instead of parsing a cut-off line.
        std::string strBytes(static_cast<size_t>(kMaxEntryBytes) + 1, '\0');
        const ssize_t n = read(nFd, strBytes.data(), strBytes.size());
        strBytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        text = std::move(strBytes);
    }
    close(nFd);
    return text;
}

// One line: blanks and one line end around it are allowed, nothing else.
std::optional<CLineUrl> UrlOfLine(const std::string& strText) {
    if (strText.size() > static_cast<size_t>(kMaxEntryBytes))
        return std::nullopt;
    const size_t nFirst = strText.find_first_not_of(" \t");
    const size_t nLast = strText.find_last_not_of(" \t\r\n");
    if (nFirst == std::string::npos || nLast < nFirst)
        return std::nullopt;
    const std::string strLine = strText.substr(nFirst, nLast - nFirst + 1);
    if (strLine.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return ParseLineUrl(strLine);
}

} // namespace

std::optional<CNetPortEntry> ComPortNetEntry(int nPort) {
    if (nPort <= 0)
        return std::nullopt;
    const std::string strPath = PortEntry(nPort).string();
    if (strPath.empty())
        return std::nullopt;
    std::optional<std::string> text = ReadSmallFile(strPath);
    if (!text)
        return std::nullopt;
    CNetPortEntry entry{strPath, {}, UrlOfLine(*text)};
    // A valid URL is shown in the form LineUrlText gives it. For an invalid one the first line is
    // kept as found, so that a message can still show it.
    entry.strText = entry.url ? LineUrlText(*entry.url) : text->substr(0, text->find_first_of("\r\n"));
    return entry;
}

std::unique_ptr<CSerialStream> OpenNetLine(const CLineUrl& url, const CSerialLineSettings* pSettings,
                                           const CWakeEvent* pStop) {
    if (!pSettings)
        return nullptr;
    return CNetStream::Open(url, *pSettings, CNetSocket::kConnectTimeout, pStop);
}

std::string ComPortDevicePath(int nPort) {
    if (nPort <= 0)
        return {};
    std::error_code ec;
    const std::filesystem::path entry = PortEntry(nPort);
    // symlink_status: a link to a device that is unplugged still names the port the user chose.
    if (!ec && std::filesystem::exists(std::filesystem::symlink_status(entry, ec)))
        return entry.string();
    // COM18 falls in the second range and gives 18 - 17 = 1, so /dev/ttyACM1. From COM32 on no
    // range matches and the path is empty.
    for (const DeviceRange& range : kDefaultMapping)
        if (nPort >= range.nFirstPort && nPort <= range.nLastPort)
            return range.szPrefix + std::to_string(nPort - range.nFirstPort);
    return {};
}

std::string ComPortWindowsName(int nPort) {
    return (nPort < 9 ? "COM" : "\\\\.\\COM") + std::to_string(nPort);
}

namespace {
// A regular file decides the port: with a bad URL the open fails here and does not fall back to
// the default device. A symbolic link yields no network entry, so it reaches the termios port
// through its own path. pStop matters only for the network connect.
std::unique_ptr<CSerialStream> OpenCom(int nPort, const CSerialLineSettings* pSettings, const CWakeEvent* pStop) {
    if (const std::optional<CNetPortEntry> entry = ComPortNetEntry(nPort)) {
        if (entry->url)
            return OpenNetLine(*entry->url, pSettings, pStop);
        NoteOpenFailure(DescribeOpenFailure(entry->strPath, EOpenFailure::kBadUrl, 0));
        return nullptr;
    }
    return CTermiosPort::Open(ComPortDevicePath(nPort), pSettings);
}
} // namespace

std::unique_ptr<CSerialStream> OpenComPort(int nPort, const CSerialLineSettings* pSettings) {
    return OpenCom(nPort, pSettings, nullptr);
}

std::unique_ptr<CSerialStream> OpenComPortWatching(int nPort, const CSerialLineSettings* pSettings,
                                                   const CWakeEvent& stop) {
    return OpenCom(nPort, pSettings, &stop);
}
