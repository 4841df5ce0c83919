#pragma once
// CRC-16 of Modbus RTU frames (table method).

#include <cstdint>

class CNewCrc {
public:
    virtual ~CNewCrc() = default;

    // High byte of the result is sent first (CRC-first), low byte second (CRC-second).
    uint16_t CalcCrc16(const uint8_t* pData, uint16_t nLen);
};
