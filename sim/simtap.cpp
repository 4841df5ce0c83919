#include "sim/simtap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CSimTap::CSimTap(std::string strLink, std::chrono::milliseconds chunk)
    : m_strLink(std::move(strLink)), m_chunk(chunk) {}

CSimTap::~CSimTap() {
    Stop();
}

bool CSimTap::Open(std::string& strError) {
    struct stat st {};
    if (lstat(m_strLink.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            strError = m_strLink + " exists and is not a symbolic link";
            return false;
        }
        unlink(m_strLink.c_str());
    }
    m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_fdMaster < 0 || grantpt(m_fdMaster) != 0 || unlockpt(m_fdMaster) != 0) {
        strError = std::string("tap pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    m_strSlave = ptsname(m_fdMaster);
    termios tio{};
    if (tcgetattr(m_fdMaster, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(m_fdMaster, TCSANOW, &tio);
    }
    if (symlink(m_strSlave.c_str(), m_strLink.c_str()) != 0) {
        strError = m_strLink + ": " + std::strerror(errno);
        return false;
    }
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
        if (!chunk.empty() && write(m_fdMaster, chunk.data(), chunk.size()) < 0 && errno != EAGAIN && errno != EIO)
            return;
        chunk.clear();
        uint8_t buf[256];
        for (ssize_t n; (n = read(m_fdMaster, buf, sizeof buf)) > 0;)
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
    if (!m_strSlave.empty()) {
        char szTarget[256] = {};
        const ssize_t n = readlink(m_strLink.c_str(), szTarget, sizeof(szTarget) - 1);
        if (n > 0 && m_strSlave == std::string(szTarget, static_cast<size_t>(n)))
            unlink(m_strLink.c_str());
    }
    if (m_fdMaster >= 0)
        close(m_fdMaster);
    m_fdMaster = -1;
}
