#include "platform/portopener.h"

#include "platform/termiosport.h"

#include <filesystem>
#include <system_error>

namespace {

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

} // namespace

std::string ComPortDevicePath(int nPort) {
    if (nPort <= 0)
        return {};
    std::error_code ec;
    std::filesystem::path entry = std::filesystem::current_path(ec) / "ports" / ("COM" + std::to_string(nPort));
    // symlink_status: a link to a device that is unplugged still names the port the user chose.
    if (!ec && std::filesystem::exists(std::filesystem::symlink_status(entry, ec)))
        return entry.string();
    for (const DeviceRange& range : kDefaultMapping)
        if (nPort >= range.nFirstPort && nPort <= range.nLastPort)
            return range.szPrefix + std::to_string(nPort - range.nFirstPort);
    return {};
}

std::string ComPortWindowsName(int nPort) {
    return (nPort < 9 ? "COM" : "\\\\.\\COM") + std::to_string(nPort);
}

std::unique_ptr<CSerialStream> OpenComPort(int nPort, const CSerialLineSettings* pSettings) {
    return CTermiosPort::Open(ComPortDevicePath(nPort), pSettings);
}
