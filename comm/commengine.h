#pragma once
// The engine's own header: the request and reply buffers, the try loop with its reply deadline and
// the gap between frames, and the wait rule. Only the communication code and the engine's tests see
// it; pages and tools use comm/myserialcommunication.h.
#ifndef QUORVEL_COMM_INTERNALS
#error "comm/commengine.h belongs to the communication engine; include comm/myserialcommunication.h"
#endif

#include "comm/commandtable.h"
#include "comm/myserialcommunication.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

constexpr int kFrameBufferSize = 400;
constexpr int kRawReplyMax = 255; // a raw frame and its reply, each

// printf-style text of one trace line (at most 255 bytes).
std::string FormatTrace(const char* pFormat, auto... args) {
    char szText[256];
    std::snprintf(szText, sizeof szText, pFormat, args...);
    return szText;
}

// One reply as the transaction collected it.
struct ModbusRecvFrame {
    uint8_t data[kFrameBufferSize] = {};
    uint8_t nRecvLen = 0;
    uint8_t nExpectLen = 0; // normal reply length; 0 = no reply expected
    uint8_t nErrLen = 5;    // exception reply length
    uint8_t bErrReply = 0;
};

// How long one exchange listens: the reply deadline of each try, the tries, the silence polls after
// the deadline.
struct CReplyWindow {
    int nWaitMs;
    int nTries;
    int nSilencePolls = 5;
    bool bRaw = false;          // a raw frame: bytes taken as they come, nothing judged
    bool bRetryGarbled = false; // a reply with a wrong CRC or from another station is asked again
    bool bSilenceEnds = false;  // a try that hears nothing by its deadline ends the exchange (Silence)
};

// How one exchange ended.
enum class EExchange {
    Replied,    // a reply was taken (or none was expected): judge the frame
    TriesSpent, // the allowed tries ended while a further one was due: the empty frame is judged
    Silence,    // the last try (a command's third) heard nothing
    Stopped,    // a stop request ended it, or it was started while one was pending
    PortClosed, // the port was not open, or the device failed a write or read and the port was closed
};

// The result of an exchange that left no frame to judge; nullopt for Replied and TriesSpent.
std::optional<CCommResult> ResultWithoutFrame(EExchange eEnd);

class CCommEngine {
public:
    explicit CCommEngine(CmySerialCommunication& com) : m_com(com) {}

    void MakeSendCrc(const uint8_t* pData, int nLen);
    int CheckRecvCrc(const ModbusRecvFrame& frame) const;

    // The transaction on the request in m_SendBuf.
    EExchange Modbus_SendRecv(ModbusRecvFrame& frame, int nDelay, int nTries, bool bRetryGarbled = false);
    EExchange SendRecv(ModbusRecvFrame& frame, const CReplyWindow& window);
    // The reply wait of one exchange: clamps the delay multiple, traces the delay and the multiplied
    // wait, and returns the deadline of each try (the multiplied wait bounded into 10..10000 ms).
    int ComputeReplyWait(int nDelay);
    // The silent interval kept between the end of a reply (or a time-out) and the next request.
    CClock::Duration InterFrameGap() const;
    CClock::Duration NetAllowance(const CSerialStream& port) const;

    // Build the request to byStation, run the exchange with the command's wait, judge the reply.
    CCommResult RunCommand(const CCommandRow& row, uint8_t byStation, std::initializer_list<uint8_t> body,
                           ModbusRecvFrame& frame, int nTries = 3, EPatience ePatience = EPatience::Full);
    CCommResult RunCommand(const CCommandRow& row, uint8_t byStation, const uint8_t* pBody, int nBodyLen,
                           ModbusRecvFrame& frame, int nTries = 3, EPatience ePatience = EPatience::Full);
    void BuildRequest(const CCommandRow& row, uint8_t byStation, const uint8_t* pBody, int nBodyLen,
                      ModbusRecvFrame& frame);
    CCommResult Evaluate(const CCommandRow& row, const ModbusRecvFrame& frame, EExchange eEnd) const;

    // The request as built by the last command.
    uint8_t m_SendBuf[kFrameBufferSize] = {};
    uint8_t m_nSendLen = 0;

private:
    enum class EReceive { Finished, NextTry, TimedOut, DeviceFailed, Stopped };

    bool IsNormalReply(const CCommandRow& row, const ModbusRecvFrame& frame) const;
    // Judged against the station the request went to, whatever the target is set to meanwhile.
    bool StationFits(uint8_t byStation) const { return m_SendBuf[0] == 0 || byStation == m_SendBuf[0]; }
    EReceive ReceiveReply(ModbusRecvFrame& frame, uint8_t* pBuf, int& nTotal, int nTry, const CReplyWindow& window,
                          CClock::TimePoint tDeadline);
    EReceive ReceiveRaw(ModbusRecvFrame& frame, uint8_t* pBuf, int& nTotal, int nTry, const CReplyWindow& window,
                        CClock::TimePoint tDeadline);
    EReceive TimedOutTry(int nTry, int nTries);
    // Why a finished reply cannot be the answer, whatever it says; nullptr when it may be.
    const char* GarbledReply(const uint8_t* pBuf, int nTotal) const;
    // Waits up to d for received bytes (full wait: sits d out); false when a stop ended the wait.
    bool WaitForBytes(CClock::Duration d, int& nWaiting);
    bool SleepUntil(CClock::TimePoint tUntil);
    EExchange FinishExchange(ModbusRecvFrame& frame, const uint8_t* pBuf, int nTotal, const char* pszGarbled);
    EExchange DropFailedPort();
    EExchange EndByStop();
    void MarkLineQuiet();

    CmySerialCommunication& m_com;
    uint8_t m_byCrcFirst = 0xFF;
    uint8_t m_byCrcSecond = 0xFF;
    CClock::TimePoint m_tLineQuiet{}; // no request goes out before this
};

// The engine behind a communication object, for the engine's tests.
CCommEngine& EngineOf(CmySerialCommunication& com);
