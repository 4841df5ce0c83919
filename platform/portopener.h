#pragma once
// How a COM number reaches a device on Linux, and the termios port behind it.
//
// COM n is opened through the entry "ports/COMn" of the working folder (normally a symbolic link to
// a device, or a one-line text file holding a network line's URL) and, without such an entry, through
// the fixed default mapping documented in the README.

#include "platform/lineurl.h"
#include "platform/serialstream.h"

#include <memory>
#include <optional>
#include <string>

// A ports/COMn entry that is a regular file (never a link): the network line it names.
struct CNetPortEntry {
    std::string strPath;         // the entry
    std::string strText;         // its line, as written
    std::optional<CLineUrl> url; // nullopt when the file is not one short line holding a valid URL
};

// The network entry of COM nPort, or nullopt when ports/COMn is missing or not a regular file.
std::optional<CNetPortEntry> ComPortNetEntry(int nPort);

// Opens a network line with the line settings; pStop raised ends the connect at once. Without
// settings (the usability probe) nothing is connected and nullptr is returned: a device server may
// serve one client only, and a probe must not take that place from the acquisition running on
// another PC.
std::unique_ptr<CSerialStream> OpenNetLine(const CLineUrl& url, const CSerialLineSettings* pSettings,
                                           const CWakeEvent* pStop = nullptr);

// The device path that COM nPort maps to (the "ports/COMn" entry when it exists, else the default).
std::string ComPortDevicePath(int nPort);

// The Windows name of a COM port: "COM%d" below 9, "\\.\COM%d" from 9 on.
std::string ComPortWindowsName(int nPort);

// Opens COM nPort for reading and writing, exclusively. With pSettings the line is configured (raw,
// baud, data bits, parity, stop bits, DTR on, RTS off); without, it is only opened (the usability
// probe). Returns nullptr when the device is missing, busy, or refuses a setting. A network entry is
// opened as OpenNetLine does; one that holds no valid URL fails with that reason.
std::unique_ptr<CSerialStream> OpenComPort(int nPort, const CSerialLineSettings* pSettings);
// The same, a network entry's connect ending at once when stop is raised.
std::unique_ptr<CSerialStream> OpenComPortWatching(int nPort, const CSerialLineSettings* pSettings,
                                                   const CWakeEvent& stop);
