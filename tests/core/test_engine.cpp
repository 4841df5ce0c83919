// The transaction engine against the simulated instruments on an in-memory line: pieces, resends,
// silence, damaged replies, station 0, the wait rule, the reply deadline, full wait, the quick search
// probe, the stop request, the port settings and a vanishing device.

#include "comm/baudtable.h"
#include "sim/simbus.h"
#include "tests/core/commtestkit.h"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Engine : public CCommFixture {
protected:
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(1);
        m_responder = [this](const Bytes& request) { return m_bus.HandleRequest(request); };
    }
    // The reply of station 1 to a read of READ_SLL.
    static Bytes SllReply(float fValue) { return WithCrc(Concat({{1, 0x48, READ_SLL, 0x04}, FloatBytes(fValue)})); }
    // The reply wait of a parameter read becomes its addend alone: 100 ms.
    void UseHundredMsWait() { m_com.SetDelayTime_ByProduc(0); }
    size_t RequestCount(uint8_t byFc) const {
        size_t n = 0;
        for (const auto& request : m_bus.Requests())
            n += request.size() > 1 && request[1] == byFc;
        return n;
    }
    CSimBus m_bus{{1}};
};

TEST_F(Engine, ExchangeIsTracedLineByLine) {
    m_bus.SetParam(1, READ_SLL, 100.0f);
    float fValue = 0.0f;
    ASSERT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 100.0f);
    const Bytes request = WithCrc({1, 0x48, 0x54, 0x04});
    const Bytes reply = WithCrc({1, 0x48, 0x54, 0x04, 0x42, 0xC8, 0x00, 0x00});
    auto hex = [](const Bytes& bytes, bool bTrailing) {
        std::string str;
        char sz[4];
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(sz, sizeof sz, "%02X", bytes[i]);
            str += (i > 0 && !bTrailing ? " " : "") + std::string(sz) + (bTrailing ? " " : "");
        }
        return str;
    };
    const std::vector<CTraceLine> expected = {
        {0, "通讯延时=0,倍增后延时=0"}, {0, "●发:" + hex(request, false)}, {3, "RE0:" + hex(reply, true)},
        {3, "RE3:" + hex(reply, true)}, {2, "发:6,理收:10,实收:10"},       {1, "收:" + hex(reply, false)},
    };
    EXPECT_EQ(Traces(), expected);
    EXPECT_EQ(m_com.GetLastRecv(), "收:" + hex(reply, false));
    EXPECT_EQ(m_com.GetReplyAddress(), 1);
}

TEST_F(Engine, ReplyInTwoPiecesIsAssembledWithinOneTry) {
    CSimFault split;
    split.eKind = ESimFault::SplitReply;
    split.nSplitAt = 4;
    split.nPauseMs = 40;
    m_bus.AddFault(1, split);
    m_bus.SetParam(1, READ_SLH, 250.0f);
    float fValue = 0.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLH, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 250.0f);
    EXPECT_EQ(m_bus.Requests().size(), 1u);
    EXPECT_GE(CountTraces("Continue4"), 1);
    EXPECT_EQ(CountTraces("超时,重试"), 0);
}

TEST_F(Engine, ExceptionRepliesAreResentTwiceThenTaken) {
    struct CCase {
        std::vector<int> exceptionTries;
        CCommResult result;
    };
    const CCase cases[] = {{{1, 2}, COMM_OK}, {{}, COMM_DEV_PARA_ID_ERROR}};
    for (const auto& c : cases) {
        m_bus.ClearFaults(1);
        m_bus.ClearRequests();
        m_bus.AddException(1, 0x48, 2, c.exceptionTries);
        ClearTraces();
        float fValue = -9.0f;
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), c.result);
        EXPECT_EQ(fValue == -9.0f, c.result != COMM_OK);
        EXPECT_EQ(RequestCount(0x48), 3u);
        EXPECT_TRUE(HasTracePrefix(0, "●发:"));
        EXPECT_TRUE(HasTracePrefix(0, "●重发1:"));
        EXPECT_TRUE(HasTracePrefix(0, "●重发2:"));
        EXPECT_TRUE(HasTracePrefix(3, "RE1:"));
        EXPECT_EQ(HasTracePrefix(3, "RE2:"), c.result != COMM_OK);
    }
}

TEST_F(Engine, SilenceAfterThreeTriesIsATimeOut) {
    m_bus.AddFault(1, {ESimFault::Silence});
    float fValue = -9.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_TIMEOUT);
    EXPECT_EQ(fValue, -9.0f);
    EXPECT_EQ(m_bus.Requests().size(), 3u);
    EXPECT_EQ(CountTraces("超时,重试"), 2);
    EXPECT_EQ(CountTraces("超时没有收到数据"), 1);
    EXPECT_EQ(CountTraces("Continue5"), 15);
}

