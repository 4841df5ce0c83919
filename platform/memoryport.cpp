/*
 * Plays a serial line in memory. Write passes the request to the responder and queues its chunks
 * with due times; the reading calls first run ReleaseDue, which moves due chunks into the readable
 * bytes. One mutex guards both queues and the flags. SetGone leaves the queues alone, so bytes
 * held then can still be read once the line is back.
 */
#include "platform/memoryport.h"

#include <algorithm>
#include <cstring>

CMemoryPort::CMemoryPort(Responder responder, CClock& clock) : m_responder(std::move(responder)), m_clock(clock) {}

bool CMemoryPort::Purge() {
    std::lock_guard lock(m_mutex);
    if (m_bGone)
        return false;
    // Replies not yet due go as well, so a late answer to an earlier request cannot turn up after
    // the purge.
    m_pending.clear();
    m_readable.clear();
    return true;
}

bool CMemoryPort::SetRts(bool bOn) {
    std::lock_guard lock(m_mutex);
    if (m_bGone)
        return false;
    m_bRts = bOn;
    return true;
}

int CMemoryPort::Write(const uint8_t* pData, int nLen) {
    std::vector<uint8_t> request(pData, pData + nLen);
    {
        std::lock_guard lock(m_mutex);
        if (m_bGone)
            return -1;
    }
    // The responder runs outside the lock: it may take its time like a real instrument.
    std::vector<CMemoryChunk> reply = m_responder ? m_responder(request) : std::vector<CMemoryChunk>{};
    std::lock_guard lock(m_mutex);
    // Taken after the responder returns, so its own running time comes on top of each chunk's
    // delay.
    const auto now = m_clock.Now();
    for (auto& chunk : reply)
        m_pending.push_back({now + std::chrono::milliseconds(chunk.nDelayMs), std::move(chunk.data)});
    return nLen;
}

// The caller must already hold m_mutex.
void CMemoryPort::ReleaseDue() {
    const auto now = m_clock.Now();
    // Stable, so chunks due at the same moment keep the order they were queued in. With chunks due
    // at 30, 10 and 20 and the clock at 20, those for 10 and 20 are released and 30 stays.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
    auto it = m_pending.begin();
    for (; it != m_pending.end() && it->due <= now; ++it)
        m_readable.insert(m_readable.end(), it->data.begin(), it->data.end());
    m_pending.erase(m_pending.begin(), it);
}

int CMemoryPort::BytesWaiting() {
    std::lock_guard lock(m_mutex);
    if (m_bGone)
        return -1;
    ReleaseDue();
    return static_cast<int>(m_readable.size());
}

int CMemoryPort::Read(uint8_t* pData, int nMax) {
    std::lock_guard lock(m_mutex);
    if (m_bGone)
        return -1;
    ReleaseDue();
    // A negative nMax makes n negative; the test below then copies nothing and the result is 0.
    const int n = std::min<int>(nMax, static_cast<int>(m_readable.size()));
    if (n > 0) {
        std::memcpy(pData, m_readable.data(), n);
        m_readable.erase(m_readable.begin(), m_readable.begin() + n);
    }
    return std::max(n, 0);
}

bool CMemoryPort::Drain() {
    std::lock_guard lock(m_mutex);
    return !m_bGone;
}

// Sleeps on the clock until the next chunk is due or the time is up, whichever comes first.
int CMemoryPort::WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) {
    CClock::TimePoint tUntil = m_clock.Now() + timeout;
    {
        std::lock_guard lock(m_mutex);
        if (m_bGone)
            return -1;
        ReleaseDue();
        if (!m_readable.empty())
            return static_cast<int>(m_readable.size());
        for (const Pending& pending : m_pending)
            tUntil = std::min(tUntil, pending.due);
    }
    // The lock is free during the sleep, so other threads can write, purge or set the line gone.
    // BytesWaiting then looks afresh: -1 if the line has gone, 0 if nothing came.
    m_clock.SleepUntil(tUntil, wake);
    return BytesWaiting();
}

void CMemoryPort::Close() {
    std::lock_guard lock(m_mutex);
    // Only recorded for IsClosed; reads and writes do not look at it.
    m_bClosed = true;
}

void CMemoryPort::SetGone(bool bGone) {
    std::lock_guard lock(m_mutex);
    m_bGone = bGone;
}

bool CMemoryPort::IsRtsOn() const {
    std::lock_guard lock(m_mutex);
    return m_bRts;
}

bool CMemoryPort::IsClosed() const {
    std::lock_guard lock(m_mutex);
    return m_bClosed;
}
