#pragma once
// A line behind a serial device server, as the byte stream the engine drives: raw RTU frames over
// TCP, or RFC 2217 (telnet with the COM-PORT option, which also sets the line on the server).
// A connection that ends or fails reports -1 like a pulled cable, so the engine closes the port and
// a later open connects again. A server that ends a new connection at once (still releasing its port
// from the last one, as ser2net does) is connected again until the time-out.

#include "platform/lineurl.h"
#include "platform/netsocket.h"
#include "platform/openfailure.h"
#include "platform/serialstream.h"
#include "platform/telnetcomport.h"

#include <memory>
#include <optional>
#include <vector>

class CNetStream : public CSerialStream {
public:
    // Connects and, for RFC 2217, sets the line and waits for the server to acknowledge it, all within
    // timeout; pStop raised ends it at once. nullptr on failure, with the reason noted as the calling
    // thread's open failure.
    static std::unique_ptr<CNetStream> Open(const CLineUrl& url, const CSerialLineSettings& settings,
                                            std::chrono::milliseconds timeout = CNetSocket::kConnectTimeout,
                                            const CWakeEvent* pStop = nullptr);

    // Takes over a connected socket (raw TCP until negotiated).
    explicit CNetStream(CNetSocket socket) : m_socket(std::move(socket)) {}

    bool Purge() override;
    bool SetRts(bool) override { return true; } // the device server drives its own line
    int Write(const uint8_t* pData, int nLen) override;
    int BytesWaiting() override;
    int Read(uint8_t* pData, int nMax) override;
    bool Drain() override { return true; } // the server sends at the line's pace, not this side
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override;
    void Close() override;
    bool CrossesNetwork() const override { return true; }

private:
    // Sets the line through the telnet COM-PORT option; kNone once the server acknowledged it.
    EOpenFailure Negotiate(const CSerialLineSettings& settings, std::chrono::milliseconds timeout,
                           const CWakeEvent* pStop);
    // Watches a raw connection for the server ending it at once (its port busy): kRefused then.
    EOpenFailure Settle(std::chrono::milliseconds wait, const CWakeEvent* pStop);
    // Moves what the socket holds into m_received (telnet commands answered and removed); false once
    // the connection has ended.
    bool Pump();

    CNetSocket m_socket;
    std::optional<CTelnetComPort> m_telnet;
    std::vector<uint8_t> m_received;
    bool m_bEnded = false;
};