// A brief live read (the acquisition's for a station silent in its last round): silence ends it at
// the reply deadline, without silence polls or a further try; an exception reply is still asked
// again as always, and an answer is taken as always.
TEST_F(Engine, BriefReadEndsAtTheFirstSilentDeadline) {
    UseHundredMsWait();
    struct SCase {
        const char* szName;
        std::function<void()> fnArrange;
        CCommResult result;
        std::size_t nRequests;
        double dMaxMs;
    };
    const SCase cases[] = {
        {"silence", [this] { m_bus.AddFault(1, {ESimFault::Silence}); }, COMM_TIMEOUT, 1, 110},
        {"exception replies",
         [this] {
             m_bus.AddException(1, 0x43, 3, {1, 2, 3});
         },
         COMM_DEV_LENGTH_ERROR, 3, 400},
        {"an answer", [] {}, COMM_OK, 1, 110},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        m_bus.ClearFaults(1);
        m_bus.ClearRequests();
        c.fnArrange();
        ClearTraces();
        const CClock::TimePoint tStart = m_clock.Now();
        float fCurrent = 0;
        float fPercent = 0;
        EXPECT_EQ(m_com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent, kTargetStation, EPatience::Brief),
                  c.result);
        EXPECT_EQ(m_bus.Requests().size(), c.nRequests);
        EXPECT_LE(MsSince(tStart), c.dMaxMs);
        EXPECT_EQ(CountTraces("Continue5"), 0);
    }
    // Without it, the same silence has its three tries and fifteen polls.
    m_bus.ClearFaults(1);
    m_bus.AddFault(1, {ESimFault::Silence});
    float fCurrent = 0;
    EXPECT_EQ(m_com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, nullptr), COMM_TIMEOUT);
    EXPECT_EQ(CountTraces("Continue5"), 15);
}

TEST_F(Engine, SilentStationNumberReadHasOneTryAndReportsLength) {
    m_bus.AddFault(1, {ESimFault::Silence});
    float fValue = -9.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_DE, &fValue), COMM_LENGTH_ERROR);
    EXPECT_EQ(m_bus.Requests().size(), 1u);
    EXPECT_EQ(fValue, -9.0f);
}

TEST_F(Engine, DamagedAndPaddedReplies) {
    struct CCase {
        const char* pszName;
        CSimFault fault;
        CCommResult result;
    };
    CSimFault stray{ESimFault::StrayLeadingByte};
    stray.extra = {0xA5};
    CSimFault trailing{ESimFault::TrailingBytes};
    trailing.extra = {0x11, 0x22, 0x33};
    const CCase cases[] = {
        {"a stray byte in front: cut to ten bytes, then its CRC fails", stray, COMM_CRC_ERROR},
        {"extra bytes after a correct reply are dropped", trailing, COMM_OK},
        {"a wrong CRC", {ESimFault::WrongCrc}, COMM_CRC_ERROR},
        {"another parameter ID echoed", {ESimFault::WrongEcho}, COMM_UNKNOWN},
        {"a reply from another station", {ESimFault::OtherStation}, COMM_WRONG_STATION},
    };
    m_bus.SetParam(1, READ_KK, 3.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_bus.ClearFaults(1);
        m_bus.AddFault(1, c.fault);
        float fValue = -9.0f;
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_KK, &fValue), c.result);
        EXPECT_EQ(fValue, c.result == COMM_OK ? 3.5f : -9.0f);
    }
}

// A read changes nothing in the instrument, so a garbled reply is asked again; a write or an action
// keeps the one answer it got. A reply too short ends its try as silence, for either.
TEST_F(Engine, GarbledReplyIsAskedAgainForAReadOnly) {
    enum class EGarble { Crc, OtherStation, TooLong, TooShort };
    auto garble = [](Bytes frame, EGarble eGarble) {
        switch (eGarble) {
        case EGarble::Crc:
            frame.back() ^= 0xFF;
            break;
        case EGarble::OtherStation:
            frame[0] = 2;
            frame = WithCrc(Bytes(frame.begin(), frame.end() - 2));
            break;
        case EGarble::TooLong:
            frame.insert(frame.begin(), 0xA5);
            break;
        case EGarble::TooShort:
            frame.resize(frame.size() - 3);
            break;
        }
        return frame;
    };
    // The labels of the tries and the lines that start a resend, in order.
    auto resends = [this] {
        std::vector<std::string> lines;
        for (const auto& line : Traces()) {
            if (line.nKind == 0 && line.strText.starts_with("●"))
                lines.push_back(line.strText.substr(0, line.strText.find(':') + 1));
            else if (line.strText.ends_with(",重试"))
                lines.push_back(line.strText);
        }
        return lines;
    };
    using Lines = std::vector<std::string>;
    struct CCase {
        const char* pszName;
        EGarble eGarble;
        Lines readLines;
        CCommResult writeResult;
        Lines writeLines;
        const char* pszWriteKept; // why the reply the write kept is garbled; null: it is not
    };
    const CCase cases[] = {
        {"wrong CRC", EGarble::Crc, {"●发:", "CRC错误,重试", "●重发1:"}, COMM_CRC_ERROR, {"●发:"}, "CRC错误"},
        {"another station",
         EGarble::OtherStation,
         {"●发:", "站号不符,重试", "●重发1:"},
         COMM_WRONG_STATION,
         {"●发:"},
         "站号不符"},
        {"a byte too many", EGarble::TooLong, {"●发:", "CRC错误,重试", "●重发1:"}, COMM_CRC_ERROR, {"●发:"}, "CRC错误"},
        {"cut short",
         EGarble::TooShort,
         {"●发:", "超时,重试", "●重发1:"},
         COMM_OK,
         {"●发:", "超时,重试", "●重发1:"},
         nullptr},
    };
    // The reply taken, as the trace shows it: a garbled one as an error with its reason.
    auto taken = [this] {
        for (const auto& line : Traces())
            if (line.strText.starts_with("收:"))
                return line;
        return CTraceLine{};
    };
    auto replyInTurn = [this](Bytes first, Bytes then) {
        m_responder = [first, then, bFirst = true](const Bytes&) mutable {
            std::vector<CMemoryChunk> chunks{{0, bFirst ? first : then}};
            bFirst = false;
            return chunks;
        };
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        replyInTurn(garble(SllReply(7.0f), c.eGarble), SllReply(3.5f));
        m_requests.clear();
        ClearTraces();
        float fValue = -9.0f;
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
        EXPECT_EQ(fValue, 3.5f);
        EXPECT_EQ(resends(), c.readLines);
        EXPECT_EQ(taken().nKind, TraceKindNumber(ETraceKind::ReceivedFrame)) << "the good reply asked again";
        ASSERT_EQ(m_requests.size(), 2u);
        EXPECT_EQ(m_requests[1], m_requests[0]);

        const Bytes writeReply = WithCrc({1, 0x6E, READ_SLL, 0x00});
        replyInTurn(garble(writeReply, c.eGarble), writeReply);
        m_requests.clear();
        ClearTraces();
        EXPECT_EQ(m_com.Modbus_Write_Para_CS(READ_SLL, 3.5f), c.writeResult);
        EXPECT_EQ(resends(), c.writeLines);
        EXPECT_EQ(taken().nKind, TraceKindNumber(c.pszWriteKept ? ETraceKind::Error : ETraceKind::ReceivedFrame));
        if (c.pszWriteKept) {
            EXPECT_TRUE(taken().strText.ends_with(std::string(" ") + c.pszWriteKept)) << taken().strText;
        }
        EXPECT_EQ(m_requests.size(), c.writeLines.size() == 1 ? 1u : 2u);
    }
}

