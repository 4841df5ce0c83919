#include "comm/myserialcommunication.h"

#include "comm/commprivate.h"

#include "comm/jqtimer.h"
#include "comm/mylogservice.h"
#include "comm/newcrc.h"
#include "platform/openfailure.h"
#include "platform/portopener.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

const char* const g_szCommResult[kCommResultCount] = {
    "",
    "成功",
    "发送失败",
    "超时没有收到响应",
    "校验码错误",
    "未知错误",
    "主机接收底层CRC错误",
    "产品端 校验码错误",
    "产品端 功能码错误",
    "产品端 数据长度错误",
    "产品端 子功能码错误",
    "产品端 补偿数据错误不能启动温补",
    "主机端 校验码错误",
    "主机端 功能码错误",
    "主机端 数据长度错误",
    "产品端 参数ID错误",
    "产品端 数据超出范围",
    "产品端 产品未校准",
    "产品端 产品微调范围错误",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "其他错误",
    "",
};

int g_bPortUsable[32] = {};
std::mutex g_csComm;
CmySerialCommunication theSCom;

std::string CommResultText(CCommResult result) {
    const int nCode = result.Code();
    if (nCode >= 0 && nCode < kCommResultCount)
        return g_szCommResult[nCode];
    // Exception codes of a live-value read pass through unmapped; name the code the instrument sent.
    if (nCode >= kCommResultCount && nCode <= 255)
        return "产品端 异常码" + std::to_string(nCode);
    return g_szCommResult[COMM_UNKNOWN.Code()];
}

std::ostream& operator<<(std::ostream& out, CCommResult result) {
    return out << result.Code() << " (" << CommResultText(result) << ")";
}

void FloatToBE(float fValue, uint8_t* pOut4) {
    uint32_t uBits = 0;
    std::memcpy(&uBits, &fValue, sizeof uBits);
    for (int i = 0; i < 4; ++i)
        pOut4[i] = static_cast<uint8_t>(uBits >> (24 - 8 * i));
}

namespace {

uint32_t U32FromBE(const uint8_t* pIn4) {
    return static_cast<uint32_t>(pIn4[0]) << 24 | static_cast<uint32_t>(pIn4[1]) << 16 |
           static_cast<uint32_t>(pIn4[2]) << 8 | pIn4[3];
}

void U32ToBE(uint32_t uValue, uint8_t* pOut4) {
    for (int i = 0; i < 4; ++i)
        pOut4[i] = static_cast<uint8_t>(uValue >> (24 - 8 * i));
}

} // namespace

float FloatFromBE(const uint8_t* pIn4) {
    const uint32_t uBits = U32FromBE(pIn4);
    float fValue = 0.0f;
    std::memcpy(&fValue, &uBits, sizeof fValue);
    return fValue;
}

