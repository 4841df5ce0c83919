#pragma once
// One TCP connection to a network line, non-blocking underneath: connecting waits at most a given
// time, sending waits until everything is out, receiving never waits.

#include "platform/clock.h"
#include "platform/lineurl.h"

#include <chrono>
#include <cstdint>

class CNetSocket {
public:
    // How long a connection may take before the host counts as not answering.
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};

    CNetSocket() = default;
    ~CNetSocket();
    CNetSocket(CNetSocket&& other) noexcept;
    CNetSocket& operator=(CNetSocket&& other) noexcept;
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Connects to the URL's host and port (every address the name resolves to, in turn). The name
    // lookup and each connection watch pStop and the time-out: either ends them at once. On failure
    // the socket stays closed and the reason is noted as the calling thread's open failure.
    static CNetSocket Connect(const CLineUrl& url, std::chrono::milliseconds timeout = kConnectTimeout,
                              const CWakeEvent* pStop = nullptr);

    bool IsOpen() const { return m_nFd >= 0; }
    // Sends all bytes; false when the connection failed.
    bool SendAll(const uint8_t* pData, int nLen);
    // Takes up to nMax received bytes without waiting: the count (0 when none are there), or -1 when
    // the peer closed the connection or it failed.
    int Receive(uint8_t* pData, int nMax);
    // Waits up to timeout until bytes (or the end of the connection) can be received or wake is raised.
    // True when the socket is readable.
    bool WaitReadable(CClock::Duration timeout, const CWakeEvent* pWake) const;
    void Close();

private:
    explicit CNetSocket(int nFd) : m_nFd(nFd) {}

    int m_nFd = -1;
};
