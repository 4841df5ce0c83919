#include "sim/simtap.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CSimTap::CSimTap(std::string strLink, std::chrono::milliseconds chunk) : m_link(std::move(strLink)), m_chunk(chunk) {}

CSimTap::~CSimTap() {
    Stop();
}

bool CSimTap::Open(std::string& strError) {
    if (!m_link.Open(O_NONBLOCK, "tap pseudo-terminal", strError))
        return false;
    m_thread = std::thread([this] { Deliver(); });
    return true;
}

void CSimTap::Heard(const uint8_t* pData, size_t nLen) {
    if (nLen == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_pending.empty())
            m_tFirst = Clock::now();
        m_pending.insert(m_pending.end(), pData, pData + nLen);
    }
    m_wake.notify_one();
}

// Writes what was heard to the tap (a chunk at a time when chunking), and counts what the listener
// side writes back. Nobody listening: the bytes are dropped, as an adapter nobody opened drops them.
void CSimTap::Deliver() {
    std::vector<uint8_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Wake at least every 100 ms to look for bytes from the listener.
            m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_bQuit || !m_pending.empty(); });
            if (m_bQuit)
                return;
            if (!m_pending.empty() && m_chunk.count() > 0)
                m_wake.wait_until(lock, m_tFirst + m_chunk, [this] { return m_bQuit; });
            chunk.swap(m_pending);
            m_pending.clear();
        }
        if (!chunk.empty() && write(m_link.Master(), chunk.data(), chunk.size()) < 0 && errno != EAGAIN && errno != EIO)
            return;
        chunk.clear();
        uint8_t buf[256];
        for (ssize_t n; (n = read(m_link.Master(), buf, sizeof buf)) > 0;)
            m_nFromListener += n;
    }
}

void CSimTap::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    m_link.Close();
}