// One reply in five garbled (wrong CRC, another station, cut short), as a noisy line does: a read
// almost always gets its value within its three tries, and never a wrong one.
TEST_F(Engine, ReadsSurviveOneGarbledReplyInFive) {
    const std::pair<uint8_t, float> params[] = {{READ_SLL, 1.25f}, {READ_SLH, 250.0f}, {READ_KK, 3.5f}};
    for (const auto& [byId, fValue] : params)
        m_bus.SetParam(1, byId, fValue);
    CSimRandomFaults faults;
    faults.dGarble = 0.2;
    faults.uSeed = 24;
    m_bus.SetRandomFaults(faults);
    constexpr int kReads = 300;
    int nEmpty = 0;
    for (int i = 0; i < kReads; ++i) {
        const auto& [byId, fExpected] = params[i % std::size(params)];
        float fValue = -9.0f;
        if (m_com.Modbus_Read_Para_CS(byId, &fValue) == COMM_OK)
            EXPECT_EQ(fValue, fExpected);
        else
            ++nEmpty;
    }
    EXPECT_GT(m_bus.RandomFaultCounts().nGarble, kReads / 10);
    EXPECT_LT(nEmpty, kReads / 50);
}

TEST_F(Engine, StationZeroAcceptsWhicheverStationAnswers) {
    m_bus.RemoveInstrument(1);
    m_bus.AddInstrument(7, ESimModel::Transmitter);
    m_bus.Modify(7, [](CSimInstrument& instrument) { instrument.SetIdentText(2, "V2.1"); });
    m_com.SetStationAddress(0);
    uint8_t block[32] = {};
    EXPECT_EQ(m_com.Modbus_Read_ProductIdentifyCode_CS(2, block), COMM_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block)), "V2.1");
    EXPECT_EQ(m_com.GetReplyAddress(), 7);

    CSimFault other{ESimFault::OtherStation};
    other.nOtherStation = 3;
    m_bus.AddFault(7, other);
    m_com.SetStationAddress(7);
    EXPECT_EQ(m_com.Modbus_Read_ProductIdentifyCode_CS(2, block), COMM_WRONG_STATION);
    EXPECT_EQ(m_com.GetReplyAddress(), 3);
}

TEST_F(Engine, ImplausibleLiveValuesAreTracedAndStillDelivered) {
    m_bus.Modify(1, [](CSimInstrument& instrument) { instrument.HoldPressure(2500.0f); });
    float fPressure = 0, fTemperature = 0, fStatic = 0, fFourth = 0;
    EXPECT_EQ(m_com.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth), COMM_OK);
    EXPECT_EQ(fPressure, 2500.0f);
    EXPECT_TRUE(HasTracePrefix(111, "压力2500.000000,温度"));
    const auto traces = Traces();
    EXPECT_NE(traces.back().strText.find("收:01 41 10"), std::string::npos);
}

TEST_F(Engine, PressureAndAdcStopsAfterARejectedLiveRead) {
    m_bus.AddException(1, 0x41, 1);
    float fPressure = -9.0f;
    int nAdc = -9;
    EXPECT_EQ(m_com.Modbus_ReadNow_PressureAndADC_CS(&fPressure, &nAdc), COMM_DEV_FUNCTION_ERROR);
    EXPECT_EQ(RequestCount(0x45), 0u);
    EXPECT_EQ(fPressure, -9.0f);
    EXPECT_EQ(nAdc, -9);
}

