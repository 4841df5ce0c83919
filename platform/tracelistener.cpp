/*
 * Binds a Unix datagram socket at a path and turns each datagram into one trace line: a fixed
 * header, the text with its zero byte, then the sender's name. Open has to succeed before Receive
 * can give lines; Close removes the socket file again and forgets the senders. The sequence
 * numbers remembered per sender tell Receive how many lines went missing before the one in hand.
 */
#include "platform/tracelistener.h"

#include "platform/tracechannel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxMessage = 256 * 1024; // far above any trace line

bool MakeAddress(const std::string& strPath, sockaddr_un& addr) {
    // The array must also hold the terminating zero, so a path as long as sun_path itself is
    // refused instead of cut.
    if (strPath.empty() || strPath.size() >= sizeof addr.sun_path)
        return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

// A socket file at the path that nobody answers on any more.
bool IsStaleSocket(const sockaddr_un& addr) {
    int nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nFd < 0)
        return false;
    // Only a refused connection proves that no socket is bound there; a failure of another kind,
    // such as a missing permission, counts as live and keeps the file.
    bool bStale = connect(nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    close(nFd);
    return bStale;
}

} // namespace

CTraceListener::~CTraceListener() {
    Close();
}

bool CTraceListener::Open(const std::string& strPath) {
    Close();
    sockaddr_un addr{};
    if (!MakeAddress(strPath, addr))
        return false;
    struct stat st {};
    // lstat judges a symbolic link itself, not its target. A stale file has to go first, since
    // bind fails on a path that exists.
    if (lstat(strPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || !IsStaleSocket(addr))
            return false;
        unlink(strPath.c_str());
    }
    m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nFd < 0)
        return false;
    // The mask belongs to the whole process, so it is put back right after bind, whether that
    // succeeded or not.
    mode_t oldMask = umask(0077); // only this user may send
    bool bBound = bind(m_nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    umask(oldMask);
    if (!bBound) {
        close(m_nFd);
        m_nFd = -1;
        return false;
    }
    m_strPath = strPath;
    return true;
}

int CTraceListener::Receive(CTraceLine& line, int nTimeoutMs) {
    if (m_nFd < 0)
        return -1;
    pollfd pfd{m_nFd, POLLIN, 0};
    int nReady = poll(&pfd, 1, nTimeoutMs);
    if (nReady <= 0)
        return nReady;
    std::vector<char> buffer(kMaxMessage);
    // The socket can turn out empty although poll reported it ready; the call then returns at once
    // and Receive answers 0.
    ssize_t n = recv(m_nFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    CTraceHeader header{};
    if (static_cast<size_t>(n) < sizeof header)
        return 0; // not a trace message
    std::memcpy(&header, buffer.data(), sizeof header);
    line.nKind = header.nKind;
    const char* pText = buffer.data() + sizeof header;
    const size_t nPayload = static_cast<size_t>(n) - sizeof header;
    line.strGbk.assign(pText, strnlen(pText, nPayload));
    // For the payload "abc", zero, "prog" (8 bytes) the count is 4 and the program's name starts
    // at offset 4. Without a zero byte the minimum holds the count at the payload's size, so the
    // name comes out empty and nothing is read past the end.
    line.nByteCount = static_cast<int>(std::min(line.strGbk.size() + 1, nPayload));
    // The program's name follows the text's zero.
    const char* pProgram = pText + line.nByteCount;
    line.strProgram.assign(pProgram, strnlen(pProgram, nPayload - static_cast<size_t>(line.nByteCount)));
    line.nSender = header.nSender;
    line.nDroppedBefore = CountDropped(header);
    return 1;
}

// With 5 expected and 8 received the gap is 3 and 9 is expected next. The unsigned subtraction
// stays right when the counter wraps, and turns a number behind the expected one into a huge gap.
uint32_t CTraceListener::CountDropped(const CTraceHeader& header) {
    auto [it, bFirst] = m_nextSequence.try_emplace(header.nSender, header.nSequence);
    const uint32_t nGap = header.nSequence - it->second;
    it->second = header.nSequence + 1;
    // A number behind the expected one is a new program under a reused process id: no loss.
    return bFirst || nGap > UINT32_MAX / 2 ? 0 : nGap;
}

void CTraceListener::Close() {
    // The path is unlinked only when this object bound it, so a failed Open never removes another
    // viewer's socket.
    if (m_nFd < 0)
        return;
    close(m_nFd);
    m_nFd = -1;
    unlink(m_strPath.c_str());
    m_strPath.clear();
    m_nextSequence.clear();
}
