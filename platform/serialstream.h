#pragma once
// The byte stream the transaction engine drives: exactly what one Modbus exchange needs.
// Implemented by CTermiosPort (a real or pseudo terminal), CNetStream (a serial device server) and
// CMemoryPort (tests).

#include "platform/clock.h"

#include <cstdint>

// Line settings in the codes the communication class keeps.
struct CSerialLineSettings {
    int nBaudRate = 19200;
    int nDataBits = 8;
    int nParity = 2;   // 0 none, 1 odd, 2 even
    int nStopBits = 0; // 0 one stop bit, 2 two stop bits (1 would be one and a half)
};

class CSerialStream {
public:
    virtual ~CSerialStream() = default;

    // Abort pending I/O and discard both directions.
    virtual bool Purge() = 0;
    virtual bool SetRts(bool bOn) = 0;
    // Writes the buffer in one call; returns the count taken, or -1 when the device failed.
    virtual int Write(const uint8_t* pData, int nLen) = 0;
    // Received bytes waiting; -1 when the device failed (for example a pulled USB cable).
    virtual int BytesWaiting() = 0;
    // Reads up to nMax waiting bytes without blocking; returns the count read, or -1 on failure.
    virtual int Read(uint8_t* pData, int nMax) = 0;
    // Waits until what was written has left the port (on a real line: the last stop bit is out).
    virtual bool Drain() = 0;
    // Waits up to timeout for received bytes, ending early when wake is raised. Returns the count
    // waiting (0 when the time ran out or wake was raised), or -1 when the device failed.
    virtual int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) = 0;
    virtual void Close() = 0;
    // The line runs over a network: replies take a round trip longer than on a local port.
    virtual bool CrossesNetwork() const { return false; }
};
