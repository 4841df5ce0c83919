#include "sim/simpty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CSimPtyServer::CSimPtyServer(CSimBus& bus, std::string strLink, bool bQuiet)
    : m_responder(bus, bQuiet), m_strLink(std::move(strLink)), m_bQuiet(bQuiet) {}

CSimPtyServer::~CSimPtyServer() {
    Close();
}

bool CSimPtyServer::Open(std::string& strError) {
    struct stat st {};
    if (lstat(m_strLink.c_str(), &st) == 0) {
        // Replace our own stale link, never a real file.
        if (!S_ISLNK(st.st_mode)) {
            strError = m_strLink + " exists and is not a symbolic link";
            return false;
        }
        unlink(m_strLink.c_str());
    }
    m_fdMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fdMaster < 0 || grantpt(m_fdMaster) != 0 || unlockpt(m_fdMaster) != 0) {
        strError = std::string("pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    m_strSlave = ptsname(m_fdMaster);
    m_fdSlave = open(m_strSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (m_fdSlave < 0 || tcgetattr(m_fdMaster, &tio) != 0) {
        strError = m_strSlave + ": " + std::strerror(errno);
        Close();
        return false;
    }
    cfmakeraw(&tio);
    tcsetattr(m_fdMaster, TCSANOW, &tio);
    if (symlink(m_strSlave.c_str(), m_strLink.c_str()) != 0) {
        strError = m_strLink + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void CSimPtyServer::Close() {
    if (!m_strSlave.empty()) {
        char szTarget[256] = {};
        const ssize_t n = readlink(m_strLink.c_str(), szTarget, sizeof(szTarget) - 1);
        if (n > 0 && m_strSlave == std::string(szTarget, static_cast<size_t>(n)))
            unlink(m_strLink.c_str());
    }
    for (int* pFd : {&m_fdSlave, &m_fdMaster}) {
        if (*pFd >= 0)
            close(*pFd);
        *pFd = -1;
    }
    m_strSlave.clear();
    m_responder.Reset();
}

bool CSimPtyServer::Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bVanish, int nVanishMs) {
    for (;;) {
        switch (m_responder.Serve(m_fdMaster, bStop, bVanish)) {
        case CSimResponder::EEnd::kStopped:
            return true;
        case CSimResponder::EEnd::kVanish:
            bVanish = false;
            if (!Vanish(bStop, nVanishMs))
                return false;
            break;
        case CSimResponder::EEnd::kClosed:
        case CSimResponder::EEnd::kFailed:
            return false;
        }
    }
}

bool CSimPtyServer::Vanish(const std::atomic<bool>& bStop, int nVanishMs) {
    if (!m_bQuiet)
        std::fprintf(stderr, "line gone for %d ms\n", nVanishMs);
    Close();
    const auto back = Clock::now() + std::chrono::milliseconds(nVanishMs);
    while (!bStop && Clock::now() < back)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string strError;
    if (!Open(strError)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return false;
    }
    if (!m_bQuiet)
        std::fprintf(stderr, "line back at %s\n", m_strSlave.c_str());
    return true;
}