TEST_F(Engine, ResetEndsAfterOnePauseAndOnePoll) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_com.Modbus_ResetProduct_CS(), COMM_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(m_bus.Requests().size(), 1u);
    EXPECT_EQ(CountTraces("Continue5"), 0);
    EXPECT_TRUE(HasTracePrefix(2, "发:5,理收:0,实收:0"));
}

// ---- the reply deadline ----

TEST_F(Engine, ReplyInPiecesAcrossTheDeadlineIsAssembledInOneTry) {
    UseHundredMsWait();
    const Bytes reply = SllReply(42.0f);
    ReplyAlways({{60, Bytes(reply.begin(), reply.begin() + 4)}, {180, Bytes(reply.begin() + 4, reply.end())}});
    const CClock::TimePoint tStart = m_clock.Now();
    float fValue = 0.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 42.0f);
    EXPECT_EQ(MsSince(tStart), 180.0); // the rest ends the first silence poll at once
    EXPECT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(CountTraces("Continue4"), 1);
    EXPECT_EQ(CountTraces("Continue5"), 1);
    EXPECT_EQ(CountTraces("超时,重试"), 0);
}

// An early complete reply ends the exchange at once; full wait sits the whole wait out, as before.
TEST_F(Engine, CompleteReplyEndsTheExchangeUnlessFullWait) {
    UseHundredMsWait();
    ReplyAlways({{5, SllReply(7.0f)}});
    for (const bool bFullWait : {false, true}) {
        SCOPED_TRACE(bFullWait ? "full wait" : "deadline");
        m_com.SetFullWait(bFullWait);
        m_clock.Advance(1s); // past the gap after the previous exchange
        const CClock::TimePoint tStart = m_clock.Now();
        float fValue = 0.0f;
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
        EXPECT_EQ(fValue, 7.0f);
        EXPECT_EQ(MsSince(tStart), bFullWait ? 100.0 : 5.0);
    }
}

// Records the engine's calls on the line with the clock's time of each (polls for the count are
// left out: how often the engine asks is its own business).
class CRecordingPort : public CSerialStream {
public:
    CRecordingPort(std::unique_ptr<CSerialStream> pLine, const CClock& clock, const CClock::TimePoint& tOrigin,
                   std::vector<std::string>& events)
        : m_pLine(std::move(pLine)), m_clock(clock), m_tOrigin(tOrigin), m_events(events) {}
    bool Purge() override { return Log("purge"), m_pLine->Purge(); }
    bool SetRts(bool bOn) override { return Log(bOn ? "rts on" : "rts off"), m_pLine->SetRts(bOn); }
    int Write(const uint8_t* pData, int nLen) override { return Log("write"), m_pLine->Write(pData, nLen); }
    int BytesWaiting() override { return m_pLine->BytesWaiting(); }
    int Read(uint8_t* pData, int nMax) override { return Log("read"), m_pLine->Read(pData, nMax); }
    bool Drain() override { return Log("drain"), m_pLine->Drain(); }
    int WaitReadable(CClock::Duration timeout, const CWakeEvent& wake) override {
        return Log("wait"), m_pLine->WaitReadable(timeout, wake);
    }
    void Close() override { m_pLine->Close(); }

private:
    void Log(const char* pszEvent) {
        const auto llMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.Now() - m_tOrigin);
        m_events.push_back(pszEvent + ("@" + std::to_string(llMs.count())));
    }
    std::unique_ptr<CSerialStream> m_pLine;
    const CClock& m_clock;
    const CClock::TimePoint& m_tOrigin;
    std::vector<std::string>& m_events;
};

// An RS-485 converter switched by RTS must release the line before the reply starts: RTS goes down
// as soon as the request has left the port. Full wait lowers it after the pause, as before.
TEST_F(Engine, RtsIsLoweredOnceTheRequestHasLeftThePort) {
    struct CCase {
        bool bFullWait;
        std::vector<std::string> events;
    };
    const CCase cases[] = {
        {false, {"purge@0", "rts on@0", "write@0", "drain@0", "rts off@0", "wait@0", "read@5"}},
        {true, {"purge@0", "rts on@0", "write@0", "rts off@100", "read@100"}},
    };
    UseHundredMsWait();
    std::vector<std::string> events;
    CClock::TimePoint tOrigin;
    m_com.SetPortOpener([&](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
        auto line = std::make_unique<CMemoryPort>(
            [](const Bytes&) {
                return std::vector<CMemoryChunk>{{5, SllReply(1.0f)}};
            },
            m_clock);
        return std::make_unique<CRecordingPort>(std::move(line), m_clock, tOrigin, events);
    });
    ASSERT_EQ(m_com.OpenSerialPort(), 1);
    for (const CCase& c : cases) {
        m_clock.Advance(1s);
        tOrigin = m_clock.Now();
        events.clear();
        m_com.SetFullWait(c.bFullWait);
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
        EXPECT_EQ(events, c.events) << (c.bFullWait ? "full wait" : "deadline");
    }
}