namespace {

constexpr int kPressureSwitchAddend = 500;
constexpr char kPressureSwitchModel[] = "压力开关";
constexpr uint8_t kTempCompParaId = 117;
constexpr uint8_t kExceptionLen = 5;
constexpr int kSilencePollMs = 250;
constexpr int kRawReplyMax = 255; // a raw frame and its reply, each
constexpr int kRawAddend = 100;   // a raw frame waits like a plain command

using D = CCommandRow::EDelay;

// The command set. Rows differ where the same function code judges its reply differently.
constexpr CCommandRow kLivePressure{
    .byFunc = 0x41, .byReplyLen = 21, .byEchoLen = 1, .excRow = {7, 8, 5, 9, 5}, .byPassFrom = 5};
constexpr CCommandRow kLiveCurrent{.byFunc = 0x43, .byReplyLen = 13, .byEchoLen = 1, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kLiveAdc{.byFunc = 0x45, .byReplyLen = 21, .byEchoLen = 1, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kCalReadA{.byFunc = 0x46, .byReplyLen = 91, .excRow = {7, 8, 0, 9, 9, 20}};
constexpr CCommandRow kCalReadB{.byFunc = 0x49, .byReplyLen = 91, .excRow = {7, 8, 0, 9, 9, 20}};
constexpr CCommandRow kIdentRead{.byFunc = 0x47, .byReplyLen = 38, .byEchoLen = 2, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kParaRead{.byFunc = 0x48, .byReplyLen = 10, .byEchoLen = 2, .excRow = {7, 8, 15, 9}};
constexpr CCommandRow kZeroDrift{
    .byFunc = 0x64, .byReplyLen = 6, .byStatusPos = 2, .bStatusOneOk = true, .excRow = {7, 8, 10, 9, 17, 18}};
constexpr CCommandRow kReset{.byFunc = 0x66, .byReplyLen = 0, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kCalWriteA{.byFunc = 0x67,
                                 .byReplyLen = 7,
                                 .bAnyFrame = true,
                                 .excRow = {7, 8, 11, 9, 11, 20},
                                 .eDelay = D::SwitchHostPlus500};
constexpr CCommandRow kCalWriteB{
    .byFunc = 0x6F, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}, .eDelay = D::SwitchFixed500};
constexpr CCommandRow kCalWriteA1{.byFunc = 0x67, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}};
constexpr CCommandRow kCalWriteB1{.byFunc = 0x6F, .byReplyLen = 7, .bAnyFrame = true, .excRow = {7, 8, 11, 9, 11, 20}};
constexpr CCommandRow kRecover{.byFunc = 0x68,
                               .byReplyLen = 5,
                               .byStatusPos = 2,
                               .bExcNeedsStation = true,
                               .excRow = {7, 8, 0, 9, 19, 20},
                               .nAddend = 1000};
constexpr CCommandRow kCommand68{.byFunc = 0x68,
                                 .byReplyLen = 5,
                                 .byStatusPos = 2,
                                 .bExcNeedsStation = true,
                                 .excRow = {7, 8, 0, 9, 21, 20, 17},
                                 .nAddend = 1000};
constexpr CCommandRow kCommand68A{
    .byFunc = 0x68, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9, 21, 20}};
constexpr CCommandRow kOutputSwitch{
    .byFunc = 0x69, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 10, 9}};
constexpr CCommandRow kOutputMask{
    .byFunc = 0x69, .byReplyLen = 5, .byStatusPos = 2, .bExcNeedsStation = true, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kFixedOutput{.byFunc = 0x6A, .byReplyLen = 5, .byStatusPos = 2, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kIdentWrite{
    .byFunc = 0x6B, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 0, 9}};
constexpr CCommandRow kCommand6C{.byFunc = 0x6C, .byReplyLen = 5, .byStatusPos = 2, .excRow = {7, 8, 15, 9, 16, 20}};
constexpr CCommandRow kRead6D{.byFunc = 0x6D, .byReplyLen = 10, .byEchoLen = 2, .excRow = {7, 8, 0, 9, 0, 20, 20}};
constexpr CCommandRow kRead6D2{.byFunc = 0x6D, .byReplyLen = 10, .byEchoLen = 2, .excRow = {0, 0, 0, 0, 0, 20, 20}};
constexpr CCommandRow kParaWrite{
    .byFunc = 0x6E, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 15, 9, 16}};
constexpr CCommandRow kParaWrite117{
    .byFunc = 0x6E, .byReplyLen = 6, .byEchoLen = 1, .byStatusPos = 3, .excRow = {7, 8, 15, 9, 16, 11}};

constexpr uint8_t kParaValueLen = 0x04;
constexpr uint8_t kIdentBlockLen = 0x20;
constexpr uint8_t kCalMarker = 0x54; // the letter T
constexpr int kCalDataLen = 84;
constexpr int kCalReadValues = 5;

CCommResult MapException(const CCommandRow& row, uint8_t byCode) {
    if (row.byPassFrom != 0 && byCode >= row.byPassFrom)
        return CCommResult(byCode);
    if (byCode < std::size(row.excRow) && row.excRow[byCode] != 0)
        return CCommResult(row.excRow[byCode]);
    return COMM_UNKNOWN;
}

// "%02X" per byte with a separator after each byte (bTrailing) or between bytes.
std::string HexBytes(const uint8_t* pData, int nLen, bool bTrailing) {
    std::string strText;
    char szByte[4];
    for (int i = 0; i < nLen; ++i) {
        std::snprintf(szByte, sizeof szByte, "%02X", pData[i]);
        if (i > 0 && !bTrailing)
            strText += ' ';
        strText += szByte;
        if (bTrailing)
            strText += ' ';
    }
    return strText;
}

std::string Format(const char* pFormat, auto... args) {
    char szText[256];
    std::snprintf(szText, sizeof szText, pFormat, args...);
    return szText;
}

const char* TryLabel(int nTry) {
    static const char* const kLabels[] = {"●发:", "●重发1:", "●重发2:"};
    return kLabels[std::clamp(nTry, 1, 3) - 1];
}

struct CBaudTiming {
    int nBaudRate;
    int nByteTimeoutMs;
    float fDelayMultiple;
};

constexpr CBaudTiming kBaudTimings[] = {
    {4800, 16, 2.5f}, {9600, 5, 1.0f}, {19200, 3, 1.0f}, {38400, 2, 1.0f}, {57600, 1, 1.0f}, {115200, 1, 1.0f},
};
constexpr CBaudTiming kOtherBaudTiming{0, 5, 1.0f};

const CBaudTiming& TimingFor(int nBaudRate) {
    for (const auto& timing : kBaudTimings)
        if (timing.nBaudRate == nBaudRate)
            return timing;
    return kOtherBaudTiming;
}

} // namespace

