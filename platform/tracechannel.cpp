#include "platform/tracechannel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStallWaitMs = 20; // longest a send waits for a viewer that has stopped reading

// A folder only this user can enter: not a link, owned by us, closed to group and others.
bool IsPrivateFolder(const std::string& strFolder) {
    struct stat st {};
    return lstat(strFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The sender's connection to the viewer, shared by every thread.
class CTraceSender {
public:
    bool Send(int nKind, std::string_view text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nFd < 0 && !Connect())
            return false;
        const CTraceHeader header{nKind, static_cast<uint32_t>(getpid()), m_nSequence++};
        const std::string_view program = program_invocation_short_name;
        m_message.resize(sizeof header + text.size() + 1 + program.size() + 1);
        char* pAt = m_message.data();
        std::memcpy(pAt, &header, sizeof header);
        pAt += sizeof header;
        std::memcpy(pAt, text.data(), text.size());
        pAt += text.size();
        *pAt++ = 0;
        std::memcpy(pAt, program.data(), program.size());
        m_message.back() = 0;
        int nResult = SendMessage();
        if (nResult == 0 && Connect()) // the viewer we knew is gone; a new one may be there
            nResult = SendMessage();
        return nResult > 0;
    }

    // The connection alone does not tell: a viewer that quit leaves it open but removes its socket.
    bool Listening() {
        std::lock_guard<std::mutex> lock(m_mutex);
        struct stat st {};
        if (m_nFd >= 0 && stat(m_strPath.c_str(), &st) == 0 && SameFile(st, m_peerSocket) &&
            m_strPath == TraceChannelPath(false))
            return true;
        return Connect();
    }

private:
    // 1 sent, -1 dropped (viewer busy or the line too long), 0 the viewer is gone.
    int SendMessage() {
        for (bool bWaited = false;; bWaited = true) {
            if (send(m_nFd, m_message.data(), m_message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
                m_bStalled = false;
                return 1;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                if (errno == EMSGSIZE || errno == ENOBUFS)
                    return -1;
                Disconnect();
                return 0;
            }
            // The viewer's queue is full. Wait once for room; while it stays stalled, drop lines at once.
            if (bWaited || m_bStalled) {
                m_bStalled = true;
                return -1;
            }
            pollfd pfd{m_nFd, POLLOUT, 0};
            poll(&pfd, 1, kStallWaitMs);
        }
    }

    bool Connect() {
        Disconnect();
        std::string strPath = TraceChannelPath(false);
        struct stat st {};
        if (strPath.empty() || stat(strPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
            return false;
        // A socket left behind by a viewer that died is refused once, then skipped until it changes.
        if (SameFile(st, m_deadSocket))
            return false;
        sockaddr_un addr{};
        if (strPath.size() >= sizeof addr.sun_path)
            return false;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
        m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_nFd < 0)
            return false;
        if (connect(m_nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            if (errno == ECONNREFUSED)
                m_deadSocket = st;
            Disconnect();
            return false;
        }
        m_bStalled = false;
        m_strPath = strPath;
        m_peerSocket = st;
        return true;
    }

    void Disconnect() {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
    }

    std::mutex m_mutex;
    int m_nFd = -1;
    bool m_bStalled = false;
    uint32_t m_nSequence = 0;
    std::string m_strPath;       // the socket connected to
    struct stat m_peerSocket {}; // and its identity
    struct stat m_deadSocket {}; // a socket file nobody answered on
    std::vector<char> m_message;
};

CTraceSender& Sender() {
    static CTraceSender sender;
    return sender;
}

} // namespace

std::string TraceChannelPath(bool bCreateFolder) {
    if (const char* szPath = std::getenv("QUORVEL_TRACE_SOCKET"); szPath && *szPath)
        return szPath;
    if (const char* szRuntime = std::getenv("XDG_RUNTIME_DIR"); szRuntime && *szRuntime && IsPrivateFolder(szRuntime))
        return std::string(szRuntime) + "/quorvel-trace.sock";
    std::string strFolder = "/tmp/quorvel-" + std::to_string(getuid());
    if (bCreateFolder)
        mkdir(strFolder.c_str(), 0700);
    if (!IsPrivateFolder(strFolder))
        return {};
    return strFolder + "/trace.sock";
}

bool TraceChannelSend(int nKind, std::string_view gbkText) {
    return Sender().Send(nKind, gbkText);
}

bool TraceChannelListening() {
    return Sender().Listening();
}
