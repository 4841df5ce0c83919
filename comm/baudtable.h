#pragma once
// The baud rates an instrument can be set to. The index is the instrument's baud code: the value of
// its baud-rate parameter (READ_BT) and the position in the communication page's list.

#include <iterator>
#include <optional>

struct CBaudCode {
    int nBaudRate;
    int nByteTimeoutMs;   // the longest pause between two bytes of one frame
    float fDelayMultiple; // the reply wait multiple the engine takes on when it opens the port
};

inline constexpr CBaudCode kBaudCodes[] = {
    {4800, 16, 2.5f}, {9600, 5, 1.0f}, {19200, 3, 1.0f}, {38400, 2, 1.0f}, {57600, 1, 1.0f}, {115200, 1, 1.0f},
};

// The timing at a rate an instrument does not offer.
inline constexpr CBaudCode kOtherBaud{0, 5, 1.0f};

// The rate of a baud code; nullopt for a code outside the table.
constexpr std::optional<int> BaudRateOfCode(int nCode) {
    if (nCode < 0 || nCode >= static_cast<int>(std::size(kBaudCodes)))
        return std::nullopt;
    return kBaudCodes[nCode].nBaudRate;
}

// The baud code of a rate; nullopt for a rate the instruments do not offer.
constexpr std::optional<int> BaudCodeOf(int nBaudRate) {
    for (int nCode = 0; nCode < static_cast<int>(std::size(kBaudCodes)); ++nCode)
        if (kBaudCodes[nCode].nBaudRate == nBaudRate)
            return nCode;
    return std::nullopt;
}

// The timing the engine keeps at a rate.
constexpr const CBaudCode& BaudTiming(int nBaudRate) {
    const std::optional<int> nCode = BaudCodeOf(nBaudRate);
    return nCode ? kBaudCodes[*nCode] : kOtherBaud;
}