CmySerialCommunication::CmySerialCommunication()
    : m_pEngine(std::make_unique<CCommEngine>(*this)), m_fnOpener(OpenComPort) {}

CmySerialCommunication::~CmySerialCommunication() {
    ClosePortLocked();
}

void CmySerialCommunication::SetPortOpener(PortOpener fnOpener) {
    m_fnOpener = std::move(fnOpener);
}

void CmySerialCommunication::SetMessageHandler(MessageHandler fnHandler) {
    m_fnMessage = std::move(fnHandler);
}

void CmySerialCommunication::ShowMessage(std::string_view strText) const {
    if (m_fnMessage)
        m_fnMessage(strText);
}

// ---- port ----

void CmySerialCommunication::SetPortNumber(int nPort) {
    if (nPort != m_nPort)
        m_bOpen = false; // the old handle is closed by the next open
    m_nPort = nPort;
}

void CmySerialCommunication::LoadPortSettings(const CSerialLineSettings& settings) {
    m_nBaudRate = settings.nBaudRate;
    m_nDataBits = settings.nDataBits;
    m_nParity = settings.nParity;
    m_nStopBits = settings.nStopBits;
}

int CmySerialCommunication::OpenSerialPort() {
    std::lock_guard lock(g_csComm);
    ClosePortLocked();
    // One reading of the settings, which the user-interface thread may change meanwhile.
    const int nPort = m_nPort;
    const CSerialLineSettings settings{m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits};
    const CBaudTiming& timing = TimingFor(settings.nBaudRate);
    m_nByteTimeoutMs = timing.nByteTimeoutMs;
    m_fDelayMultiple = timing.fDelayMultiple;
    SendDebugInfo(Format("波特率:%d,数据位:%d,校验(无=0,奇=1,偶=2):%d,停止位(无=2,奇偶=1):%d", settings.nBaudRate,
                         settings.nDataBits, settings.nParity, settings.nStopBits),
                  0);
    ClearOpenFailure();
    m_hComm = m_fnOpener ? m_fnOpener(nPort, &settings) : nullptr;
    KeepOpenFailureText();
    if (!m_hComm)
        return 0;
    m_bOpen = true;
    return 1;
}

// The opener noted its reason on this thread; keep it for the caller and send it to the trace.
void CmySerialCommunication::KeepOpenFailureText() {
    const std::string strReason = m_hComm ? std::string() : OpenFailureText(LastOpenFailure(), m_nPort);
    if (!strReason.empty())
        SendDebugInfo("串口打开失败,请检查! " + strReason, kTraceKindError);
    std::lock_guard lock(m_openFailureMutex);
    m_strOpenFailure = strReason;
}

std::string CmySerialCommunication::GetOpenFailureText() const {
    std::lock_guard lock(m_openFailureMutex);
    return m_strOpenFailure;
}

// Waits for a running exchange, so the port is never closed under it.
int CmySerialCommunication::CloseSerialPort() {
    std::lock_guard lock(g_csComm);
    ClosePortLocked();
    return 1;
}

void CmySerialCommunication::ClosePortLocked() {
    if (m_hComm)
        m_hComm->Close();
    m_hComm.reset();
    m_bOpen = false;
}

int CmySerialCommunication::TestPortUsable(int nPort) {
    if (nPort < 0 || nPort >= static_cast<int>(std::size(g_bPortUsable)))
        return 0;
    g_bPortUsable[nPort] = 0;
    std::unique_ptr<CSerialStream> port = m_fnOpener ? m_fnOpener(nPort, nullptr) : nullptr;
    if (!port)
        return 0;
    g_bPortUsable[nPort] = 1;
    port->Close();
    return 1;
}

// ---- station, model and waits ----

int CmySerialCommunication::SetStationAddress(uint8_t byAddr) {
    m_byAddr = byAddr;
    m_nReplyAddr = byAddr;
    return 1;
}

void CmySerialCommunication::SetStopRequested(bool bStop) {
    if (bStop)
        m_stop.Set();
    else
        m_stop.Clear();
}

CCommEngine& EngineOf(CmySerialCommunication& com) {
    return *com.m_pEngine;
}