TEST_F(Engine, ExceptionReplyOnTheFirstTryIsResentAtOnce) {
    UseHundredMsWait();
    m_bus.AddException(1, 0x48, 2, {1});
    std::vector<double> sentAtMs;
    const CClock::TimePoint tStart = m_clock.Now();
    m_responder = [&](const Bytes& request) {
        sentAtMs.push_back(MsSince(tStart));
        return m_bus.HandleRequest(request);
    };
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
    ASSERT_EQ(sentAtMs.size(), 2u);
    // Only the silent interval between frames lies between the exception reply and the resend.
    EXPECT_LT(sentAtMs[1] - sentAtMs[0], 5.0);
    EXPECT_TRUE(HasTracePrefix(3, "RE1:"));
}

TEST_F(Engine, LateReplyInsideTheSilencePollsIsTaken) {
    UseHundredMsWait();
    ReplyAlways({{700, SllReply(3.0f)}});
    const CClock::TimePoint tStart = m_clock.Now();
    float fValue = 0.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 3.0f);
    EXPECT_EQ(MsSince(tStart), 700.0); // the third poll ends with the reply, not at its 250 ms
    EXPECT_EQ(CountTraces("Continue5"), 3);
    EXPECT_EQ(m_requests.size(), 1u);
}

// The classic master bug: a reply that comes after its try gave up must not answer the next request.
TEST_F(Engine, ReplyAfterTheSilenceWindowIsPurgedBeforeTheNextTry) {
    UseHundredMsWait();
    m_responder = [this](const Bytes&) {
        // The first request is answered just after its five polls ran out (100 + 5 x 250 ms).
        if (m_requests.size() == 1)
            return std::vector<CMemoryChunk>{{1351, SllReply(111.0f)}};
        return std::vector<CMemoryChunk>{{5, SllReply(222.0f)}};
    };
    float fValue = 0.0f;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 222.0f);
    EXPECT_EQ(m_requests.size(), 2u);
    EXPECT_EQ(CountTraces("超时,重试"), 1);
}

TEST_F(Engine, NoReplyCommandKeepsItsWholePause) {
    UseHundredMsWait();
    for (const bool bFullWait : {false, true}) {
        m_com.SetFullWait(bFullWait);
        m_clock.Advance(1s);
        const CClock::TimePoint tStart = m_clock.Now();
        EXPECT_EQ(m_com.Modbus_ResetProduct_CS(), COMM_OK);
        EXPECT_EQ(MsSince(tStart), 100.0) << (bFullWait ? "full wait" : "deadline");
    }
}

// Between the end of one exchange and the next request: 3.5 characters (1.75 ms above 19200 baud)
// plus the instrument's response delay.
TEST_F(Engine, NextRequestKeepsTheSilentIntervalAfterAReply) {
    struct CCase {
        int nBaud;
        int nParity;
        int nProductDelay;
        double dGapMs;
        bool bFullWait = false;
    };
    const CCase cases[] = {
        {19200, 2, 0, 3.5 * 11 * 1000 / 19200}, // 8E1: 11 bits a character
        {9600, 0, 0, 3.5 * 10 * 1000 / 9600},   // 8N1: 10 bits
        {115200, 2, 0, 1.75},
        {19200, 2, 30, 3.5 * 11 * 1000 / 19200 + 30},
        {19200, 2, 30, 0, true}, // full wait: the next request at once, as before
    };
    ReplyAlways({{0, SllReply(1.0f)}});
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.nBaud);
        m_com.SetBaudRate(c.nBaud);
        m_com.SetParity(c.nParity);
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        m_com.SetDelayTime_ByProduc(c.nProductDelay);
        m_com.SetFullWait(c.bFullWait);
        std::vector<CClock::TimePoint> sent;
        m_responder = [&](const Bytes&) {
            sent.push_back(m_clock.Now());
            return std::vector<CMemoryChunk>{{0, SllReply(1.0f)}};
        };
        m_clock.Advance(1s);
        ASSERT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
        const CClock::TimePoint tEnd = m_clock.Now();
        ASSERT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
        ASSERT_EQ(sent.size(), 2u);
        const double dGapMs = std::chrono::duration<double, std::milli>(sent[1] - tEnd).count();
        EXPECT_NEAR(dGapMs, c.dGapMs, 0.001);
    }
}

// The quick search: one try with a short deadline and no silence polls per station.
TEST_F(Engine, QuickProbeFindsInstrumentsAndSkipsEmptyStationsAfterOneShortTry) {
    m_bus.AddInstrument(3, ESimModel::Transmitter);
    std::vector<int> found;
    for (int nStation = 1; nStation <= 5; ++nStation) {
        SCOPED_TRACE(nStation);
        m_com.SetStationAddress(static_cast<uint8_t>(nStation));
        m_requests.clear();
        ClearTraces();
        const CClock::TimePoint tStart = m_clock.Now();
        const CCommResult result = m_com.Modbus_Probe_Station_CS(150);
        EXPECT_EQ(m_requests.size(), 1u);
        EXPECT_EQ(CountTraces("Continue5"), 0);
        if (result == COMM_OK) {
            found.push_back(nStation);
        } else {
            EXPECT_EQ(result, COMM_LENGTH_ERROR); // one try heard nothing, like a silent station-number read
            EXPECT_LT(MsSince(tStart), 155.0);    // the time-out and the gap before it
        }
    }
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
}

