// The two-point trim on the in-memory line: the zero-drift command and what it says, the poll of
// pressure and ADC count paced on the manual clock, a trim taken between two polls, and how a
// failed reading, a silent station and a stop end the poller.

#include "ops/trim.h"
#include "tests/core/opstestkit.h"

namespace {

constexpr uint8_t kFcLivePressure = 0x41;
constexpr uint8_t kFcLiveAdc = 0x45;
constexpr uint8_t kFcZeroDrift = 0x64;

class OpsTrim : public COpsFixture {
protected:
    // Runs the poller: the trim in nTrimMode is asked for before poll nTrimAt (0: none); the stop
    // is raised after reading nStopAfter (0: never). Keeps the readings and when each came in.
    CTrimPollerOutcome Poll(int nTrimAt, int nTrimMode, int nStopAfter) {
        int nAsked = 0;
        CTrimPollerHooks hooks;
        hooks.fnTakeTrim = [&]() -> std::optional<int> {
            return ++nAsked == nTrimAt ? std::optional<int>(nTrimMode) : std::nullopt;
        };
        hooks.fnReading = [&](const CTrimReading& reading) {
            m_readings.push_back(reading);
            m_readAt.push_back(m_clock.Now());
            if (static_cast<int>(m_readings.size()) == nStopAfter)
                m_com.SetStopRequested(true);
        };
        m_tStart = m_clock.Now();
        return RunTrimPoller(Context(), hooks);
    }

    std::vector<CTrimReading> m_readings;
    std::vector<CClock::TimePoint> m_readAt;
    CClock::TimePoint m_tStart;
};

TEST_F(OpsTrim, TrimSaysHowItWent) {
    const struct {
        const char* pszCase;
        int nMode;
        uint8_t byException; // 0: the instrument takes the trim
        int nStation;        // 9: nobody answers
        CCommResult result;
        const char* pszMessage;
    } cases[] = {
        {"PV clear", TRIM_PV_CLEAR, 0, 1, COMM_OK, "PV清零成功!"},
        {"zero trim", TRIM_ZERO, 0, 1, COMM_OK, "零点微调成功!"},
        {"full trim", TRIM_FULL, 0, 1, COMM_OK, "满点微调成功!"},
        {"not calibrated", TRIM_ZERO, 4, 1, COMM_DEV_NOT_CALIBRATED, "产品未校准，微调失败!"},
        {"out of range", TRIM_FULL, 5, 1, COMM_DEV_TRIM_RANGE_ERROR, "偏差超出微调范围，微调失败！"},
        {"other exception", TRIM_ZERO, 3, 1, COMM_DEV_LENGTH_ERROR, "微调失败!"},
        {"absent station", TRIM_ZERO, 0, 9, COMM_TIMEOUT, "微调失败!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_requests.clear();
        m_bus.Modify(1, [&](CSimInstrument& instrument) { instrument.SetZeroDriftException(c.byException); });
        m_com.SetStationAddress(static_cast<uint8_t>(c.nStation));
        const COpOutcome outcome = TrimZeroDrift(Context(), c.nMode);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{c.pszMessage});
        ASSERT_FALSE(m_requests.empty());
        EXPECT_EQ(m_requests.back(), WithCrc({static_cast<uint8_t>(c.nStation), kFcZeroDrift, uint8_t(c.nMode)}));
    }
}

// A reading every poll period: nothing but the pause before it, each one the pressure then the ADC count.
TEST_F(OpsTrim, PollsEveryPeriodUntilStopped) {
    m_bus.Modify(1, [](CSimInstrument& instrument) { instrument.HoldPressure(12.5f); });
    const CTrimPollerOutcome outcome = Poll(0, 0, 3);
    EXPECT_TRUE(outcome.Stopped());
    EXPECT_TRUE(outcome.vecMessages.empty());
    EXPECT_FALSE(outcome.bGoesOn);
    ASSERT_EQ(m_readings.size(), 3u);
    EXPECT_EQ(m_readings[0].fPressure, 12.5f);
    EXPECT_EQ(FunctionCodes(), (std::vector<int>{kFcLivePressure, kFcLiveAdc, kFcLivePressure, kFcLiveAdc,
                                                 kFcLivePressure, kFcLiveAdc}));
    CClock::TimePoint tBefore = m_tStart;
    for (const CClock::TimePoint tRead : m_readAt) {
        const double dMs = std::chrono::duration<double, std::milli>(tRead - tBefore).count();
        EXPECT_GE(dMs, kTrimPollMs);
        EXPECT_LT(dMs, kTrimPollMs + 100);
        tBefore = tRead;
    }
    EXPECT_EQ(m_progress.positions, std::vector<int>{0});
}

// A trim asked for while polling goes out before the next poll, without its pause, and ends the
// run; polling is to go on after its message, unless it failed (an exception reply is asked
// again twice, as every exception reply).
TEST_F(OpsTrim, TrimIsTakenBetweenPolls) {
    const struct {
        uint8_t byException;
        bool bGoesOn;
        const char* pszMessage;
        int nTrimRequests;
    } cases[] = {
        {0, true, "满点微调成功!", 1},
        {4, false, "产品未校准，微调失败!", 3},
    };
    for (const auto& c : cases) {
        m_requests.clear();
        m_readings.clear();
        m_readAt.clear();
        m_bus.Modify(1, [&](CSimInstrument& instrument) { instrument.SetZeroDriftException(c.byException); });
        const CTrimPollerOutcome outcome = Poll(3, TRIM_FULL, 0);
        EXPECT_EQ(outcome.bGoesOn, c.bGoesOn);
        EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{c.pszMessage});
        EXPECT_EQ(m_readings.size(), 2u);
        std::vector<int> codes{kFcLivePressure, kFcLiveAdc, kFcLivePressure, kFcLiveAdc};
        codes.insert(codes.end(), c.nTrimRequests, kFcZeroDrift);
        EXPECT_EQ(FunctionCodes(), codes);
        EXPECT_LT(MsSince(m_readAt.back()), kTrimPollMs);
    }
}

// What ends the poller besides a trim: the message of a failed reading, and nothing for a stop.
TEST_F(OpsTrim, FailedReadingOrStopEndsThePoller) {
    const struct {
        const char* pszCase;
        int nStation;
        uint8_t byExceptionFc; // 0: none
        bool bStopAtAdc;
        CCommResult result;
        std::vector<std::string> messages;
        size_t nRequests;
    } cases[] = {
        {"exception to the ADC read", 1, kFcLiveAdc, false, COMM_DEV_LENGTH_ERROR, {"压力和压力AD读取错误!"}, 4},
        {"absent station", 9, 0, false, COMM_TIMEOUT, {"压力和压力AD读取错误!"}, 3},
        {"stop during the ADC read", 1, 0, true, COMM_STOPPED, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_requests.clear();
        m_readings.clear();
        m_com.SetStopRequested(false);
        m_bus.ClearFaults(1);
        if (c.byExceptionFc != 0)
            m_bus.AddException(1, c.byExceptionFc, 3);
        if (c.bStopAtAdc)
            StopAtRequest(kFcLiveAdc);
        m_com.SetStationAddress(static_cast<uint8_t>(c.nStation));
        const auto tStart = m_clock.Now();
        const CTrimPollerOutcome outcome = Poll(0, 0, 0);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.vecMessages, c.messages);
        EXPECT_TRUE(m_readings.empty());
        EXPECT_EQ(m_requests.size(), c.nRequests);
        if (c.bStopAtAdc) { // the stop ends the reply wait at once
            EXPECT_LT(MsSince(tStart), kTrimPollMs + 20);
        }
    }
}

} // namespace
