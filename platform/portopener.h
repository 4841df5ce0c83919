#pragma once
// How a COM number reaches a device on Linux, and the termios port behind it.
//
// COM n is opened through the entry "ports/COMn" of the working folder (normally a symbolic link to
// a device) and, without such an entry, through the fixed default mapping documented in the README.

#include "platform/serialstream.h"

#include <memory>
#include <string>

// The device path that COM nPort maps to (the "ports/COMn" entry when it exists, else the default).
std::string ComPortDevicePath(int nPort);

// The Windows name of a COM port: "COM%d" below 9, "\\.\COM%d" from 9 on.
std::string ComPortWindowsName(int nPort);

// Opens COM nPort for reading and writing, exclusively. With pSettings the line is configured (raw,
// baud, data bits, parity, stop bits, DTR on, RTS off); without, it is only opened (the usability
// probe). Returns nullptr when the device is missing, busy, or refuses a setting.
std::unique_ptr<CSerialStream> OpenComPort(int nPort, const CSerialLineSettings* pSettings);