std::string CmySerialCommunication::GetLastRecv() const {
    std::lock_guard lock(g_csComm);
    return m_strLastRecv;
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
    if (n < 3)
        return 0;
    const uint16_t uCrc = CNewCrc().CalcCrc16(frame.data, static_cast<uint16_t>(n - 2));
    return frame.data[n - 2] == (uCrc >> 8) && frame.data[n - 1] == (uCrc & 0xFF) ? 1 : 0;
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
        Format("通讯延时=%lld,倍增后延时=%lld", static_cast<long long>(llDelay), static_cast<long long>(llWait)), 0);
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

// Full wait keeps the old timing exactly: the next request follows at once.
void CCommEngine::MarkLineQuiet() {
    m_tLineQuiet = m_com.Clock().Now() + (m_com.m_bFullWait ? CClock::Duration::zero() : InterFrameGap());
}

bool CCommEngine::SleepUntil(CClock::TimePoint tUntil) {
    return m_com.Clock().SleepUntil(tUntil, m_com.m_stop);
}

int CCommEngine::Modbus_SendRecv(ModbusRecvFrame& frame, int nDelay, int nTries) {
    return SendRecv(frame, {ComputeReplyWait(nDelay), nTries});
}

// Each try: keep the gap, purge, raise RTS, write, let the request leave the port, lower RTS, then
// listen until the deadline (a no-reply command, or full wait, sits the wait out first).
int CCommEngine::SendRecv(ModbusRecvFrame& frame, const CReplyWindow& window) {
    const bool bFullWait = m_com.m_bFullWait;
    uint8_t recvBuf[kFrameBufferSize];
    for (int nTry = 0;;) {
        if (nTry >= window.nTries)
            return 2;
        ++nTry;
        CSerialStream* pPort = m_com.m_hComm.get();
        if (!pPort)
            return 0;
        if (!SleepUntil(m_tLineQuiet))
            return EndByStop();
        pPort->Purge();
        pPort->SetRts(true);
        const int nWritten = pPort->Write(m_SendBuf, m_nSendLen);
        if (nWritten < 0)
            return DropFailedPort();
        const CClock::TimePoint tDeadline = m_com.Clock().Now() + std::chrono::milliseconds(window.nWaitMs);
        if (nWritten < m_nSendLen && !SleepUntil(m_com.Clock().Now() + std::chrono::milliseconds(1)))
            return EndByStop();
        SendDebugInfo(TryLabel(nTry) + HexBytes(m_SendBuf, m_nSendLen, false), 0);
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
            return FinishExchange(frame, recvBuf, nTotal);
        case EReceive::TimedOut:
            return 3;
        case EReceive::DeviceFailed:
            return DropFailedPort();
        case EReceive::Stopped:
            return EndByStop();
        case EReceive::NextTry:
            break;
        }
    }
}

// A stop request ended a wait: no further try, and the exchange reads as a time-out.
int CCommEngine::EndByStop() {
    MarkLineQuiet();
    SendDebugInfo("超时没有收到数据", 4);
    return 3;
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
    auto timedOut = [this, nTry] { return TimedOutTry(nTry, 3); };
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
            SendDebugInfo("RE0:" + HexBytes(pBuf, nTotal, true), 3);
            m_com.m_nReplyAddr = pBuf[0];
            const uint8_t byHighNibble = pBuf[1] >> 4;
            if (byHighNibble == 0xC || byHighNibble == 0xE) { // exception reply to a 0x4x or 0x6x command
                if (nTry < 3) {
                    SendDebugInfo("RE1:" + HexBytes(pBuf, nTotal, true), 3);
                    return EReceive::NextTry;
                }
                if (nTotal >= frame.nErrLen) {
                    SendDebugInfo("RE2:" + HexBytes(pBuf, nTotal, true), 3);
                    frame.bErrReply = 1;
                    nTotal = frame.nErrLen;
                    return EReceive::Finished;
                }
                SendDebugInfo("Continue", 4);
                continue;
            }
            if (nTotal < frame.nExpectLen) {
                SendDebugInfo("Continue4", 4);
                continue;
            }
            frame.bErrReply = 0;
            if (frame.nExpectLen > 0) {
                SendDebugInfo("RE3:" + HexBytes(pBuf, nTotal, true), 3);
                nTotal = frame.nExpectLen; // bytes beyond the expected length are dropped
            } else {
                SendDebugInfo("Continue2", 4);
                nTotal = 0;
            }
            return EReceive::Finished;
        }
        if (frame.nExpectLen == 0) {
            SendDebugInfo("RE4:" + HexBytes(pBuf, nTotal, true), 3);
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
        SendDebugInfo("Continue5", 4);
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
        SendDebugInfo("超时,重试", 4);
        return EReceive::NextTry;
    }
    SendDebugInfo("超时没有收到数据", 4);
    return EReceive::TimedOut;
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
            SendDebugInfo("RE0:" + HexBytes(pBuf, nTotal, true), 3);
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
        SendDebugInfo("Continue5", 4);
        ++nPolls;
        bHeard = false;
        if (!WaitForBytes(std::chrono::milliseconds(kSilencePollMs), nArrived))
            return EReceive::Stopped;
        if (nArrived < 0)
            return EReceive::DeviceFailed;
    }
}