// A raw frame goes out as it is and its reply comes back unjudged: the expected count ends it at once;
// without a count, pieces are gathered until a silence poll hears nothing more; an exception reply
// is no reason to resend; silence tries again only as often as asked.
TEST_F(Engine, RawFrameTakesTheReplyAsItComes) {
    m_bus.SetParam(1, READ_SLL, 100.0f);
    const Bytes request = WithCrc({1, 0x48, READ_SLL, 0x04});
    const Bytes exception = WithCrc({1, 0xC8, 0x02});
    Bytes damaged = SllReply(100.0f);
    damaged.back() ^= 0xFF;
    struct CCase {
        const char* pszName;
        std::optional<CSimFault> fault;
        bool bException;
        int nExpect;
        int nTries;
        CCommResult result;
        Bytes reply;
        size_t nRequests;
        int nPolls; // silence polls traced
    };
    const CSimFault split{.eKind = ESimFault::SplitReply, .nPauseMs = 100, .nSplitAt = 4};
    const CCase cases[] = {
        {"expected count", std::nullopt, false, 10, 1, COMM_OK, SllReply(100.0f), 1, 0},
        {"until silence, in two pieces", split, false, 0, 1, COMM_OK, SllReply(100.0f), 1, 2},
        {"wrong CRC taken as it is", CSimFault{ESimFault::WrongCrc}, false, 10, 1, COMM_OK, damaged, 1, 0},
        {"exception, not resent", std::nullopt, true, 0, 3, COMM_OK, exception, 1, 1},
        {"shorter than expected", std::nullopt, false, 12, 1, COMM_LENGTH_ERROR, SllReply(100.0f), 1, 5},
        {"silence, two tries", CSimFault{ESimFault::Silence}, false, 0, 2, COMM_TIMEOUT, {}, 2, 10},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_bus.ClearFaults(1);
        m_bus.ClearRequests();
        if (c.fault)
            m_bus.AddFault(1, *c.fault);
        if (c.bException)
            m_bus.AddException(1, 0x48, 2);
        ClearTraces();
        Bytes reply;
        EXPECT_EQ(
            m_com.Modbus_SendRaw_CS(request.data(), static_cast<int>(request.size()), c.nExpect, c.nTries, &reply),
            c.result);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(m_bus.Requests(), std::vector<Bytes>(c.nRequests, request));
        EXPECT_EQ(CountTraces("Continue5"), c.nPolls);
    }
}

// ---- the stop request ----

// A stop ends the wait in progress at once and makes no further try; it ends with COMM_STOPPED and is
// traced as a time-out. Runs on the machine's clock: the stop comes from another thread, as the job
// service sends it.
TEST(EngineStop, StopEndsTheWaitInProgressAtOnce) {
    struct CCase {
        const char* pszName;
        int nHostDelay; // sets the reply wait
        bool bReset;    // a command that expects no reply
        bool bSilent;
    };
    const CCase cases[] = {
        {"inside the reply deadline", 2000, false, true},
        {"inside the silence polls", -90, false, true},
        {"inside the pause of a no-reply command", 2000, true, false},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimBus bus({1});
        if (c.bSilent)
            bus.AddFault(1, {ESimFault::Silence});
        std::vector<std::string> traces;
        std::mutex traceMutex;
        SetDebugInfoSink([&](ETraceKind, std::string_view strText) {
            std::lock_guard lock(traceMutex);
            traces.emplace_back(strText);
        });
        CmySerialCommunication com;
        com.SetPortOpener([&](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            return std::make_unique<CMemoryPort>([&](const Bytes& request) { return bus.HandleRequest(request); });
        });
        ASSERT_EQ(com.OpenSerialPort(), 1);
        com.SetStationAddress(1);
        com.SetHostDelay(c.nHostDelay);
        auto exchange = std::async(std::launch::async, [&] {
            return c.bReset ? com.Modbus_ResetProduct_CS() : com.Modbus_Read_Para_CS(READ_SLL, nullptr);
        });
        std::this_thread::sleep_for(150ms);
        const auto tStop = std::chrono::steady_clock::now();
        com.SetStopRequested(true);
        ASSERT_EQ(exchange.wait_for(1s), std::future_status::ready);
        EXPECT_LT(std::chrono::steady_clock::now() - tStop, 50ms);
        EXPECT_EQ(exchange.get(), COMM_STOPPED);
        EXPECT_EQ(bus.Requests().size(), 1u);
        {
            std::lock_guard lock(traceMutex);
            EXPECT_EQ(std::count(traces.begin(), traces.end(), "超时没有收到数据"), 1);
            EXPECT_EQ(std::count(traces.begin(), traces.end(), "超时,重试"), 0);
        }
        // While the stop stands nothing more goes out; cleared, the line works again.
        EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_STOPPED);
        EXPECT_EQ(bus.Requests().size(), 1u);
        com.SetStopRequested(false);
        bus.ClearFaults(1);
        com.SetHostDelay(-90);
        EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
        SetDebugInfoSink(nullptr);
    }
}

// ---- the wait rule ----

