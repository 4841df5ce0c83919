/*
 * Finds serial devices and describes each by its node, its adapter and its stable udev links.
 * Describe does the central work: DeviceOfPort passes it the path of one COM number, ListDevices
 * passes it the nodes and links it collects. All folders are taken relative to the root given to
 * the constructor, and the udev properties come from the reader given there. StableName and
 * PortLabel then work on the finished descriptions alone.
 */
#include "platform/portidentity.h"

#include "platform/folderlisting.h"
#include "platform/portopener.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Node names of serial adapters and built-in ports.
constexpr const char* kSerialPrefixes[] = {"ttyUSB", "ttyACM", "ttyS", "ttyAMA", "ttyXRUSB", "ttyCH343USB"};

// A digit has to follow the prefix: "ttyS0" passes, "ttyS" is too short, and "ttySAC0" fails
// because "A" follows "ttyS".
bool HasSerialPrefix(const std::string& strName) {
    for (const char* szPrefix : kSerialPrefixes) {
        const std::string strPrefix = szPrefix;
        if (strName.size() > strPrefix.size() && strName.compare(0, strPrefix.size(), strPrefix) == 0 &&
            std::isdigit(static_cast<unsigned char>(strName[strPrefix.size()])))
            return true;
    }
    return false;
}

// udev escapes unsafe bytes of the *_ENC properties as \xNN.
std::string DecodeUdev(const std::string& strEncoded) {
    std::string strText;
    for (size_t i = 0; i < strEncoded.size(); ++i) {
        // The bound i + 3 makes sure that both hex digits exist. "USB\x20Serial" becomes "USB
        // Serial"; a "\x" without two hex digits is copied unchanged.
        if (strEncoded.compare(i, 2, "\\x") == 0 && i + 3 < strEncoded.size() &&
            std::isxdigit(static_cast<unsigned char>(strEncoded[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(strEncoded[i + 3]))) {
            strText += static_cast<char>(std::stoi(strEncoded.substr(i + 2, 2), nullptr, 16));
            // Together with the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            strText += strEncoded[i];
        }
    }
    // Trimming comes after decoding, so escaped spaces at the end go too. A text of spaces alone
    // becomes empty, and JoinNonEmpty then skips it.
    const size_t nEnd = strText.find_last_not_of(' ');
    return nEnd == std::string::npos ? std::string() : strText.substr(0, nEnd + 1);
}

// The encoded property when udev has it, else the plain one (underscores for spaces).
std::string Property(const CUdevProperties& properties, const std::string& strKey) {
    if (auto it = properties.find(strKey + "_ENC"); it != properties.end() && !it->second.empty())
        return DecodeUdev(it->second);
    auto it = properties.find(strKey);
    if (it == properties.end())
        return {};
    std::string strValue = it->second;
    // A plain value "USB_Serial" becomes "USB Serial".
    std::replace(strValue.begin(), strValue.end(), '_', ' ');
    return strValue;
}

// Separators stand only between parts that have text: an empty vendor and the model "Serial" give
// "Serial", without a leading space.
std::string JoinNonEmpty(const std::vector<std::string>& parts, const std::string& strSeparator) {
    std::string strText;
    for (const std::string& strPart : parts) {
        if (strPart.empty())
            continue;
        if (!strText.empty())
            strText += strSeparator;
        strText += strPart;
    }
    return strText;
}

// Vendor and model (the USB product string), else the hardware database names; then the serial number.
std::string AdapterName(const CUdevProperties& properties) {
    std::string strAdapter = JoinNonEmpty({Property(properties, "ID_VENDOR"), Property(properties, "ID_MODEL")}, " ");
    // The database names are used only when both vendor and model are empty; one of them is enough
    // to keep the adapter's own text.
    if (strAdapter.empty())
        strAdapter = JoinNonEmpty(
            {Property(properties, "ID_VENDOR_FROM_DATABASE"), Property(properties, "ID_MODEL_FROM_DATABASE")}, " ");
    // The serial number is taken as it stands, not through Property, so its underscores are kept.
    auto it = properties.find("ID_SERIAL_SHORT");
    return JoinNonEmpty({strAdapter, it == properties.end() ? std::string() : it->second}, " · ");
}

// A file that cannot be read gives an empty string, which HasUart takes as no UART.
std::string ReadFirstLine(const std::string& strPath) {
    std::ifstream in(strPath);
    std::string strLine;
    std::getline(in, strLine);
    return strLine;
}

} // namespace

CPortIdentity::CPortIdentity(std::string strRoot, PropertyReader fnProperties)
    : m_strRoot(std::move(strRoot)), m_fnProperties(std::move(fnProperties)) {
    // "/tmp/tree//" becomes "/tmp/tree", while a lone "/" is kept for Rooted to recognise.
    while (m_strRoot.size() > 1 && m_strRoot.back() == '/')
        m_strRoot.pop_back();
}

// Expects a path without a leading slash: "dev" gives "/dev" under the root "/" and
// "/tmp/tree/dev" under "/tmp/tree". Without the special case the root "/" would give "//dev".
std::string CPortIdentity::Rooted(const std::string& strRelative) const {
    return m_strRoot == "/" ? "/" + strRelative : m_strRoot + "/" + strRelative;
}

std::optional<CSerialDevice> CPortIdentity::DeviceOfPort(int nPort) const {
    std::string strPath = ComPortDevicePath(nPort);
    // Moves a device path under the root: with "/tmp/tree", "/dev/ttyUSB0" becomes
    // "/tmp/tree/dev/ttyUSB0". Other paths are used as they are.
    if (strPath.rfind("/dev/", 0) == 0)
        strPath = Rooted(strPath.substr(1));
    std::optional<CSerialDevice> device = strPath.empty() ? std::nullopt : Describe(strPath);
    // Describe has already followed the links, so the check sees the real node name even when the
    // COM number is a link to a ttyS port.
    if (device && !HasUart(device->strName))
        return std::nullopt; // a built-in port without a UART reaches nothing
    return device;
}

std::optional<CSerialDevice> CPortIdentity::Describe(const std::string& strPath) const {
    std::error_code ec;
    // canonical follows every link and fails when the end does not exist, so an unplugged device
    // gives nullopt.
    const fs::path node = fs::canonical(strPath, ec);
    if (ec)
        return std::nullopt;
    // Resolved in the same way as the node, so the prefix comparison below also holds when the
    // root itself is reached through a link.
    const std::string strDevFolder = fs::weakly_canonical(Rooted("dev"), ec).string() + "/";
    CSerialDevice device;
    device.strPath = node.string();
    // The name is relative to the dev folder: "/dev/ttyUSB0" gives "ttyUSB0" and "/dev/pts/3"
    // gives "pts/3". A node outside it gives just its file name.
    device.strName = device.strPath.rfind(strDevFolder, 0) == 0 ? device.strPath.substr(strDevFolder.size())
                                                                : node.filename().string();
    const CUdevProperties properties = m_fnProperties ? m_fnProperties(device.strName) : CUdevProperties();
    device.strIdentity = AdapterName(properties);
    if (auto it = properties.find("ID_SERIAL"); it != properties.end())
        device.strSerialKey = it->second;
    // Both searches compare with strPath, so it has to hold the resolved node by now.
    device.strById = FindLinkTo(ByIdFolder(), device.strPath);
    device.strByPath = FindLinkTo(ByPathFolder(), device.strPath);
    return device;
}

std::string CPortIdentity::FindLinkTo(const std::string& strFolder, const std::string& strNode) const {
    std::set<std::string> links; // sorted, so the choice among several links is stable
    for (const std::string& strName : ListFolder(strFolder).names) {
        const fs::path link = fs::path(strFolder) / strName;
        std::error_code ec;
        // The error code is tested last because canonical sets it; a link whose target is gone
        // sets it and is skipped.
        if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::canonical(link, ec).string() == strNode && !ec)
            links.insert(link.string());
    }
    return links.empty() ? std::string() : *links.begin();
}

