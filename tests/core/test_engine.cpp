// The transaction engine against the simulated instruments on an in-memory line: pieces, resends,
// silence, damaged replies, station 0, the wait rule, the port settings and a vanishing device.

#include "sim/simbus.h"
#include "tests/core/commtestkit.h"

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace {

class Engine : public CCommFixture {
protected:
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(1);
        m_responder = [this](const Bytes& request) { return m_bus.HandleRequest(request); };
    }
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
        {"a reply from another station", {ESimFault::OtherStation}, COMM_UNKNOWN},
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
    EXPECT_EQ(m_com.Modbus_Read_ProductIdentifyCode_CS(2, block), COMM_UNKNOWN);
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

TEST_F(Engine, OpeningAppliesThePerBaudTiming) {
    struct CCase {
        int nBaud;
        int nByteTimeout;
        float fMultiple;
    };
    const CCase cases[] = {{4800, 16, 2.5f}, {9600, 5, 1.0f},   {19200, 3, 1.0f}, {38400, 2, 1.0f},
                           {57600, 1, 1.0f}, {115200, 1, 1.0f}, {1200, 5, 1.0f}};
    for (const auto& c : cases) {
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

TEST_F(Engine, PortNumberChangeClosesAndProbeRecordsUsability) {
    m_com.SetPortNumber(m_com.GetPortNumber());
    EXPECT_TRUE(m_com.IsPortOpen());
    m_com.SetPortNumber(m_com.GetPortNumber() + 1);
    EXPECT_FALSE(m_com.IsPortOpen());

    g_bPortUsable[5] = 0;
    EXPECT_EQ(m_com.TestPortUsable(5), 1);
    EXPECT_EQ(g_bPortUsable[5], 1);
    EXPECT_EQ(m_com.TestPortUsable(32), 0);

    m_com.SetPortOpener([](int, const CSerialLineSettings*) { return std::unique_ptr<CSerialStream>(); });
    EXPECT_EQ(m_com.TestPortUsable(5), 0);
    EXPECT_EQ(g_bPortUsable[5], 0);
    EXPECT_EQ(m_com.OpenSerialPort(), 0);
    EXPECT_FALSE(m_com.IsPortOpen());
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_SEND_FAILED);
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
        EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_SLL, &fValue), COMM_SEND_FAILED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(fValue, -9.0f);
        EXPECT_FALSE(m_com.IsPortOpen());
        // The next command fails at once instead of touching a dead device.
        EXPECT_EQ(m_com.Modbus_ResetProduct_CS(), COMM_SEND_FAILED);
        m_responder = [this](const Bytes& request) { return m_bus.HandleRequest(request); };
    }
}

// Noise of any length (up to beyond the receive buffer) and content: no crash, no write outside a
// buffer, only result codes of the evaluation, and the output written only on success.
TEST_F(Engine, NoiseRepliesYieldEvaluationResults) {
    std::mt19937 rng(2024);
    const std::set<int> allowed = {COMM_OK.Code(),           COMM_UNKNOWN.Code(),          COMM_CRC_ERROR.Code(),
                                   COMM_DEV_CRC_ERROR.Code(), COMM_DEV_FUNCTION_ERROR.Code(), COMM_DEV_LENGTH_ERROR.Code(),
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