int CCommEngine::FinishExchange(ModbusRecvFrame& frame, const uint8_t* pBuf, int nTotal) {
    SendDebugInfo(Format("发:%d,理收:%d,实收:%d", m_nSendLen, frame.nExpectLen, nTotal), 2);
    frame.nRecvLen = static_cast<uint8_t>(nTotal);
    std::memcpy(frame.data, pBuf, nTotal);
    m_com.m_strLastRecv = "收:" + HexBytes(pBuf, nTotal, false);
    SendDebugInfo(m_com.m_strLastRecv, 1);
    return 1;
}

// A device that fails a read or write is gone (a pulled cable): the port is closed so that the next
// command fails at once and the page's open-on-demand reopens it.
int CCommEngine::DropFailedPort() {
    m_com.ClosePortLocked();
    return 0;
}

// ---- the shared command path ----

int CCommEngine::CommandDelay(const CCommandRow& row) const {
    if (row.eDelay != D::HostPlusAddend && m_com.m_strChanPinName == kPressureSwitchModel)
        return row.eDelay == D::SwitchFixed500 ? kPressureSwitchAddend : m_com.m_nHostDelay + kPressureSwitchAddend;
    return m_com.m_nHostDelay + row.nAddend;
}

CCommResult CCommEngine::RunCommand(const CCommandRow& row, std::initializer_list<uint8_t> body, ModbusRecvFrame& frame,
                                    int nTries) {
    return RunCommand(row, body.begin(), static_cast<int>(body.size()), frame, nTries);
}

CCommResult CCommEngine::RunCommand(const CCommandRow& row, const uint8_t* pBody, int nBodyLen, ModbusRecvFrame& frame,
                                    int nTries) {
    BuildRequest(row, pBody, nBodyLen, frame);
    m_com.m_nCmdDelay = CommandDelay(row);
    const int nSendRecv = Modbus_SendRecv(frame, m_com.m_nCmdDelay, nTries);
    return Evaluate(row, frame, nSendRecv);
}

