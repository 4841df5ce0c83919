#pragma once
// Bytes as the trace, the command line and the capture files show them: "01 03 00 0A".

#include <cstdint>
#include <span>
#include <string>

// Two upper-case hex digits a byte, a space between bytes.
std::string HexText(std::span<const uint8_t> bytes);
