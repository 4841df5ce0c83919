// The process monitor on the in-memory line: the unit read and its limits, one cycle per period on
// the manual clock (and no pause after a slow cycle), the cycle a failed read completes before the
// monitor ends, the station shown, and a stop in the middle of a cycle.

#include "model/myproductorpara.h"
#include "ops/monitorpoll.h"
#include "tests/core/opstestkit.h"

namespace {

constexpr uint8_t kFcReadPara = 0x48;
constexpr uint8_t kFcLiveValues = 0x41;
constexpr uint8_t kFcCurrent = 0x43;

class OpsMonitor : public COpsFixture {
protected:
    // Runs the monitor; the stop is raised after cycle nStopAfter (0: never).
    CMonitorOutcome Monitor(int nStopAfter) {
        CMonitorHooks hooks;
        hooks.fnUnitCode = [this](int nUnit) { m_units.push_back(nUnit); };
        hooks.fnCycleBegins = [this] { m_begins.push_back(m_clock.Now()); };
        hooks.fnCycleRead = [this, nStopAfter](const CMonitorReading& reading) {
            m_readings.push_back(reading);
            m_reads.push_back(m_clock.Now());
            if (static_cast<int>(m_readings.size()) == nStopAfter)
                m_com.SetStopRequested(true);
        };
        m_tStart = m_clock.Now();
        return RunMonitor(Context(), hooks);
    }
    static double Ms(CClock::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

    std::vector<int> m_units;
    std::vector<CMonitorReading> m_readings;
    std::vector<CClock::TimePoint> m_begins, m_reads;
    CClock::TimePoint m_tStart;
};

TEST_F(OpsMonitor, UnitCodeIsLimitedToTheKnownUnits) {
    const struct {
        float fCode;
        int nKept;
    } cases[] = {{35.0f, 28}, {-3.0f, 0}, {0.5f, 0}, {7.9f, 7}, {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(LimitUnitCode(c.fCode), c.nKept) << c.fCode;
}

// The unit once, then current and live values per cycle, each cycle starting one period after the
// one before; the station that replied is shown once.
TEST_F(OpsMonitor, CyclesRunOnePerPeriod) {
    m_bus.SetParam(1, READ_DOUT_KPA, 7.0f);
    m_bus.Modify(1, [](CSimInstrument& instrument) { instrument.HoldPressure(42.5f); });
    const CMonitorOutcome outcome = Monitor(3);
    EXPECT_TRUE(outcome.Stopped());
    EXPECT_TRUE(outcome.vecMessages.empty());
    EXPECT_EQ(m_units, std::vector<int>{7});
    EXPECT_EQ(FunctionCodes(), (std::vector<int>{kFcReadPara, kFcCurrent, kFcLiveValues, kFcCurrent, kFcLiveValues,
                                                 kFcCurrent, kFcLiveValues}));
    EXPECT_EQ(m_requests.front(), WithCrc({1, kFcReadPara, READ_DOUT_KPA, 0x04}));
    ASSERT_EQ(m_readings.size(), 3u);
    EXPECT_EQ(m_readings[2].fPressure, 42.5f);
    EXPECT_EQ(m_progress.stations, std::vector<int>{1});
    // The first period starts before the unit read; a pause is cut to whole milliseconds.
    CClock::TimePoint tPeriod = m_tStart;
    for (const CClock::TimePoint tBegin : m_begins) {
        EXPECT_GT(Ms(tBegin - tPeriod), kMonitorPeriodMs - 1);
        EXPECT_LE(Ms(tBegin - tPeriod), kMonitorPeriodMs);
        tPeriod = tBegin;
    }
}

// Cycles that take longer than the period leave no pause: the next one starts as the last ends.
TEST_F(OpsMonitor, SlowCyclesFollowEachOtherAtOnce) {
    m_bus.SetParam(1, READ_CDLY, 200);
    m_com.SetDelayTime_ByProduc(150);
    Monitor(3);
    ASSERT_EQ(m_begins.size(), 3u);
    for (size_t i = 0; i + 1 < m_begins.size(); ++i) {
        EXPECT_GT(Ms(m_reads[i] - m_begins[i]), kMonitorPeriodMs - kMonitorMinSleepMs);
        EXPECT_EQ(m_begins[i + 1], m_reads[i]);
    }
}

// A failed read is told, its cycle still completes and is handed over, then the monitor ends; a
// failed unit read monitors nothing; a stop inside a cycle hands nothing over and tells nothing.
TEST_F(OpsMonitor, FailuresAndStops) {
    const struct {
        const char* pszCase;
        int nStation;
        uint8_t byExceptionFc; // 0: none
        uint8_t byStopAtFc;    // 0: none
        std::vector<std::string> messages;
        bool bUnitFailed;
        size_t nCyclesRead;
        std::vector<int> codes;
    } cases[] = {
        {"current read fails",
         1,
         kFcCurrent,
         0,
         {"读取电流和静压参数错误!"},
         false,
         1,
         {kFcReadPara, kFcCurrent, kFcCurrent, kFcCurrent, kFcLiveValues}},
        {"live read fails",
         1,
         kFcLiveValues,
         0,
         {"读取压力和温度参数错误!"},
         false,
         1,
         {kFcReadPara, kFcCurrent, kFcLiveValues, kFcLiveValues, kFcLiveValues}},
        {"unit read fails",
         1,
         kFcReadPara,
         0,
         {"读取压力输出单位参数异常！产品端 数据长度错误"},
         true,
         0,
         {kFcReadPara, kFcReadPara, kFcReadPara}},
        {"absent station",
         9,
         0,
         0,
         {"读取压力输出单位参数异常！超时没有收到响应"},
         true,
         0,
         {kFcReadPara, kFcReadPara, kFcReadPara}},
        {"stop in the live read", 1, 0, kFcLiveValues, {}, false, 0, {kFcReadPara, kFcCurrent, kFcLiveValues}},
        {"stop in the unit read", 1, 0, kFcReadPara, {}, false, 0, {kFcReadPara}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        m_requests.clear();
        m_readings.clear();
        m_progress.positions.clear();
        m_com.SetStopRequested(false);
        m_bus.ClearFaults(1);
        if (c.byExceptionFc != 0)
            m_bus.AddException(1, c.byExceptionFc, 3);
        if (c.byStopAtFc != 0)
            StopAtRequest(c.byStopAtFc);
        m_com.SetStationAddress(static_cast<uint8_t>(c.nStation));
        const CMonitorOutcome outcome = Monitor(0);
        EXPECT_EQ(outcome.vecMessages, c.messages);
        EXPECT_EQ(outcome.Stopped(), c.byStopAtFc != 0);
        EXPECT_EQ(outcome.Ok(), false);
        EXPECT_EQ(outcome.bUnitFailed, c.bUnitFailed);
        EXPECT_EQ(m_readings.size(), c.nCyclesRead);
        EXPECT_EQ(FunctionCodes(), c.codes);
        EXPECT_EQ(m_progress.positions, c.bUnitFailed ? std::vector<int>{0} : std::vector<int>{});
    }
}

} // namespace
