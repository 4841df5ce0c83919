#pragma once
// A listen-only adapter on the simulated pair: a second pseudo-terminal, reached through its own
// symbolic link, that receives every byte of the bus in both directions, in order and when it passed.
// With a chunk time it delivers them the way a USB adapter's latency timer does: what arrived within
// the chunk time after a chunk's first byte comes in one piece.

#include "sim/simptylink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSimTap {
public:
    CSimTap(std::string strLink, std::chrono::milliseconds chunk);
    ~CSimTap();
    CSimTap(const CSimTap&) = delete;
    CSimTap& operator=(const CSimTap&) = delete;

    // Creates the pseudo-terminal, links it and starts delivering; false with a reason on failure.
    bool Open(std::string& strError);
    // Bytes that passed on the bus now (thread-safe; never blocks on the listener).
    void Heard(const uint8_t* pData, size_t nLen);
    // Bytes the listener wrote into the tap (a listen-only port writes none).
    long long BytesFromListener() const { return m_nFromListener; }
    const std::string& SlaveName() const { return m_link.SlaveName(); }

private:
    void Deliver();
    void Stop();

    CSimPtyLink m_link;
    std::chrono::milliseconds m_chunk;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<uint8_t> m_pending;
    std::chrono::steady_clock::time_point m_tFirst; // arrival of the first pending byte
    bool m_bQuit = false;
    std::atomic<long long> m_nFromListener{0};
    std::thread m_thread;
};
