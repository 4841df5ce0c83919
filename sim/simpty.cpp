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
// Silence after which a partial request is given up (requests arrive in one piece on a pty).
constexpr auto kIdleGap = std::chrono::milliseconds(15);

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t nDone = 0;
    while (nDone < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        nDone += static_cast<size_t>(n);
    }
    return true;
}

int SpeedToBaud(speed_t speed) {
    static const std::pair<speed_t, int> kSpeeds[] = {{B4800, 4800},   {B9600, 9600},   {B19200, 19200},
                                                      {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto& [code, nBaud] : kSpeeds)
        if (code == speed)
            return nBaud;
    return -1;
}

} // namespace

CSimPtyServer::CSimPtyServer(CSimBus& bus, std::string strLink, bool bQuiet)
    : m_bus(bus), m_strLink(std::move(strLink)), m_bQuiet(bQuiet) {}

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
    m_framer.Flush();
}

bool CSimPtyServer::Serve(const std::atomic<bool>& bStop, std::atomic<bool>& bVanish, int nVanishMs) {
    auto lastByte = Clock::now();
    while (!bStop) {
        if (bVanish.exchange(false) && !Vanish(bStop, nVanishMs))
            return false;
        int nTimeoutMs = 100;
        if (!m_framer.IsEmpty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastByte + kIdleGap - Clock::now());
            nTimeoutMs = std::max(0, static_cast<int>(left.count()));
        }
        pollfd pfd{m_fdMaster, POLLIN, 0};
        const int nReady = poll(&pfd, 1, nTimeoutMs);
        if (nReady < 0 && errno != EINTR)
            return false;
        if (nReady > 0 && (pfd.revents & POLLIN)) {
            uint8_t buf[256];
            const ssize_t n = read(m_fdMaster, buf, sizeof(buf));
            if (n > 0) {
                lastByte = Clock::now();
                for (const auto& request : m_framer.Feed(buf, static_cast<size_t>(n)))
                    Dispatch(request);
            }
        } else if (nReady > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // hang-up without data: do not spin
        } else if (nReady == 0 && !m_framer.IsEmpty() && Clock::now() - lastByte >= kIdleGap) {
            const std::vector<uint8_t> rest = m_framer.Flush();
            if (!rest.empty())
                Dispatch(rest);
            else if (!m_bQuiet)
                std::fprintf(stderr, "dropped garbage\n");
        }
    }
    return true;
}

std::chrono::nanoseconds CSimPtyServer::CharTime(uint8_t byStation) const {
    std::optional<CSimLineSettings> line = m_bus.ActiveLine(byStation);
    if (!line && !m_bus.Stations().empty())
        line = m_bus.ActiveLine(m_bus.Stations().front());
    const CSimLineSettings settings = line.value_or(CSimLineSettings{});
    const int nBits = 1 + 8 + (settings.nParityCode != 0 ? 1 : 0) + (settings.nStopBits == 2 ? 2 : 1);
    const int nBaud = std::max(settings.BaudRate(), 1);
    return std::chrono::nanoseconds(1'000'000'000LL * nBits / nBaud);
}

void CSimPtyServer::Dispatch(const std::vector<uint8_t>& request) {
    auto received = Clock::now();
    Trace("rx", request);
    // The pty shows the host's speed and stop bits (not its parity) through the master side.
    termios tio{};
    if ((m_bCheckBaud || m_bCheckStopBits) && tcgetattr(m_fdMaster, &tio) == 0) {
        if (m_bCheckBaud)
            m_bus.SetHostBaud(SpeedToBaud(cfgetospeed(&tio)));
        if (m_bCheckStopBits)
            m_bus.SetHostStopBits((tio.c_cflag & CSTOPB) != 0 ? 2 : 1);
    }
    const auto charTime = m_bLineTime ? CharTime(request[0]) : std::chrono::nanoseconds::zero();
    if (m_bLineTime) // the pty delivered the request at once; a line takes its time, then the instrument reacts
        received += charTime * request.size() + std::chrono::milliseconds(m_nReactionMs);
    auto lineFree = received;
    for (const auto& chunk : m_bus.HandleRequest(request)) {
        const auto start = std::max(lineFree, received + std::chrono::milliseconds(chunk.nDelayMs));
        if (!m_bLineTime) {
            std::this_thread::sleep_until(start);
            Trace("tx", chunk.data);
            WriteAll(m_fdMaster, chunk.data);
            continue;
        }
        Trace("tx", chunk.data);
        lineFree = start;
        for (const uint8_t by : chunk.data) {
            lineFree += charTime;
            std::this_thread::sleep_until(lineFree);
            WriteAll(m_fdMaster, {by});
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

void CSimPtyServer::Trace(const char* pszWhat, const std::vector<uint8_t>& bytes) const {
    if (m_bQuiet)
        return;
    std::string strLine = pszWhat;
    char szByte[4];
    for (uint8_t by : bytes) {
        std::snprintf(szByte, sizeof(szByte), " %02X", by);
        strLine += szByte;
    }
    std::fprintf(stderr, "%s\n", strLine.c_str());
}