TEST_F(Engine, ReplyWaitFormulaAndBounds) {
    struct CCase {
        const char* pszName;
        int nDelay;
        int nProductDelay;
        float fMultiple;
        const char* pszTrace;
        int nPause;
        float fMultipleAfter;
    };
    const CCase cases[] = {
        {"no delay: the 10 ms floor", 0, 0, 1.0f, "通讯延时=0,倍增后延时=0", 10, 1.0f},
        {"200 ms at 4800 baud", 200, 0, 2.5f, "通讯延时=200,倍增后延时=500", 500, 2.5f},
        {"product delay adds", 100, 50, 1.0f, "通讯延时=150,倍增后延时=150", 150, 1.0f},
        {"multiple 0.5 is raised to 1.0", 100, 0, 0.5f, "通讯延时=100,倍增后延时=100", 100, 1.0f},
        {"multiple 7.0 is cut to 5.0", 100, 0, 7.0f, "通讯延时=100,倍增后延时=500", 500, 5.0f},
        {"20000 ms is cut to 10000 but traced whole", 20000, 0, 1.0f, "通讯延时=20000,倍增后延时=20000", 10000, 1.0f},
        {"truncated toward zero", 101, 0, 2.5f, "通讯延时=101,倍增后延时=252", 252, 2.5f},
        {"a negative wait counts as very long", 100, -150, 1.0f, "通讯延时=-50,倍增后延时=-50", 10000, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        ClearTraces();
        m_com.SetDelayTime_ByProduc(c.nProductDelay);
        m_com.SetDelayMultiple(c.fMultiple);
        EXPECT_EQ(EngineOf(m_com).ComputeReplyWait(c.nDelay), c.nPause);
        EXPECT_EQ(m_com.GetReplyWaitMs(), c.nPause);
        EXPECT_EQ(m_com.GetDelayMultiple(), c.fMultipleAfter);
        EXPECT_EQ(Traces(), (std::vector<CTraceLine>{{0, c.pszTrace}}));
    }
}

TEST_F(Engine, CommandWaitIsHostDelayPlusAddend) {
    m_com.SetHostDelay(30);
    m_com.SetDelayTime_ByProduc(-130);
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
    EXPECT_EQ(m_com.GetCmdDelay(), 130);
    EXPECT_TRUE(HasTracePrefix(0, "通讯延时=0,"));
}

// ---- port ----

// The baud code is what the instrument's baud-rate parameter holds.
TEST_F(Engine, OpeningAppliesThePerBaudTiming) {
    struct CCase {
        int nBaud;
        std::optional<int> nCode;
        int nByteTimeout;
        float fMultiple;
    };
    const CCase cases[] = {{4800, 0, 16, 2.5f}, {9600, 1, 5, 1.0f},   {19200, 2, 3, 1.0f},          {38400, 3, 2, 1.0f},
                           {57600, 4, 1, 1.0f}, {115200, 5, 1, 1.0f}, {1200, std::nullopt, 5, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(BaudCodeOf(c.nBaud), c.nCode);
        if (c.nCode) {
            EXPECT_EQ(BaudRateOfCode(*c.nCode), c.nBaud);
        }
        m_com.SetBaudRate(c.nBaud);
        m_com.SetParity(1);
        m_com.SetStopBits(2);
        ClearTraces();
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        EXPECT_EQ(m_com.GetByteTimeoutMultiplier(), c.nByteTimeout) << c.nBaud;
        EXPECT_EQ(m_com.GetDelayMultiple(), c.fMultiple) << c.nBaud;
        EXPECT_EQ(m_lastSettings.nBaudRate, c.nBaud);
        EXPECT_EQ(m_lastSettings.nParity, 1);
        EXPECT_EQ(m_lastSettings.nStopBits, 2);
        EXPECT_EQ(Traces(),
                  (std::vector<CTraceLine>{{0, "波特率:" + std::to_string(c.nBaud) +
                                                   ",数据位:8,校验(无=0,奇=1,偶=2):1,停止位(无=2,奇偶=1):2"}}));
    }
}

// A command that names its station sends to it, judges the reply against it and leaves the target
// station alone; clearing the station number always goes to station 0.
TEST_F(Engine, TheStationTravelsWithTheRequest) {
    CSimBus bus{{1, 3}};
    m_responder = [&bus](const Bytes& request) { return bus.HandleRequest(request); };
    bus.SetParam(3, READ_SLL, 30.0f);
    float fValue = 0.0f;
    ASSERT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue, 3), COMM_OK);
    EXPECT_EQ(fValue, 30.0f);
    EXPECT_EQ(m_com.GetStationAddress(), 1) << "the target is untouched";
    EXPECT_EQ(m_com.GetReplyAddress(), 3);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests.back()[0], 3);
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue, 5), COMM_TIMEOUT) << "nobody at 5";
    EXPECT_EQ(m_requests.back()[0], 5);
    m_com.Modbus_Clear_StationNumber_CS();
    EXPECT_EQ(m_requests.back()[0], 0);
    EXPECT_EQ(m_com.GetStationAddress(), 1);
}

