/*
 * Runs the responder over a pseudo-terminal and rebuilds that terminal whenever an outage is asked
 * for. Serve blocks in the responder and acts on the reason it returned; for an outage, Vanish
 * closes the line, waits and reopens it before serving resumes. Open must have succeeded before
 * Serve, because it creates the master descriptor the responder works on.
 */
#include "sim/simpty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CSimPtyServer::CSimPtyServer(CSimBus& bus, std::string strLink, bool bQuiet)
    : m_responder(bus, bQuiet), m_link(std::move(strLink)), m_bQuiet(bQuiet) {}

CSimPtyServer::~CSimPtyServer() {
    Close();
}

bool CSimPtyServer::Open(std::string& strError) {
    if (!m_link.Open(0, "pseudo-terminal", strError))
        return false;
    // The slave name is known only once the link is open, so this comes second.
    m_fdSlave = open(m_link.SlaveName().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_fdSlave < 0) {
        strError = m_link.SlaveName() + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void CSimPtyServer::Close() {
    if (m_fdSlave >= 0)
        close(m_fdSlave);
    m_fdSlave = -1;
    m_link.Close();
    m_responder.Reset();
}

bool CSimPtyServer::Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bVanish, int nVanishMs) {
    for (;;) {
        switch (m_responder.Serve(m_link.Master(), bStop, bVanish)) {
        case CSimResponder::EEnd::kStopped:
            return true;
        case CSimResponder::EEnd::kVanish:
            // Cleared before the outage, so that a request made while the line is away stays set
            // and causes another one.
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
    // The short sleeps let bStop cut a long outage short; the line is still reopened, and Serve
    // then ends as stopped.
    while (!bStop && Clock::now() < back)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string strError;
    if (!Open(strError)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return false;
    }
    if (!m_bQuiet)
        std::fprintf(stderr, "line back at %s\n", m_link.SlaveName().c_str());
    return true;
}
