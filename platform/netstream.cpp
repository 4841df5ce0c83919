#include "platform/netstream.h"

#include "platform/openfailure.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using Steady = std::chrono::steady_clock;

// How long a raw connection is watched for the server ending it at once, and the pause before the
// next try when it did.
constexpr std::chrono::milliseconds kSettleWait{50};
constexpr std::chrono::milliseconds kRetryPause{50};

std::chrono::milliseconds Remaining(Steady::time_point tUntil) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(tUntil - Steady::now()),
                    std::chrono::milliseconds(0));
}

void NoteLineFailure(const CLineUrl& url, EOpenFailure eKind) {
    COpenFailure failure;
    failure.eKind = eKind;
    failure.strPath = LineUrlText(url);
    NoteOpenFailure(std::move(failure));
}

} // namespace

std::unique_ptr<CNetStream> CNetStream::Open(const CLineUrl& url, const CSerialLineSettings& settings,
                                             std::chrono::milliseconds timeout, const CWakeEvent* pStop) {
    const Steady::time_point tUntil = Steady::now() + timeout;
    const auto stopped = [pStop] { return pStop && pStop->IsSet(); };
    for (;;) {
        CNetSocket socket = CNetSocket::Connect(url, Remaining(tUntil), pStop);
        if (!socket.IsOpen())
            return nullptr;
        auto stream = std::make_unique<CNetStream>(std::move(socket));
        const EOpenFailure eFailure = url.eScheme == ELineScheme::kRfc2217
                                          ? stream->Negotiate(settings, Remaining(tUntil), pStop)
                                          : stream->Settle(std::min(kSettleWait, Remaining(tUntil)), pStop);
        if (stopped()) {
            NoteLineFailure(url, EOpenFailure::kOther);
            return nullptr;
        }
        if (eFailure == EOpenFailure::kNone)
            return stream;
        // A server still releasing its port from our last connection ends the new one at once.
        if (eFailure != EOpenFailure::kRefused || Steady::now() + kRetryPause >= tUntil) {
            NoteLineFailure(url, eFailure);
            return nullptr;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

EOpenFailure CNetStream::Settle(std::chrono::milliseconds wait, const CWakeEvent* pStop) {
    const Steady::time_point tUntil = Steady::now() + wait;
    while (m_socket.WaitReadable(tUntil - Steady::now(), pStop) && !(pStop && pStop->IsSet()))
        if (!Pump())
            return EOpenFailure::kRefused; // a refusal may come as a line of text before the end
    return EOpenFailure::kNone;
}

// The settings go out with the option offers; the line is ready once the server has acknowledged all
// four. Line data arriving meanwhile is kept (it is purged before the first request anyway).
EOpenFailure CNetStream::Negotiate(const CSerialLineSettings& settings, std::chrono::milliseconds timeout,
                                   const CWakeEvent* pStop) {
    m_telnet.emplace();
    const std::vector<uint8_t> opening = m_telnet->Opening(settings);
    const Steady::time_point tUntil = Steady::now() + timeout;
    if (!m_socket.SendAll(opening.data(), static_cast<int>(opening.size())))
        return EOpenFailure::kRefused;
    while (!m_telnet->SettingsAcknowledged() && !m_telnet->Refused()) {
        const auto left = tUntil - Steady::now();
        if (left <= Steady::duration::zero() || !m_socket.WaitReadable(left, pStop))
            break;
        if (!Pump())
            return EOpenFailure::kRefused;
    }
    if (!m_telnet->SettingsAcknowledged())
        return EOpenFailure::kNoComPort;
    if (m_telnet->AcknowledgedBaudRate() != static_cast<uint32_t>(settings.nBaudRate))
        return EOpenFailure::kSettings;
    return EOpenFailure::kNone;
}

bool CNetStream::Pump() {
    uint8_t buf[512];
    std::vector<uint8_t> replies;
    while (!m_bEnded) {
        const int n = m_socket.Receive(buf, static_cast<int>(sizeof buf));
        if (n < 0) {
            m_bEnded = true;
            break;
        }
        if (n == 0)
            break;
        if (m_telnet)
            m_telnet->Decode(buf, n, m_received, replies);
        else
            m_received.insert(m_received.end(), buf, buf + n);
    }
    if (!replies.empty() && !m_socket.SendAll(replies.data(), static_cast<int>(replies.size())))
        m_bEnded = true;
    return !m_bEnded;
}

bool CNetStream::Purge() {
    Pump();
    m_received.clear();
    return !m_bEnded;
}

int CNetStream::Write(const uint8_t* pData, int nLen) {
    if (m_bEnded)
        return -1;
    bool bSent = false;
    if (m_telnet) {
        std::vector<uint8_t> wire;
        CTelnetComPort::EncodeData(pData, nLen, wire);
        bSent = m_socket.SendAll(wire.data(), static_cast<int>(wire.size()));
    } else {
        bSent = m_socket.SendAll(pData, nLen);
    }
    if (!bSent)
        m_bEnded = true;
    return bSent ? nLen : -1;
}

// Bytes already received are handed out even after the connection ended; then the end shows.
int CNetStream::BytesWaiting() {
    Pump();
    if (m_received.empty() && m_bEnded)
        return -1;
    return static_cast<int>(m_received.size());
}

int CNetStream::Read(uint8_t* pData, int nMax) {
    const int nWaiting = BytesWaiting();
    if (nWaiting <= 0)
        return nWaiting;
    const int n = std::min(nWaiting, nMax);
    std::memcpy(pData, m_received.data(), static_cast<size_t>(n));
    m_received.erase(m_received.begin(), m_received.begin() + n);
    return n;
}

// Telnet commands alone make the socket readable without line data: keep waiting until the time is up.
int CNetStream::WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) {
    const Steady::time_point tUntil = Steady::now() + timeout;
    for (;;) {
        const int nWaiting = BytesWaiting();
        if (nWaiting != 0 || wake.IsSet())
            return nWaiting;
        const auto left = tUntil - Steady::now();
        if (left <= Steady::duration::zero() || !m_socket.WaitReadable(left, &wake))
            return BytesWaiting();
    }
}

void CNetStream::Close() {
    m_socket.Close();
    m_bEnded = true;
}