void CCommEngine::BuildRequest(const CCommandRow& row, const uint8_t* pBody, int nBodyLen, ModbusRecvFrame& frame) {
    m_SendBuf[0] = m_com.m_byAddr;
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

CCommResult CCommEngine::Evaluate(const CCommandRow& row, const ModbusRecvFrame& frame, int nSendRecv) const {
    if (nSendRecv == 0)
        return COMM_SEND_FAILED;
    if (nSendRecv == 3)
        return COMM_TIMEOUT;
    if (frame.nRecvLen != frame.nExpectLen && frame.nRecvLen != frame.nErrLen)
        return COMM_LENGTH_ERROR;
    if (!CheckRecvCrc(frame))
        return COMM_CRC_ERROR;
    if (IsNormalReply(row, frame))
        return COMM_OK;
    const uint8_t* pData = frame.data;
    if (frame.nRecvLen >= 3 && pData[1] == (row.byFunc | 0x80) && (!row.bExcNeedsStation || StationFits(pData[0])))
        return MapException(row, pData[2]);
    return row.byReplyLen == 0 ? COMM_OK : COMM_UNKNOWN;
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

// ---- parameters ----

CCommResult CmySerialCommunication::ReadPara(uint8_t byId, float* pValue) {
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kParaRead, {byId, kParaValueLen}, frame, byId == READ_DE ? 1 : 3);
    if (result == COMM_OK && pValue)
        *pValue = FloatFromBE(frame.data + 4);
    return result;
}

CCommResult CmySerialCommunication::WritePara(uint8_t byId, float fValue) {
    uint8_t body[6] = {byId, kParaValueLen};
    FloatToBE(fValue, body + 2);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(byId == kTempCompParaId ? kParaWrite117 : kParaWrite, body, sizeof body, frame);
}

CCommResult CmySerialCommunication::Modbus_Read_Para_CS(uint8_t byId, float* pValue) {
    std::lock_guard lock(g_csComm);
    return ReadPara(byId, pValue);
}

CCommResult CmySerialCommunication::Modbus_Write_Para_CS(uint8_t byId, float fValue) {
    std::lock_guard lock(g_csComm);
    return WritePara(byId, fValue);
}

CCommResult CmySerialCommunication::Modbus_Read_StationNumber_CS(int* pStation) {
    float fValue = 0.0f;
    const CCommResult result = Modbus_Read_Para_CS(READ_DE, &fValue);
    if (result == COMM_OK && pStation)
        *pStation = static_cast<int>(fValue);
    return result;
}

// Clears the station number of whichever instrument is connected; the target station is kept.
CCommResult CmySerialCommunication::Modbus_Clear_StationNumber_CS() {
    std::lock_guard lock(g_csComm);
    const uint8_t bySaved = m_byAddr;
    m_byAddr = 0;
    const CCommResult result = WritePara(READ_DE, 0.0f);
    m_byAddr = bySaved;
    return result;
}

CCommResult CmySerialCommunication::Modbus_Read_Para194_CS(int* pValue) {
    float fValue = 0.0f;
    const CCommResult result = Modbus_Read_Para_CS(194, &fValue);
    if (result == COMM_OK && pValue)
        *pValue = static_cast<int>(fValue);
    return result;
}

CCommResult CmySerialCommunication::Modbus_Read_Para181_CS(bool* pOn) {
    float fValue = 0.0f;
    const CCommResult result = Modbus_Read_Para_CS(181, &fValue);
    if (result == COMM_OK && pOn)
        *pOn = fValue > 0.1f;
    return result;
}

CCommResult CmySerialCommunication::Modbus_Write_Para181_CS(bool bOn) {
    return Modbus_Write_Para_CS(181, bOn ? 1.0f : 0.0f);
}

CCommResult CmySerialCommunication::Modbus_Write_Para117_CS(int nValue) {
    return Modbus_Write_Para_CS(kTempCompParaId, static_cast<float>(nValue));
}

CCommResult CmySerialCommunication::Modbus_Write_Para133_CS(int nValue) {
    return Modbus_Write_Para_CS(133, static_cast<float>(nValue));
}

// ---- live values ----

// 0x41: four floats; implausible pressure or temperature is traced for the technician.
CCommResult CmySerialCommunication::ReadLivePressure(float* pValues4) {
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLivePressure, {0x10}, frame);
    if (result != COMM_OK)
        return result;
    for (int i = 0; i < 4; ++i)
        pValues4[i] = FloatFromBE(frame.data + 3 + 4 * i);
    const float fPressure = pValues4[0];
    const float fTemperature = pValues4[1];
    if (fPressure > 2000.0f || fPressure < -500.0f || fTemperature > 200.0f || fTemperature < -300.0f)
        SendDebugInfo(Format("压力%f,温度%f", fPressure, fTemperature) + m_strLastRecv, 111);
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_PressureAndTemprature_CS(float* pPressure, float* pTemperature,
                                                                            float* pStatic, float* pFourth) {
    std::lock_guard lock(g_csComm);
    float values[4] = {};
    const CCommResult result = ReadLivePressure(values);
    if (result != COMM_OK)
        return result;
    float* const pOutputs[4] = {pPressure, pTemperature, pStatic, pFourth};
    for (int i = 0; i < 4; ++i)
        if (pOutputs[i])
            *pOutputs[i] = values[i];
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_PressureAndADC_CS(float* pPressure, int* pAdc) {
    std::lock_guard lock(g_csComm);
    float values[4] = {};
    CCommResult result = ReadLivePressure(values);
    if (result != COMM_OK)
        return result;
    ModbusRecvFrame frame;
    result = m_pEngine->RunCommand(kLiveAdc, {0x10}, frame);
    if (result != COMM_OK)
        return result;
    if (pPressure)
        *pPressure = values[0];
    if (pAdc)
        *pAdc = static_cast<int32_t>(U32FromBE(frame.data + 3));
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_CurrentAndPercent_CS(float* pCurrent, float* pPercent) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLiveCurrent, {0x08}, frame);
    if (result != COMM_OK)
        return result;
    const float fCurrent = FloatFromBE(frame.data + 3);
    const float fPercent = FloatFromBE(frame.data + 7);
    if (fCurrent > 20.0f || fCurrent < 0.0f || fPercent > 500.0f || fPercent < -500.0f)
        SendDebugInfo(Format("电流:%f,百分比%f", fCurrent, fPercent) + m_strLastRecv, 111);
    if (pCurrent)
        *pCurrent = fCurrent;
    if (pPercent)
        *pPercent = fPercent;
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_ADC_CS(int32_t* pCounts4) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLiveAdc, {0x10}, frame);
    if (result == COMM_OK && pCounts4)
        for (int i = 0; i < 4; ++i)
            pCounts4[i] = static_cast<int32_t>(U32FromBE(frame.data + 3 + 4 * i));
    return result;
}

