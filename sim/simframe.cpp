/*
 * Builds and checks the raw bytes of frames: the CRC at the end, big-endian numbers inside, and
 * the length a request must have by its function code. The functions keep no state.
 */
#include "sim/simframe.h"

#include <bit>

uint16_t SimCrc16(const uint8_t* pData, size_t nLen) {
    uint16_t wCrc = 0xFFFF;
    for (size_t i = 0; i < nLen; ++i) {
        wCrc ^= pData[i];
        for (int nBit = 0; nBit < 8; ++nBit)
            wCrc = (wCrc & 1) ? static_cast<uint16_t>((wCrc >> 1) ^ 0xA001) : static_cast<uint16_t>(wCrc >> 1);
    }
    return wCrc;
}

void SimAppendCrc(std::vector<uint8_t>& frame) {
    const uint16_t wCrc = SimCrc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(wCrc & 0xFF));
    frame.push_back(static_cast<uint8_t>(wCrc >> 8));
}

// Four bytes are the least a frame can have: address, function code and two CRC bytes.
bool SimCrcOk(const std::vector<uint8_t>& frame) {
    if (frame.size() < 4)
        return false;
    const size_t nBody = frame.size() - 2;
    const uint16_t wCrc = SimCrc16(frame.data(), nBody);
    return frame[nBody] == (wCrc & 0xFF) && frame[nBody + 1] == (wCrc >> 8);
}

void SimRewriteCrc(std::vector<uint8_t>& frame) {
    if (frame.size() < 2)
        return;
    frame.resize(frame.size() - 2);
    SimAppendCrc(frame);
}

void SimPutInt32(std::vector<uint8_t>& out, int32_t nValue) {
    // Shifting the unsigned copy gives the plain bit pattern, so -1 goes out as FF FF FF FF.
    const auto nBits = static_cast<uint32_t>(nValue);
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out.push_back(static_cast<uint8_t>(nBits >> nShift));
}

// Sends the float's own bits, so 1.0 becomes 3F 80 00 00.
void SimPutFloat(std::vector<uint8_t>& out, float fValue) {
    SimPutInt32(out, std::bit_cast<int32_t>(fValue));
}

float SimGetFloat(const uint8_t* pData) {
    const uint32_t nBits =
        (uint32_t{pData[0]} << 24) | (uint32_t{pData[1]} << 16) | (uint32_t{pData[2]} << 8) | pData[3];
    return std::bit_cast<float>(nBits);
}

// Counts address, code, data and two CRC bytes: 0x6E has an ID, a length byte and four float
// bytes, 10 in all; 0x67 has three header bytes and 84 of data, 91 in all.
int SimRequestLength(uint8_t byFc) {
    switch (byFc) {
    case 0x41:
    case 0x43:
    case 0x45:
    case 0x64:
    case 0x66:
    case 0x68:
    case 0x69:
    case 0x6C:
        return 5;
    case 0x47:
    case 0x48:
    case 0x6D:
        return 6;
    case 0x46:
    case 0x49:
        return 7;
    case 0x6A:
    case 0x6E:
        return 10;
    case 0x6B:
        return 38;
    case 0x67:
    case 0x6F:
        return 91;
    default:
        return 0;
    }
}