// Two lines share nothing: while an exchange on one is held up inside its instrument, the other
// line's exchange runs to its end, and each line keeps its own port findings.
TEST_F(Engine, EachLineHasItsOwnLockAndPortFindings) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    m_responder = [&](const Bytes& request) {
        entered.set_value();
        released.wait();
        return m_bus.HandleRequest(request);
    };
    auto held = std::async(std::launch::async, [this] { return m_com.Modbus_Read_Para_CS(READ_SLL, nullptr); });
    entered.get_future().wait();

    CSimBus otherBus{{1}};
    CmySerialCommunication other;
    other.SetPortOpener([&otherBus](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
        return std::make_unique<CMemoryPort>(
            [&otherBus](const Bytes& request) { return otherBus.HandleRequest(request); });
    });
    other.SetStationAddress(1);
    ASSERT_EQ(other.OpenSerialPort(), 1);
    auto free = std::async(std::launch::async, [&other] { return other.Modbus_Read_Para_CS(READ_SLL, nullptr); });
    const bool bFreeEnded = free.wait_for(5s) == std::future_status::ready;
    release.set_value();
    ASSERT_TRUE(bFreeEnded) << "the other line waited for this line's exchange";
    EXPECT_EQ(free.get(), COMM_OK);
    EXPECT_EQ(held.get(), COMM_OK);

    EXPECT_EQ(m_com.TestPortUsable(5), 1);
    EXPECT_TRUE(m_com.IsPortUsable(5));
    EXPECT_FALSE(other.IsPortUsable(5));
}

TEST_F(Engine, PortNumberChangeClosesAndProbeRecordsUsability) {
    m_com.SetPortNumber(m_com.GetPortNumber());
    EXPECT_TRUE(m_com.IsPortOpen());
    m_com.SetPortNumber(m_com.GetPortNumber() + 1);
    EXPECT_FALSE(m_com.IsPortOpen());

    EXPECT_FALSE(m_com.IsPortUsable(5));
    EXPECT_EQ(m_com.TestPortUsable(5), 1);
    EXPECT_TRUE(m_com.IsPortUsable(5));
    EXPECT_EQ(m_com.TestPortUsable(32), 0);
    EXPECT_FALSE(m_com.IsPortUsable(32));

    m_com.SetPortOpener([](int, const CSerialLineSettings*) { return std::unique_ptr<CSerialStream>(); });
    EXPECT_EQ(m_com.TestPortUsable(5), 0);
    EXPECT_FALSE(m_com.IsPortUsable(5));
    EXPECT_EQ(m_com.OpenSerialPort(), 0);
    EXPECT_FALSE(m_com.IsPortOpen());
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_PORT_CLOSED);
}

TEST_F(Engine, DeviceVanishingMidExchangeFailsAndClosesThePort) {
    struct CCase {
        const char* pszName;
        bool bBeforeWrite;
    };
    for (const CCase& c : {CCase{"gone before the request", true}, CCase{"gone while the reply is awaited", false}}) {
        SCOPED_TRACE(c.pszName);
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        CMemoryPort* pPort = m_pPort;
        if (c.bBeforeWrite)
            pPort->SetGone(true);
        else
            m_responder = [this, pPort](const Bytes& request) {
                pPort->SetGone(true);
                return m_bus.HandleRequest(request);
            };
        float fValue = -9.0f;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_PORT_CLOSED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(fValue, -9.0f);
        EXPECT_FALSE(m_com.IsPortOpen());
        // The next command fails at once instead of touching a dead device.
        EXPECT_EQ(m_com.Modbus_ResetProduct_CS(), COMM_PORT_CLOSED);
        m_responder = [this](const Bytes& request) { return m_bus.HandleRequest(request); };
    }
}

// Noise of any length (up to beyond the receive buffer) and content: no crash, no write outside a
// buffer, only result codes of the evaluation, and the output written only on success.
TEST_F(Engine, NoiseRepliesYieldEvaluationResults) {
    std::mt19937 rng(2024);
    const std::set<int> allowed = {COMM_OK.Code(),
                                   COMM_UNKNOWN.Code(),
                                   COMM_CRC_ERROR.Code(),
                                   COMM_DEV_CRC_ERROR.Code(),
                                   COMM_DEV_FUNCTION_ERROR.Code(),
                                   COMM_DEV_LENGTH_ERROR.Code(),
                                   COMM_DEV_PARA_ID_ERROR.Code()};
    for (int i = 0; i < 120; ++i) {
        Bytes noise(10 + rng() % 440);
        for (auto& by : noise)
            by = static_cast<uint8_t>(rng());
        if (i % 3 == 0) // well-formed frames with a random body reach the matching rules
            noise = WithCrc(Bytes(noise.begin(), noise.begin() + 8));
        if (i % 5 == 0)
            noise[1] = static_cast<uint8_t>(0xC0 | (rng() & 0x2F)); // looks like an exception reply
        std::vector<CMemoryChunk> chunks;
        for (size_t nAt = 0; nAt < noise.size(); nAt += 64)
            chunks.push_back({0, Bytes(noise.begin() + nAt, noise.begin() + std::min(noise.size(), nAt + 64))});
        ReplyAlways(chunks);
        float fValue = -9.0f;
        const CCommResult result = m_com.Modbus_Read_Para_CS(READ_SLL, &fValue);
        EXPECT_TRUE(allowed.count(result.Code())) << "result " << result << " for case " << i;
        if (result != COMM_OK) {
            EXPECT_EQ(fValue, -9.0f);
        }
    }
}

TEST_F(Engine, ExchangesOfTwoThreadsNeverInterleave) {
    auto reader = [this](uint8_t byId) {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(m_com.Modbus_Read_Para_CS(byId, nullptr), COMM_OK);
    };
    std::thread first(reader, READ_SLL);
    std::thread second(reader, READ_SLH);
    first.join();
    second.join();
    EXPECT_EQ(m_bus.Requests().size(), 20u);
}

} // namespace
