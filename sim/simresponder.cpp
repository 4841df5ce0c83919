/*
 * Turns bytes read from a descriptor into requests, hands them to the bus and writes the reply
 * chunks back at their due times. Serve polls, feeds the framer and calls Dispatch for each
 * request; Dispatch blocks until the reply is out, so the stop and vanish flags wait that long. A
 * partial request in the framer outlives a Serve call until Reset drops it.
 */
#include "sim/simresponder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// Silence after which a partial request is given up (requests arrive in one piece on a pty).
constexpr auto kIdleGap = std::chrono::milliseconds(15);

// write may take only part of the data, so the rest is offered again from nDone; an interrupted
// call is repeated.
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

CSimResponder::EEnd CSimResponder::Serve(int nFd, const std::atomic<bool>& bStop, const std::atomic<bool>& bVanish) {
    auto lastByte = Clock::now();
    while (!bStop) {
        if (bVanish)
            return EEnd::kVanish;
        // With no partial request pending, this only bounds how late the two flags are noticed.
        int nTimeoutMs = 100;
        if (!m_framer.IsEmpty()) {
            // Rounded up, because rounding down would turn the last fraction of a millisecond into
            // a zero timeout and make the loop spin. A byte read 4.3 ms ago leaves 10.7 ms, so
            // poll waits 11.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastByte + kIdleGap - Clock::now());
            nTimeoutMs = std::max(0, static_cast<int>(left.count()));
        }
        pollfd pfd{nFd, POLLIN, 0};
        const int nReady = poll(&pfd, 1, nTimeoutMs);
        if (nReady < 0 && errno != EINTR)
            return EEnd::kFailed;
        if (nReady > 0 && (pfd.revents & POLLIN)) {
            uint8_t buf[256];
            const ssize_t n = read(nFd, buf, sizeof(buf));
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return EEnd::kClosed; // a TCP client left
            if (n > 0) {
                lastByte = Clock::now();
                // The tap hears the request before Dispatch writes the reply, which keeps its
                // bytes in bus order.
                if (m_pTap)
                    m_pTap->Heard(buf, static_cast<size_t>(n));
                for (const auto& request : m_framer.Feed(buf, static_cast<size_t>(n)))
                    Dispatch(nFd, request);
            }
        } else if (nReady > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // hang-up without data: do not spin
        } else if (nReady == 0 && !m_framer.IsEmpty() && Clock::now() - lastByte >= kIdleGap) {
            const std::vector<uint8_t> rest = m_framer.Flush();
            if (!rest.empty())
                Dispatch(nFd, rest);
            else if (!m_bQuiet)
                std::fprintf(stderr, "dropped garbage\n");
        }
    }
    return EEnd::kStopped;
}

std::chrono::nanoseconds CSimResponder::CharTime(uint8_t byStation) const {
    std::optional<CSimLineSettings> line = m_bus.ActiveLine(byStation);
    // A station without settings of its own borrows those of the first listed one; an empty bus
    // gets the defaults.
    if (!line && !m_bus.Stations().empty())
        line = m_bus.ActiveLine(m_bus.Stations().front());
    const CSimLineSettings settings = line.value_or(CSimLineSettings{});
    // One start and eight data bits, then parity and stop bits. With parity and one stop bit that
    // is 11 bits, or 1145833 ns at 9600 baud.
    const int nBits = 1 + 8 + (settings.nParityCode != 0 ? 1 : 0) + (settings.nStopBits == 2 ? 2 : 1);
    const int nBaud = std::max(settings.BaudRate(), 1);
    return std::chrono::nanoseconds(1'000'000'000LL * nBits / nBaud);
}

void CSimResponder::Dispatch(int nFd, const std::vector<uint8_t>& request) {
    // Taken before the trace and the terminal query, so their time counts towards the reply delay
    // instead of adding to it.
    auto received = Clock::now();
    Trace("rx", request);
    // A pty shows the host's speed and stop bits (not its parity) through the master side.
    termios tio{};
    if ((m_bCheckBaud || m_bCheckStopBits) && tcgetattr(nFd, &tio) == 0) {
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
        // Delays count from receipt, not from the previous chunk, but chunks never overlap. If the
        // line is busy until 30 ms after receipt, a chunk due at 20 ms starts at 30, and one due
        // at 50 starts at 50.
        const auto start = std::max(lineFree, received + std::chrono::milliseconds(chunk.nDelayMs));
        if (!m_bLineTime) {
            std::this_thread::sleep_until(start);
            Trace("tx", chunk.data);
            WriteAll(nFd, chunk.data);
            if (m_pTap)
                m_pTap->Heard(chunk.data.data(), chunk.data.size());
            continue;
        }
        Trace("tx", chunk.data);
        lineFree = start;
        for (const uint8_t by : chunk.data) {
            // A byte is written when its last bit would have passed. Adding to a fixed deadline
            // keeps late wake-ups from accumulating over a long reply.
            lineFree += charTime;
            std::this_thread::sleep_until(lineFree);
            WriteAll(nFd, {by});
            if (m_pTap)
                m_pTap->Heard(&by, 1);
        }
    }
}

void CSimResponder::Trace(const char* pszWhat, const std::vector<uint8_t>& bytes) const {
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
