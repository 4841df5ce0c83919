#pragma once
// An in-memory serial line for tests. Every Write hands the request to a responder (the instrument
// simulator), which answers with timed chunks; a chunk becomes readable once its delay, counted from
// the write, has passed on the port's clock (a manual clock in tests that must not sleep). Purge
// discards what has not been read.

#include "platform/serialstream.h"

#include <functional>
#include <mutex>
#include <vector>

struct CMemoryChunk {
    int nDelayMs = 0;
    std::vector<uint8_t> data;
};

class CMemoryPort : public CSerialStream {
public:
    using Responder = std::function<std::vector<CMemoryChunk>(const std::vector<uint8_t>& request)>;

    explicit CMemoryPort(Responder responder, CClock& clock = SteadyClock());

    bool Purge() override;
    bool SetRts(bool bOn) override;
    int Write(const uint8_t* pData, int nLen) override;
    int BytesWaiting() override;
    int Read(uint8_t* pData, int nMax) override;
    bool Drain() override;
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override;
    void Close() override;

    // Simulates a device that vanished: every operation fails until it is back.
    void SetGone(bool bGone);
    bool IsRtsOn() const;
    bool IsClosed() const;

private:
    struct Pending {
        CClock::TimePoint due;
        std::vector<uint8_t> data;
    };
    void ReleaseDue();

    Responder m_responder;
    CClock& m_clock;
    mutable std::mutex m_mutex;
    std::vector<Pending> m_pending;
    std::vector<uint8_t> m_readable;
    bool m_bRts = false;
    bool m_bGone = false;
    bool m_bClosed = false;
};