// ---- identification ----

CCommResult CmySerialCommunication::Modbus_Read_ProductIdentifyCode_CS(uint8_t byBlock, uint8_t* pBuf32) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kIdentRead, {byBlock, kIdentBlockLen}, frame);
    if (result == COMM_OK && pBuf32)
        std::memcpy(pBuf32, frame.data + 4, kIdentBlockLen);
    return result;
}

CCommResult CmySerialCommunication::Modbus_Write_ProductIdentifyCode_CS(uint8_t byBlock, const uint8_t* pBuf32) {
    std::lock_guard lock(g_csComm);
    uint8_t body[2 + kIdentBlockLen] = {byBlock, kIdentBlockLen};
    if (pBuf32)
        std::memcpy(body + 2, pBuf32, kIdentBlockLen);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kIdentWrite, body, sizeof body, frame);
}

// ---- trim, reset, recovery, actions ----

CCommResult CmySerialCommunication::Modbus_Set_ZeroDriftState_CS(uint8_t byMode) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kZeroDrift, {byMode}, frame);
}

CCommResult CmySerialCommunication::Modbus_ResetProduct_CS() {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kReset, {0x00}, frame);
}

CCommResult CmySerialCommunication::Modbus_RecoverFactoryData_CS() {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kRecover, {0x01}, frame);
}

CCommResult CmySerialCommunication::Modbus_Command68_CS() {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kCommand68, {0x00}, frame);
}

CCommResult CmySerialCommunication::Modbus_Command68A_CS() {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kCommand68A, {0x5A}, frame);
}

CCommResult CmySerialCommunication::Modbus_Command6C_CS() {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kCommand6C, {0xCD}, frame);
}

CCommResult CmySerialCommunication::Modbus_Read6D_CS(uint8_t bySub, float* pValue) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(bySub == 2 ? kRead6D2 : kRead6D, {bySub, kParaValueLen}, frame);
    if (result == COMM_OK && pValue)
        *pValue = FloatFromBE(frame.data + 4);
    return result;
}

// ---- outputs ----

CCommResult CmySerialCommunication::SwitchOutput(int nOutput, bool bOn) {
    if (nOutput == 0)
        m_byOutMask = 0;
    else if (nOutput >= 1 && nOutput <= 5) {
        const auto byBit = static_cast<uint8_t>(1u << (nOutput - 1));
        m_byOutMask = bOn ? (m_byOutMask | byBit) : (m_byOutMask & ~byBit);
    }
    if (!bOn)
        SendDebugInfo(Format("%x", m_byOutMask), 10);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kOutputSwitch, {m_byOutMask}, frame);
}

CCommResult CmySerialCommunication::Modbus_SetOutputOn_CS(int nOutput) {
    std::lock_guard lock(g_csComm);
    return SwitchOutput(nOutput, true);
}

CCommResult CmySerialCommunication::Modbus_SetOutputOff_CS(int nOutput) {
    std::lock_guard lock(g_csComm);
    return SwitchOutput(nOutput, false);
}

CCommResult CmySerialCommunication::Modbus_SetOutputMask_CS(bool bFirstOn) {
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kOutputMask, {static_cast<uint8_t>(bFirstOn ? 0x01 : 0x00)}, frame);
}

CCommResult CmySerialCommunication::Modbus_SetFixedOutput_CS(float fValue) {
    std::lock_guard lock(g_csComm);
    const bool bOn = fValue > 0.0f;
    uint8_t body[6] = {static_cast<uint8_t>(bOn ? 1 : 0), kParaValueLen};
    FloatToBE(bOn ? fValue : 0.0f, body + 2);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kFixedOutput, body, sizeof body, frame);
}

// ---- calibration blocks ----

bool CmySerialCommunication::RefuseDataCode(int nDataCode) const {
    if (nDataCode >= 0 && nDataCode <= 2)
        return false;
    ShowMessage("数据代码为0或1或2!");
    return true;
}

