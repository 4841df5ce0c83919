#include "comm/commengine.h"

#include "comm/mylogservice.h"
#include "comm/newcrc.h"
#include "platform/hextext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int kSilencePollMs = 250;

// The bytes with a space after each one (bTrailing) or between them.
std::string HexBytes(const uint8_t* pData, int nLen, bool bTrailing) {
    std::string strText = HexText({pData, static_cast<std::size_t>(std::max(nLen, 0))});
    if (bTrailing && !strText.empty())
        strText += ' ';
    return strText;
}

// The CRC of a whole frame, CRC bytes included, checks out.
bool CrcMatches(const uint8_t* pData, int nLen) {
    if (nLen < 3)
        return false;
    const uint16_t uCrc = CNewCrc().CalcCrc16(pData, static_cast<uint16_t>(nLen - 2));
    return pData[nLen - 2] == (uCrc >> 8) && pData[nLen - 1] == (uCrc & 0xFF);
}

const char* TryLabel(int nTry) {
    static const char* const kLabels[] = {"●发:", "●重发1:", "●重发2:"};
    return kLabels[std::clamp(nTry, 1, 3) - 1];
}

} // namespace

std::optional<CCommResult> ResultWithoutFrame(EExchange eEnd) {
    switch (eEnd) {
    case EExchange::Silence:
        return COMM_TIMEOUT;
    case EExchange::Stopped:
        return COMM_STOPPED;
    case EExchange::PortClosed:
        return COMM_PORT_CLOSED;
    case EExchange::Replied:
    case EExchange::TriesSpent:
        break;
    }
    return std::nullopt;
}

CCommEngine& EngineOf(CmySerialCommunication& com) {
    return *com.m_pEngine;
}

// ---- framing ----

void CCommEngine::MakeSendCrc(const uint8_t* pData, int nLen) {
    const uint16_t uCrc = CNewCrc().CalcCrc16(pData, static_cast<uint16_t>(nLen));
    m_byCrcFirst = static_cast<uint8_t>(uCrc >> 8);
    m_byCrcSecond = static_cast<uint8_t>(uCrc);
}

int CCommEngine::CheckRecvCrc(const ModbusRecvFrame& frame) const {
    const int n = frame.nRecvLen;
    if (n != frame.nExpectLen && n != frame.nErrLen)
        return 0;
    if (frame.nExpectLen == 0)
        return 1;
    return CrcMatches(frame.data, n) ? 1 : 0;
}

// ---- transaction ----

