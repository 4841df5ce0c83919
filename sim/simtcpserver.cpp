/*
 * Takes TCP connections on one listening socket and passes each accepted descriptor to the
 * responder, which talks to the client until it leaves, is dropped or serving stops. Listen has to
 * succeed before Serve, which loops over Accept, the responder's exchange and the close of the
 * connection. Both loops test bStop, so another thread can end them.
 */
#include "sim/simtcpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CSimTcpServer::~CSimTcpServer() {
    // A Listen that failed after creating its socket leaves the descriptor open, and it is closed
    // here.
    if (m_nListenFd >= 0)
        close(m_nListenFd);
}

bool CSimTcpServer::Listen(const std::string& strAddress, std::string& strError) {
    const size_t nColon = strAddress.rfind(':');
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    char* pEnd = nullptr;
    const long nPort = nColon == std::string::npos ? -1 : std::strtol(strAddress.c_str() + nColon + 1, &pEnd, 10);
    if (nColon == std::string::npos || *pEnd != '\0' || nPort < 0 || nPort > 65535 ||
        inet_pton(AF_INET, strAddress.substr(0, nColon).c_str(), &addr.sin_addr) != 1) {
        strError = strAddress + ": not IPv4-ADDRESS:PORT";
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    m_nListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int nOne = 1;
    socklen_t nLen = sizeof addr;
    // getsockname overwrites addr with the bound address, so a requested port 0 becomes the real
    // port stored below.
    if (m_nListenFd < 0 || setsockopt(m_nListenFd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne) != 0 ||
        bind(m_nListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_nListenFd, 1) != 0 ||
        getsockname(m_nListenFd, reinterpret_cast<sockaddr*>(&addr), &nLen) != 0) {
        strError = strAddress + ": " + std::strerror(errno);
        return false;
    }
    m_nPort = ntohs(addr.sin_port);
    return true;
}

int CSimTcpServer::Accept(const std::atomic<bool>& bStop) {
    while (!bStop) {
        pollfd pfd{m_nListenFd, POLLIN, 0};
        // The 100 ms timeout bounds how long a set bStop goes unnoticed while no client comes.
        const int nReady = poll(&pfd, 1, 100);
        if (nReady < 0 && errno != EINTR)
            return -1;
        if (nReady <= 0)
            continue;
        const int nFd = accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (nFd >= 0) {
            const int nOne = 1;
            // Sends short replies at once instead of holding them back to be merged.
            setsockopt(nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
            return nFd;
        }
        // A client that gave up before being accepted is no reason to end; the wait goes on.
        if (errno != EINTR && errno != ECONNABORTED)
            return -1;
    }
    return -1;
}

bool CSimTcpServer::Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bDrop) {
    while (!bStop) {
        const int nFd = Accept(bStop);
        // True if the stop ended the wait, false if accepting failed.
        if (nFd < 0)
            return bStop;
        bDrop = false; // a drop asked for while nobody was connected has nothing to drop
        if (!m_bQuiet)
            std::fprintf(stderr, "client connected\n");
        const CSimResponder::EEnd eEnd = m_responder.Serve(nFd, bStop, bDrop);
        close(nFd);
        m_responder.Reset();
        if (!m_bQuiet)
            std::fprintf(stderr, eEnd == CSimResponder::EEnd::kVanish ? "client dropped\n" : "client left\n");
        bDrop = false;
    }
    return true;
}
