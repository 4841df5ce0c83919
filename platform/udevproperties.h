#pragma once
// The udev properties of a tty device (ID_VENDOR, ID_MODEL, ID_SERIAL_SHORT, ...), read with libudev
// from the udev database. Without udev (containers) the map holds at most the kernel's own keys.

#include <map>
#include <string>

using CUdevProperties = std::map<std::string, std::string>;

// strName is the device's name below /dev ("ttyUSB0"); empty map when udev does not know it.
CUdevProperties ReadUdevProperties(const std::string& strName);
