#pragma once
// Which device a COM number reaches and what adapter it is, in terms a technician recognises:
// "ttyUSB2 · FTDI FT232R USB UART". Identity comes from the udev properties; the stable names from
// the links udev keeps in /dev/serial/by-id and /dev/serial/by-path.
//
// Everything is looked up below a root folder ("/" normally): tests stand a folder holding dev/,
// dev/serial/by-id, dev/serial/by-path and sys/class/tty in for the machine, and pass their own
// property reader, so nothing depends on a running udevd.

#include "platform/udevproperties.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CSerialDevice {
    std::string strPath;      // the device node, below the root (/dev/ttyUSB2)
    std::string strName;      // the node's name below dev/ ("ttyUSB2", "pts/3")
    std::string strIdentity;  // the adapter ("FTDI FT232R USB UART · A50285BI"); empty when unknown
    std::string strSerialKey; // udev's ID_SERIAL: two identical adapters without serial numbers share it
    std::string strById;      // a dev/serial/by-id link to the node, below the root, or empty
    std::string strByPath;    // a dev/serial/by-path link to the node, below the root, or empty
};

class CPortIdentity {
public:
    using PropertyReader = std::function<CUdevProperties(const std::string& strName)>;

    explicit CPortIdentity(std::string strRoot = "/", PropertyReader fnProperties = ReadUdevProperties);

    // The device that COM nPort reaches now (its ports/COMn entry or the default mapping), if present.
    std::optional<CSerialDevice> DeviceOfPort(int nPort) const;
    // The serial devices present, by name: USB and ACM adapters, built-in ports that have a UART, and
    // whatever a stable name points at.
    std::vector<CSerialDevice> ListDevices() const;
    // The name a port is bound to: the by-id link when no other present device shares its identity
    // (identical adapters without serial numbers do), else the by-path link; empty when neither exists.
    static std::string StableName(const CSerialDevice& device, const std::vector<CSerialDevice>& present);

    // The folders holding the stable links, below the root.
    std::string ByIdFolder() const { return Rooted("dev/serial/by-id"); }
    std::string ByPathFolder() const { return Rooted("dev/serial/by-path"); }

private:
    std::string Rooted(const std::string& strRelative) const;
    std::optional<CSerialDevice> Describe(const std::string& strPath) const;
    bool HasUart(const std::string& strName) const;
    std::string FindLinkTo(const std::string& strFolder, const std::string& strNode) const;

    std::string m_strRoot;
    PropertyReader m_fnProperties;
};

// What a port list entry adds after its own text: " (ttyUSB2 · FTDI FT232R USB UART)", or " (ttyS0)".
std::string PortLabel(const CSerialDevice& device);