// The serial core reports an absent UART as type 0 (unknown) in sysfs.
bool CPortIdentity::HasUart(const std::string& strName) const {
    // Names that do not start with "ttyS" pass without a look at sysfs.
    if (strName.rfind("ttyS", 0) != 0)
        return true;
    const std::string strType = ReadFirstLine(Rooted("sys/class/tty/" + strName + "/type"));
    return !strType.empty() && strType != "0";
}

std::vector<CSerialDevice> CPortIdentity::ListDevices() const {
    std::set<std::string> nodes;
    const std::string strDev = Rooted("dev");
    for (const std::string& strName : ListFolder(strDev).names)
        if (HasSerialPrefix(strName) && HasUart(strName))
            nodes.insert((fs::path(strDev) / strName).string());
    // The links add devices whose node name has none of the known prefixes.
    for (const std::string& strFolder : {ByIdFolder(), ByPathFolder()})
        for (const std::string& strName : ListFolder(strFolder).names)
            nodes.insert((fs::path(strFolder) / strName).string());
    std::vector<CSerialDevice> devices;
    std::set<std::string> seen;
    for (const std::string& strNode : nodes)
        if (auto device = Describe(strNode); device && seen.insert(device->strPath).second)
            devices.push_back(std::move(*device));
    // Names are compared as text, so ttyUSB10 comes before ttyUSB2.
    std::sort(devices.begin(), devices.end(),
              [](const CSerialDevice& a, const CSerialDevice& b) { return a.strName < b.strName; });
    return devices;
}

// Prefers the by-id link, which follows the adapter, unless another present device has the same
// serial key. Two adapters that both report "X_0001" cannot be told apart by that key, so each
// gets its by-path link, which follows the USB socket. An empty key never counts as shared, and
// the result is empty when the chosen link does not exist.
std::string CPortIdentity::StableName(const CSerialDevice& device, const std::vector<CSerialDevice>& present) {
    const bool bShared =
        !device.strSerialKey.empty() && std::any_of(present.begin(), present.end(), [&](const CSerialDevice& other) {
            // The device itself is usually in the list too; comparing paths keeps it from counting
            // as its own double.
            return other.strPath != device.strPath && other.strSerialKey == device.strSerialKey;
        });
    return !device.strById.empty() && !bShared ? device.strById : device.strByPath;
}

// Starts with a space so that it can follow a port name directly: " (ttyUSB0 · USB Serial ·
// 0001)", or " (ttyS0)" when the adapter is unknown.
std::string PortLabel(const CSerialDevice& device) {
    return " (" + JoinNonEmpty({device.strName, device.strIdentity}, " · ") + ")";
}
