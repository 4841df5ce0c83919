#pragma once
// Frame helpers of the simulated instrument: its own CRC, byte orders and request lengths.
// Written from the wire format alone so that the simulator checks the master rather than mirroring it.

#include <cstddef>
#include <cstdint>
#include <vector>

// CRC-16/MODBUS computed bit by bit (polynomial 0xA001 reflected, start 0xFFFF); the low byte is sent first.
uint16_t SimCrc16(const uint8_t* pData, size_t nLen);
void SimAppendCrc(std::vector<uint8_t>& frame);
// True when the frame is at least four bytes and ends with the CRC of the bytes before it.
bool SimCrcOk(const std::vector<uint8_t>& frame);
// Replaces the two last bytes with the CRC of the bytes before them.
void SimRewriteCrc(std::vector<uint8_t>& frame);

// Floats and 32-bit integers travel most significant byte first.
void SimPutFloat(std::vector<uint8_t>& out, float fValue);
float SimGetFloat(const uint8_t* pData);
void SimPutInt32(std::vector<uint8_t>& out, int32_t nValue);

// Length of a request with this function code, CRC included; 0 for a code the instruments do not know.
int SimRequestLength(uint8_t byFc);