int CCommEngine::ComputeReplyWait(int nDelay) {
    const int64_t llDelay = static_cast<int64_t>(nDelay) + m_com.m_nProductDelay;
    const float fMultiple = std::clamp(m_com.m_fDelayMultiple.load(), 1.0f, 5.0f);
    m_com.m_fDelayMultiple = fMultiple;
    const double dWait = std::trunc(static_cast<double>(llDelay) * fMultiple);
    const auto llWait = static_cast<int64_t>(
        std::clamp(dWait, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    SendDebugInfo(
        FormatTrace("通讯延时=%lld,倍增后延时=%lld", static_cast<long long>(llDelay), static_cast<long long>(llWait)),
        ETraceKind::SentFrame);
    // Bounded as an unsigned count: a negative wait counts as a very long one.
    const auto uWait = static_cast<uint32_t>(llWait);
    m_com.m_nReplyWaitMs = static_cast<int>(std::clamp<uint32_t>(uWait, 10, 10000));
    return m_com.m_nReplyWaitMs;
}

// The Modbus RTU silent interval: 3.5 characters, fixed at 1.75 ms above 19200 baud; then the
// instrument's own response delay, so that it is listening again before the next request.
CClock::Duration CCommEngine::InterFrameGap() const {
    using namespace std::chrono;
    const int nBaud = std::max(m_com.m_nBaudRate.load(), 1);
    const int nParityBits = m_com.m_nParity == 0 ? 0 : 1;
    const int nStopBits = m_com.m_nStopBits == 2 ? 2 : 1;
    const int nCharBits = 1 + m_com.m_nDataBits + nParityBits + nStopBits;
    const auto silent = nBaud > 19200 ? duration<double, std::micro>(1750.0)
                                      : duration<double, std::micro>(3.5 * nCharBits * 1e6 / nBaud);
    return duration_cast<CClock::Duration>(silent) + milliseconds(std::max(m_com.m_nProductDelay.load(), 0));
}

// The round trip to a device server, on top of the instrument's own reply wait.
CClock::Duration CCommEngine::NetAllowance(const CSerialStream& port) const {
    return port.CrossesNetwork() ? std::chrono::milliseconds(std::max(m_com.m_nNetAllowanceMs.load(), 0))
                                 : CClock::Duration::zero();
}

// Full wait keeps the old timing exactly: the next request follows at once.
void CCommEngine::MarkLineQuiet() {
    m_tLineQuiet = m_com.Clock().Now() + (m_com.m_bFullWait ? CClock::Duration::zero() : InterFrameGap());
}

bool CCommEngine::SleepUntil(CClock::TimePoint tUntil) {
    return m_com.Clock().SleepUntil(tUntil, m_com.m_stop);
}

EExchange CCommEngine::Modbus_SendRecv(ModbusRecvFrame& frame, int nDelay, int nTries, bool bRetryGarbled) {
    return SendRecv(frame, {.nWaitMs = ComputeReplyWait(nDelay), .nTries = nTries, .bRetryGarbled = bRetryGarbled});
}

// Each try: keep the gap, purge, raise RTS, write, let the request leave the port, lower RTS, then
// listen until the deadline (a no-reply command, or full wait, sits the wait out first).
EExchange CCommEngine::SendRecv(ModbusRecvFrame& frame, const CReplyWindow& window) {
    const bool bFullWait = m_com.m_bFullWait;
    uint8_t recvBuf[kFrameBufferSize];
    for (int nTry = 0;;) {
        if (nTry >= window.nTries)
            return EExchange::TriesSpent;
        ++nTry;
        CSerialStream* pPort = m_com.m_hComm.get();
        if (!pPort)
            return EExchange::PortClosed;
        if (!SleepUntil(m_tLineQuiet))
            return EndByStop();
        pPort->Purge();
        pPort->SetRts(true);
        const int nWritten = pPort->Write(m_SendBuf, m_nSendLen);
        if (nWritten < 0)
            return DropFailedPort();
        const CClock::TimePoint tDeadline =
            m_com.Clock().Now() + std::chrono::milliseconds(window.nWaitMs) + NetAllowance(*pPort);
        if (nWritten < m_nSendLen && !SleepUntil(m_com.Clock().Now() + std::chrono::milliseconds(1)))
            return EndByStop();
        SendDebugInfo(TryLabel(nTry) + HexBytes(m_SendBuf, m_nSendLen, false), ETraceKind::SentFrame);
        if (!bFullWait) {
            pPort->Drain(); // a dead device shows at the next read
            pPort->SetRts(false);
        }
        if ((bFullWait || frame.nExpectLen == 0) && !SleepUntil(tDeadline))
            return EndByStop();
        if (bFullWait)
            pPort->SetRts(false);
        std::memset(recvBuf, 0, sizeof recvBuf);
        int nTotal = 0;
        const EReceive eReceive = window.bRaw ? ReceiveRaw(frame, recvBuf, nTotal, nTry, window, tDeadline)
                                              : ReceiveReply(frame, recvBuf, nTotal, nTry, window, tDeadline);
        MarkLineQuiet();
        switch (eReceive) {
        case EReceive::Finished:
            if (window.bRetryGarbled && nTry < window.nTries) {
                if (const char* pszWhy = GarbledReply(recvBuf, nTotal)) {
                    SendDebugInfo(FormatTrace("%s,重试", pszWhy), ETraceKind::Wait);
                    break;
                }
            }
            return FinishExchange(frame, recvBuf, nTotal,
                                  window.bRaw || nTotal == 0 ? nullptr : GarbledReply(recvBuf, nTotal));
        case EReceive::TimedOut:
            return EExchange::Silence;
        case EReceive::DeviceFailed:
            return DropFailedPort();
        case EReceive::Stopped:
            return EndByStop();
        case EReceive::NextTry:
            break;
        }
    }
}

// A stop request ended a wait: no further try, traced as a time-out.
EExchange CCommEngine::EndByStop() {
    MarkLineQuiet();
    SendDebugInfo("超时没有收到数据", ETraceKind::Wait);
    return EExchange::Stopped;
}

bool CCommEngine::WaitForBytes(CClock::Duration d, int& nWaiting) {
    nWaiting = 0;
    if (m_com.m_bFullWait)
        return SleepUntil(m_com.Clock().Now() + d);
    nWaiting = m_com.m_hComm->WaitReadable(d, m_com.m_stop);
    return !m_com.IsStopRequested();
}

CCommEngine::EReceive CCommEngine::ReceiveReply(ModbusRecvFrame& frame, uint8_t* pBuf, int& nTotal, int nTry,
                                                const CReplyWindow& window, CClock::TimePoint tDeadline) {
    CSerialStream& port = *m_com.m_hComm;
    const bool bFullWait = m_com.m_bFullWait;
    auto timedOut = [this, nTry, &window] { return TimedOutTry(nTry, window.bSilenceEnds ? nTry : 3); };
    for (int nPolls = 0;;) {
        // Full wait: the last poll's pause ends the try, whatever arrived during it.
        if (bFullWait && nPolls > 0 && nPolls >= window.nSilencePolls)
            return timedOut();
        const int nWaiting = port.BytesWaiting();
        if (nWaiting < 0)
            return EReceive::DeviceFailed;
        const int nTake = std::min(nWaiting, kFrameBufferSize - nTotal);
        const int nRead = nTake > 0 ? port.Read(pBuf + nTotal, nTake) : 0;
        if (nRead < 0)
            return EReceive::DeviceFailed;
        if (nRead > 0) {
            nTotal += std::min(nRead, nTake);
            SendDebugInfo("RE0:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
            m_com.m_nReplyAddr = pBuf[0];
            const uint8_t byHighNibble = pBuf[1] >> 4;
            if (byHighNibble == 0xC || byHighNibble == 0xE) { // exception reply to a 0x4x or 0x6x command
                if (nTry < 3) {
                    SendDebugInfo("RE1:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
                    return EReceive::NextTry;
                }
                if (nTotal >= frame.nErrLen) {
                    SendDebugInfo("RE2:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
                    frame.bErrReply = 1;
                    nTotal = frame.nErrLen;
                    return EReceive::Finished;
                }
                SendDebugInfo("Continue", ETraceKind::Wait);
                continue;
            }
            if (nTotal < frame.nExpectLen) {
                SendDebugInfo("Continue4", ETraceKind::Wait);
                continue;
            }
            frame.bErrReply = 0;
            if (frame.nExpectLen > 0) {
                SendDebugInfo("RE3:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
                nTotal = frame.nExpectLen; // bytes beyond the expected length are dropped
            } else {
                SendDebugInfo("Continue2", ETraceKind::Wait);
                nTotal = 0;
            }
            return EReceive::Finished;
        }
        if (frame.nExpectLen == 0) {
            SendDebugInfo("RE4:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
            frame.bErrReply = 0;
            nTotal = 0;
            return EReceive::Finished;
        }
        int nArrived = 0;
        // Before the deadline silence is not a poll: the instrument still has time.
        const CClock::Duration left = tDeadline - m_com.Clock().Now();
        if (!bFullWait && left > CClock::Duration::zero()) {
            if (!WaitForBytes(left, nArrived))
                return EReceive::Stopped;
            if (nArrived < 0)
                return EReceive::DeviceFailed;
            continue;
        }
        if (nPolls >= window.nSilencePolls)
            return timedOut();
        SendDebugInfo("Continue5", ETraceKind::Wait);
        ++nPolls;
        // A silence poll, watched throughout: a late reply ends it at once.
        if (!WaitForBytes(std::chrono::milliseconds(kSilencePollMs), nArrived))
            return EReceive::Stopped;
        if (nArrived < 0)
            return EReceive::DeviceFailed;
    }
}

CCommEngine::EReceive CCommEngine::TimedOutTry(int nTry, int nTries) {
    if (nTry < nTries) {
        SendDebugInfo("超时,重试", ETraceKind::Wait);
        return EReceive::NextTry;
    }
    SendDebugInfo("超时没有收到数据", ETraceKind::Wait);
    return EReceive::TimedOut;
}

// Line noise or a neighbour talking; the next try's purge drops whatever of it is still coming. A
// reply too long is cut to the expected length and fails its CRC; one too short has timed out.
const char* CCommEngine::GarbledReply(const uint8_t* pBuf, int nTotal) const {
    if (!CrcMatches(pBuf, nTotal))
        return "CRC错误";
    if (!StationFits(pBuf[0]))
        return "站号不符";
    return nullptr;
}

// Bytes are taken as they come until the expected count (without one: until a silence poll after
// the deadline hears nothing more); a short reply ends with the silence polls, silence tries again.
CCommEngine::EReceive CCommEngine::ReceiveRaw(ModbusRecvFrame& frame, uint8_t* pBuf, int& nTotal, int nTry,
                                              const CReplyWindow& window, CClock::TimePoint tDeadline) {
    CSerialStream& port = *m_com.m_hComm;
    const int nWant = frame.nExpectLen > 0 ? frame.nExpectLen : kRawReplyMax;
    bool bHeard = false; // since the last silence poll began
    for (int nPolls = 0;;) {
        const int nWaiting = port.BytesWaiting();
        const int nTake = std::min(nWaiting, nWant - nTotal);
        const int nRead = nTake > 0 ? port.Read(pBuf + nTotal, nTake) : 0;
        if (nWaiting < 0 || nRead < 0)
            return EReceive::DeviceFailed;
        if (nRead > 0) {
            nTotal += std::min(nRead, nTake);
            bHeard = true;
            SendDebugInfo("RE0:" + HexBytes(pBuf, nTotal, true), ETraceKind::ReceiveSnapshot);
            if (nTotal >= nWant)
                return EReceive::Finished;
            continue;
        }
        int nArrived = 0;
        const CClock::Duration left = tDeadline - m_com.Clock().Now();
        if (!m_com.m_bFullWait && left > CClock::Duration::zero()) {
            if (!WaitForBytes(left, nArrived))
                return EReceive::Stopped;
            if (nArrived < 0)
                return EReceive::DeviceFailed;
            continue;
        }
        if (nTotal > 0 && ((nPolls > 0 && !bHeard && frame.nExpectLen == 0) || nPolls >= window.nSilencePolls))
            return EReceive::Finished;
        if (nPolls >= window.nSilencePolls)
            return TimedOutTry(nTry, window.nTries);
        SendDebugInfo("Continue5", ETraceKind::Wait);
        ++nPolls;
        bHeard = false;
        if (!WaitForBytes(std::chrono::milliseconds(kSilencePollMs), nArrived))
            return EReceive::Stopped;
        if (nArrived < 0)
            return EReceive::DeviceFailed;
    }
}

// A garbled reply (pszGarbled: why) is traced as an error, not as a reply taken.
EExchange CCommEngine::FinishExchange(ModbusRecvFrame& frame, const uint8_t* pBuf, int nTotal, const char* pszGarbled) {
    SendDebugInfo(FormatTrace("发:%d,理收:%d,实收:%d", m_nSendLen, frame.nExpectLen, nTotal),
                  ETraceKind::LengthSummary);
    frame.nRecvLen = static_cast<uint8_t>(nTotal);
    std::memcpy(frame.data, pBuf, nTotal);
    m_com.m_strLastRecv = "收:" + HexBytes(pBuf, nTotal, false);
    if (pszGarbled)
        SendDebugInfo(m_com.m_strLastRecv + " " + pszGarbled, ETraceKind::Error);
    else
        SendDebugInfo(m_com.m_strLastRecv, ETraceKind::ReceivedFrame);
    return EExchange::Replied;
}

// A device that fails a read or write is gone (a pulled cable): the port is closed so that the next
// command fails at once and the page's open-on-demand reopens it.
EExchange CCommEngine::DropFailedPort() {
    m_com.ClosePortLocked();
    return EExchange::PortClosed;
}

// ---- the shared command path ----

CCommResult CCommEngine::RunCommand(const CCommandRow& row, uint8_t byStation, std::initializer_list<uint8_t> body,
                                    ModbusRecvFrame& frame, int nTries, EPatience ePatience) {
    return RunCommand(row, byStation, body.begin(), static_cast<int>(body.size()), frame, nTries, ePatience);
}

CCommResult CCommEngine::RunCommand(const CCommandRow& row, uint8_t byStation, const uint8_t* pBody, int nBodyLen,
                                    ModbusRecvFrame& frame, int nTries, EPatience ePatience) {
    BuildRequest(row, byStation, pBody, nBodyLen, frame);
    m_com.m_nCmdDelay = CommandDelay(row, m_com.m_strChanPinName, m_com.m_nHostDelay);
    CReplyWindow window{.nWaitMs = ComputeReplyWait(m_com.m_nCmdDelay), .nTries = nTries, .bRetryGarbled = row.bRead};
    if (ePatience == EPatience::Brief) {
        window.nSilencePolls = 0;
        window.bSilenceEnds = true;
    }
    return Evaluate(row, frame, SendRecv(frame, window));
}

void CCommEngine::BuildRequest(const CCommandRow& row, uint8_t byStation, const uint8_t* pBody, int nBodyLen,
                               ModbusRecvFrame& frame) {
    m_SendBuf[0] = byStation;
    m_SendBuf[1] = row.byFunc;
    std::memcpy(m_SendBuf + 2, pBody, nBodyLen);
    const int nLen = 2 + nBodyLen;
    MakeSendCrc(m_SendBuf, nLen);
    m_SendBuf[nLen] = m_byCrcFirst;
    m_SendBuf[nLen + 1] = m_byCrcSecond;
    m_nSendLen = static_cast<uint8_t>(nLen + 2);

    frame = ModbusRecvFrame{};
    frame.nExpectLen = row.byReplyLen;
    frame.nErrLen = kExceptionLen;
}

CCommResult CCommEngine::Evaluate(const CCommandRow& row, const ModbusRecvFrame& frame, EExchange eEnd) const {
    if (const std::optional<CCommResult> result = ResultWithoutFrame(eEnd))
        return *result;
    if (frame.nRecvLen != frame.nExpectLen && frame.nRecvLen != frame.nErrLen)
        return COMM_LENGTH_ERROR;
    if (!CheckRecvCrc(frame))
        return COMM_CRC_ERROR;
    if (IsNormalReply(row, frame))
        return COMM_OK;
    const uint8_t* pData = frame.data;
    if (frame.nRecvLen >= 3 && pData[1] == (row.byFunc | 0x80) && (!row.bExcNeedsStation || StationFits(pData[0])))
        return MapException(row, pData[2]);
    if (row.byReplyLen == 0)
        return COMM_OK;
    return StationFits(pData[0]) ? COMM_UNKNOWN : COMM_WRONG_STATION;
}

bool CCommEngine::IsNormalReply(const CCommandRow& row, const ModbusRecvFrame& frame) const {
    if (row.byReplyLen == 0 || frame.nRecvLen != row.byReplyLen)
        return false;
    const uint8_t* pData = frame.data;
    if (row.bAnyFrame)
        return pData[1] != (row.byFunc | 0x80);
    if (!StationFits(pData[0]) || pData[1] != row.byFunc)
        return false;
    if (!std::equal(pData + 2, pData + 2 + row.byEchoLen, m_SendBuf + 2))
        return false;
    if (row.byStatusPos == 0)
        return true;
    const uint8_t byStatus = pData[row.byStatusPos];
    return byStatus == 0 || (row.bStatusOneOk && byStatus == 1);
}
