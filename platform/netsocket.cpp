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
#include <thread>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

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

// Waits until nFd has one of nEvents, the time is up or pStop is raised: poll's count (0 when the
// time ran out or the stop came).
int PollUntil(int nFd, short nEvents, Steady::time_point tUntil, const CWakeEvent* pStop) {
    pollfd pfds[2] = {{nFd, nEvents, 0}, {pStop ? pStop->Fd() : -1, POLLIN, 0}};
    for (;;) {
        if (pStop && pStop->IsSet())
            return 0;
        const int nReady = poll(pfds, 2, PollMs(tUntil));
        if (nReady < 0 && errno == EINTR)
            continue;
        return nReady <= 0 ? nReady : pfds[0].revents != 0 ? 1 : 0;
    }
}

// A name lookup on a thread of its own, so that the caller can stop waiting for it: the resolver
// itself cannot be interrupted. The thread frees what it found when nobody waits any more.
struct CLookup {
    CWakeEvent done;
    addrinfo* pList = nullptr;
    int nResult = EAI_AGAIN;
    ~CLookup() {
        if (pList)
            freeaddrinfo(pList);
    }
};

// The addresses of url's host: at once for a numeric address, else within tUntil and while pStop is
// not raised. nResult as getaddrinfo's, EAI_AGAIN when the time ran out or the stop came.
std::shared_ptr<CLookup> LookUp(const CLineUrl& url, Steady::time_point tUntil, const CWakeEvent* pStop) {
    auto lookup = std::make_shared<CLookup>();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    const std::string strPort = std::to_string(url.nPort);
    lookup->nResult = getaddrinfo(url.strHost.c_str(), strPort.c_str(), &hints, &lookup->pList);
    if (lookup->nResult != EAI_NONAME)
        return lookup;
    hints.ai_flags = 0;
    std::thread([lookup, strHost = url.strHost, strPort, hints] {
        addrinfo* pList = nullptr;
        const int nResult = getaddrinfo(strHost.c_str(), strPort.c_str(), &hints, &pList);
        lookup->pList = pList;
        lookup->nResult = nResult;
        lookup->done.Set();
    }).detach();
    PollUntil(lookup->done.Fd(), POLLIN, tUntil, pStop);
    if (lookup->done.IsSet())
        return lookup;
    auto unfinished = std::make_shared<CLookup>(); // the thread keeps the other one until it ends
    return unfinished;
}

// One address: a non-blocking connect watched by poll. Returns the descriptor, or -1 with errno set
// (ECANCELED when the stop came).
int ConnectOne(const addrinfo& ai, Steady::time_point tUntil, const CWakeEvent* pStop) {
    const int nFd = socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (nFd < 0)
        return -1;
    int nError = 0;
    if (connect(nFd, ai.ai_addr, ai.ai_addrlen) != 0) {
        nError = errno;
        if (nError == EINPROGRESS) {
            const int nReady = PollUntil(nFd, POLLOUT, tUntil, pStop);
            socklen_t nLen = sizeof nError;
            if (nReady == 0)
                nError = pStop && pStop->IsSet() ? ECANCELED : ETIMEDOUT;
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

CNetSocket CNetSocket::Connect(const CLineUrl& url, std::chrono::milliseconds timeout, const CWakeEvent* pStop) {
    const Steady::time_point tUntil = Steady::now() + timeout;
    const std::shared_ptr<CLookup> lookup = LookUp(url, tUntil, pStop);
    if (const int nLookup = lookup->nResult; nLookup != 0) {
        const bool bUnknown = nLookup == EAI_NONAME || nLookup == EAI_NODATA || nLookup == EAI_FAIL;
        const bool bLate = nLookup == EAI_AGAIN;
        NoteNetFailure(url,
                       bUnknown ? EOpenFailure::kNoHost
                       : bLate  ? EOpenFailure::kTimedOut
                                : EOpenFailure::kOther,
                       nLookup == EAI_SYSTEM ? errno
                       : bLate               ? ETIMEDOUT
                                             : 0);
        return {};
    }
    int nErrno = ETIMEDOUT;
    for (const addrinfo* pAi = lookup->pList; pAi != nullptr; pAi = pAi->ai_next) {
        const int nFd = ConnectOne(*pAi, tUntil, pStop);
        if (nFd >= 0)
            return CNetSocket(nFd);
        nErrno = errno;
        if (Steady::now() >= tUntil || (pStop && pStop->IsSet()))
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
