#include "platform/netsocket.h"

#include "platform/openfailure.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

struct CAddrInfoFree {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

void NoteNetFailure(const CLineUrl& url, EOpenFailure eKind, int nErrno) {
    COpenFailure failure;
    failure.eKind = eKind;
    failure.nErrno = nErrno;
    failure.strPath = LineUrlText(url);
    NoteOpenFailure(std::move(failure));
}

int PollMs(Steady::time_point tUntil) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(tUntil - Steady::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// One address: a non-blocking connect watched by poll. Returns the descriptor, or -1 with errno set.
int ConnectOne(const addrinfo& ai, Steady::time_point tUntil) {
    const int nFd = socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (nFd < 0)
        return -1;
    int nError = 0;
    if (connect(nFd, ai.ai_addr, ai.ai_addrlen) != 0) {
        nError = errno;
        if (nError == EINPROGRESS) {
            pollfd pfd{nFd, POLLOUT, 0};
            int nReady = 0;
            do
                nReady = poll(&pfd, 1, PollMs(tUntil));
            while (nReady < 0 && errno == EINTR);
            socklen_t nLen = sizeof nError;
            if (nReady == 0)
                nError = ETIMEDOUT;
            else if (nReady < 0 || getsockopt(nFd, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0)
                nError = errno;
        }
    }
    if (nError != 0) {
        close(nFd);
        errno = nError;
        return -1;
    }
    // Requests are small and each waits for its reply: send them at once.
    const int nOne = 1;
    setsockopt(nFd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
    return nFd;
}

} // namespace

CNetSocket::~CNetSocket() {
    Close();
}

CNetSocket::CNetSocket(CNetSocket&& other) noexcept : m_nFd(other.m_nFd) {
    other.m_nFd = -1;
}

CNetSocket& CNetSocket::operator=(CNetSocket&& other) noexcept {
    if (this != &other) {
        Close();
        m_nFd = other.m_nFd;
        other.m_nFd = -1;
    }
    return *this;
}

CNetSocket CNetSocket::Connect(const CLineUrl& url, std::chrono::milliseconds timeout) {
    const Steady::time_point tUntil = Steady::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    const int nLookup = getaddrinfo(url.strHost.c_str(), std::to_string(url.nPort).c_str(), &hints, &pList);
    const std::unique_ptr<addrinfo, CAddrInfoFree> list(pList);
    if (nLookup != 0) {
        const bool bUnknown = nLookup == EAI_NONAME || nLookup == EAI_NODATA || nLookup == EAI_FAIL;
        NoteNetFailure(url, bUnknown ? EOpenFailure::kNoHost : EOpenFailure::kOther, nLookup == EAI_SYSTEM ? errno : 0);
        return {};
    }
    int nErrno = ETIMEDOUT;
    for (const addrinfo* pAi = list.get(); pAi != nullptr; pAi = pAi->ai_next) {
        const int nFd = ConnectOne(*pAi, tUntil);
        if (nFd >= 0)
            return CNetSocket(nFd);
        nErrno = errno;
        if (Steady::now() >= tUntil)
            break;
    }
    NoteNetFailure(url, OpenFailureOfErrno(nErrno), nErrno);
    return {};
}

bool CNetSocket::SendAll(const uint8_t* pData, int nLen) {
    int nDone = 0;
    while (m_nFd >= 0 && nDone < nLen) {
        const ssize_t n = send(m_nFd, pData + nDone, static_cast<size_t>(nLen - nDone), MSG_NOSIGNAL);
        if (n > 0) {
            nDone += static_cast<int>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pfd{m_nFd, POLLOUT, 0};
            if (poll(&pfd, 1, 1000) <= 0) // a peer that takes nothing for a second is gone
                return false;
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return m_nFd >= 0;
}

int CNetSocket::Receive(uint8_t* pData, int nMax) {
    if (m_nFd < 0)
        return -1;
    for (;;) {
        const ssize_t n = recv(m_nFd, pData, static_cast<size_t>(nMax), MSG_DONTWAIT);
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return -1; // the peer closed the connection
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

bool CNetSocket::WaitReadable(CClock::Duration timeout, const CWakeEvent* pWake) const {
    if (m_nFd < 0)
        return false;
    const auto llNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    const timespec ts{static_cast<time_t>(std::max<long long>(llNanos, 0) / 1'000'000'000),
                      static_cast<long>(std::max<long long>(llNanos, 0) % 1'000'000'000)};
    pollfd pfds[2] = {{m_nFd, POLLIN, 0}, {pWake ? pWake->Fd() : -1, POLLIN, 0}};
    if (ppoll(pfds, 2, &ts, nullptr) <= 0)
        return false;
    return (pfds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void CNetSocket::Close() {
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
}
