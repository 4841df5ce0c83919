#pragma once
// A folder standing in for the machine's serial devices: dev/NAME nodes (plain files), the udev links
// dev/serial/by-id and dev/serial/by-path, sys/class/tty/NAME/type for built-in ports, and one file
// of udev properties per device (udev/NAME, KEY=VALUE lines). Lets tests name, list and bind ports
// without udevd.

#include "platform/portidentity.h"

#include <filesystem>
#include <fstream>
#include <string>

struct CFakeAdapter {
    std::string strName;   // ttyUSB0
    std::string strVendor; // ID_VENDOR_ENC (spaces escaped as udev does)
    std::string strModel;  // ID_MODEL_ENC
    std::string strSerial; // ID_SERIAL_SHORT; empty: the adapter has none
    std::string strById;   // link name in by-id, empty for none
    std::string strByPath; // link name in by-path, empty for none
};

// Adapters as udev describes them: one with a serial number, and two identical ones without, which
// share one by-id name (udev points it at the one plugged in last) and differ by USB socket.
inline const CFakeAdapter kFakeFtdi{"ttyUSB0",
                                    "FTDI",
                                    "FT232R USB UART",
                                    "A50285BI",
                                    "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                    "pci-0000:00:14.0-usb-0:1:1.0-port0"};
inline const CFakeAdapter kFakeTwinA{
    "ttyUSB1", "1a86", "USB Serial", "", "usb-1a86_USB_Serial-if00-port0", "pci-0000:00:14.0-usb-0:2:1.0-port0"};
inline const CFakeAdapter kFakeTwinB{
    "ttyUSB2", "1a86", "USB Serial", "", "usb-1a86_USB_Serial-if00-port0", "pci-0000:00:14.0-usb-0:3:1.0-port0"};

class CFakeDevices {
public:
    explicit CFakeDevices(std::string strRoot) : m_strRoot(std::move(strRoot)) {
        std::filesystem::create_directories(m_strRoot + "/dev/serial/by-id");
        std::filesystem::create_directories(m_strRoot + "/dev/serial/by-path");
        std::filesystem::create_directories(m_strRoot + "/udev");
    }

    const std::string& Root() const { return m_strRoot; }
    std::string Node(const std::string& strName) const { return m_strRoot + "/dev/" + strName; }

    void Plug(const CFakeAdapter& adapter) {
        std::ofstream(Node(adapter.strName)) << "";
        std::ofstream properties(m_strRoot + "/udev/" + adapter.strName);
        properties << "ID_VENDOR_ENC=" << Escape(adapter.strVendor) << "\nID_MODEL_ENC=" << Escape(adapter.strModel)
                   << "\nID_SERIAL=" << Underscored(adapter.strVendor) << '_' << Underscored(adapter.strModel)
                   << (adapter.strSerial.empty() ? "" : "_" + adapter.strSerial) << '\n';
        if (!adapter.strSerial.empty())
            properties << "ID_SERIAL_SHORT=" << adapter.strSerial << '\n';
        // udev links relative to the folder, as on a real machine.
        if (!adapter.strById.empty())
            Relink("by-id/" + adapter.strById, adapter.strName);
        if (!adapter.strByPath.empty())
            Relink("by-path/" + adapter.strByPath, adapter.strName);
    }

    // Removes the node and its properties; the links dangle until udev would remove them.
    void Unplug(const std::string& strName) {
        std::filesystem::remove(Node(strName));
        std::filesystem::remove(m_strRoot + "/udev/" + strName);
    }

    // A built-in port: its node and the serial core's type (0: no UART behind it).
    void AddBuiltin(const std::string& strName, int nType) {
        std::ofstream(Node(strName)) << "";
        std::filesystem::create_directories(m_strRoot + "/sys/class/tty/" + strName);
        std::ofstream(m_strRoot + "/sys/class/tty/" + strName + "/type") << nType << '\n';
    }

    CPortIdentity Identity() const {
        const std::string strFolder = m_strRoot + "/udev/";
        return CPortIdentity(m_strRoot, [strFolder](const std::string& strName) {
            CUdevProperties properties;
            std::ifstream in(strFolder + strName);
            for (std::string strLine; std::getline(in, strLine);)
                if (const size_t nEq = strLine.find('='); nEq != std::string::npos)
                    properties[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
            return properties;
        });
    }

private:
    static std::string Escape(const std::string& strText) {
        std::string strEscaped;
        for (char c : strText)
            strEscaped += c == ' ' ? std::string("\\x20") : std::string(1, c);
        return strEscaped;
    }
    static std::string Underscored(std::string strText) {
        for (char& c : strText)
            if (c == ' ')
                c = '_';
        return strText;
    }
    void Relink(const std::string& strLink, const std::string& strName) {
        const std::filesystem::path link = m_strRoot + "/dev/serial/" + strLink;
        std::filesystem::remove(link);
        std::filesystem::create_symlink("../../" + strName, link);
    }

    std::string m_strRoot;
};
