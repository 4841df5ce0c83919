#pragma once
// A line opened to listen only: bytes are read, nothing is ever written, no modem line is set (RTS
// and DTR stay as the driver has them) and nothing is purged. A second adapter clipped onto a bus
// another master drives, a simulator's tap, or a serial device server's raw port.

#include "platform/lineurl.h"
#include "platform/serialstream.h"

#include <memory>
#include <string>

class CListenLine {
public:
    // A terminal device opened read-only with the line's speed and framing; nullptr on failure, the
    // reason noted as for every open (LastOpenFailure).
    static std::unique_ptr<CListenLine> OpenDevice(const std::string& strPath, const CSerialLineSettings& settings);
    // A network line (the device server sets the line; nothing is sent onto the serial side).
    static std::unique_ptr<CListenLine> OpenNet(const CLineUrl& url, const CSerialLineSettings& settings);
    // COM n through its ports/COMn entry or the default mapping, as the master opens it.
    static std::unique_ptr<CListenLine> OpenCom(int nPort, const CSerialLineSettings& settings);

    explicit CListenLine(std::unique_ptr<CSerialStream> pStream) : m_pStream(std::move(pStream)) {}

    // Waits up to timeout for bytes (ending early when wake is raised); the count waiting, or -1
    // when the line failed.
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) {
        return m_pStream->WaitReadable(timeout, wake);
    }
    // Up to nMax waiting bytes, without blocking; -1 when the line failed.
    int Read(uint8_t* pData, int nMax) { return m_pStream->Read(pData, nMax); }

private:
    std::unique_ptr<CSerialStream> m_pStream; // only its reading half is ever used
};