CCommResult CmySerialCommunication::ReadCalBlock(const CCommandRow& row, uint8_t byChannel, int nDataCode,
                                                 CCalRecord* pRecord) {
    if (RefuseDataCode(nDataCode))
        return COMM_SEND_FAILED;
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    const CCommResult result =
        m_pEngine->RunCommand(row, {byChannel, static_cast<uint8_t>(nDataCode), kCalMarker}, frame);
    if (result == COMM_OK && pRecord)
        for (int i = 0; i < kCalReadValues; ++i)
            pRecord->cells[CCalRecord::GroupStart(nDataCode) + i] = U32FromBE(frame.data + 5 + 4 * i);
    return result;
}

CCommResult CmySerialCommunication::WriteCalBlock(const CCommandRow& row, uint8_t byChannel, int nDataCode,
                                                  const CCalRecord* pRecord) {
    if (RefuseDataCode(nDataCode))
        return COMM_SEND_FAILED;
    uint8_t body[3 + kCalDataLen] = {byChannel, static_cast<uint8_t>(nDataCode), kCalMarker};
    if (pRecord)
        for (int i = 0; i < kCalDataLen / 4; ++i)
            U32ToBE(pRecord->cells[CCalRecord::GroupStart(nDataCode) + i], body + 3 + 4 * i);
    std::lock_guard lock(g_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(row, body, sizeof body, frame);
}

CCommResult CmySerialCommunication::Modbus_Read_CalBlockA_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord) {
    return ReadCalBlock(kCalReadA, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Read_CalBlockB_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord) {
    return ReadCalBlock(kCalReadB, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockA_CS(uint8_t byChannel, int nDataCode,
                                                              const CCalRecord* pRecord) {
    return WriteCalBlock(kCalWriteA, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockB_CS(uint8_t byChannel, int nDataCode,
                                                              const CCalRecord* pRecord) {
    return WriteCalBlock(kCalWriteB, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockA1_CS(uint8_t byChannel, const CCalRecord* pRecord) {
    return WriteCalBlock(kCalWriteA1, byChannel, 1, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockB1_CS(uint8_t byChannel, const CCalRecord* pRecord) {
    return WriteCalBlock(kCalWriteB1, byChannel, 1, pRecord);
}

// ---- quick search ----

CCommResult CmySerialCommunication::Modbus_Probe_Station_CS(int nTimeoutMs) {
    std::lock_guard lock(g_csComm);
    const int nWaitMs = std::clamp(nTimeoutMs, 1, 10000);
    SendDebugInfo(Format("通讯延时=%d,倍增后延时=%d", nWaitMs, nWaitMs), 0);
    m_nReplyWaitMs = nWaitMs;
    ModbusRecvFrame frame;
    const uint8_t body[] = {READ_DE, kParaValueLen};
    m_pEngine->BuildRequest(kParaRead, body, sizeof body, frame);
    const int nSendRecv = m_pEngine->SendRecv(frame, {.nWaitMs = nWaitMs, .nTries = 1, .nSilencePolls = 0});
    return m_pEngine->Evaluate(kParaRead, frame, nSendRecv);
}

CCommResult CmySerialCommunication::Modbus_SendRaw_CS(const uint8_t* pData, int nLen, int nExpectLen, int nTries,
                                                      std::vector<uint8_t>* pReply) {
    std::lock_guard lock(g_csComm);
    CCommEngine& engine = *m_pEngine;
    engine.m_nSendLen = static_cast<uint8_t>(std::clamp(nLen, 0, kRawReplyMax));
    std::memcpy(engine.m_SendBuf, pData, engine.m_nSendLen);
    ModbusRecvFrame frame;
    frame.nExpectLen = static_cast<uint8_t>(std::clamp(nExpectLen, 0, kRawReplyMax));
    m_nCmdDelay = m_nHostDelay + kRawAddend;
    const int nWaitMs = engine.ComputeReplyWait(m_nCmdDelay);
    const int nSendRecv =
        engine.SendRecv(frame, {.nWaitMs = nWaitMs, .nTries = std::clamp(nTries, 1, 3), .bRaw = true});
    if (nSendRecv == 0)
        return COMM_SEND_FAILED;
    if (nSendRecv != 1)
        return COMM_TIMEOUT;
    if (pReply)
        pReply->assign(frame.data, frame.data + frame.nRecvLen);
    return frame.nRecvLen < frame.nExpectLen ? COMM_LENGTH_ERROR : COMM_OK;
}

// ---- withdrawn ----

CCommResult CmySerialCommunication::Withdrawn() const {
    ShowMessage("此命令已经作废!");
    return COMM_UNKNOWN;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_Command42_CS() {
    return Withdrawn();
}

CCommResult CmySerialCommunication::Modbus_Command_Withdrawn_CS() {
    return Withdrawn();
}
