/*
 * Reads the pressure unit once, then repeats a cycle of two exchanges until a stop or a failed
 * read. RunMonitor owns the pacing and one CMonitorReading that PollMonitor updates in place, so
 * values carry over from cycle to cycle. The hooks are called in a fixed order: the unit code
 * once, then begin and read for each completed cycle.
 */
#include "ops/monitorpoll.h"

#include "model/myproductorpara.h"
#include "ops/stepresult.h"

#include <chrono>

namespace {

// A failed read: the first failure's result stays the outcome's; every failure is told.
void Failed(COpOutcome& outcome, CCommResult result, const char* pszText) {
    if (outcome.Ok())
        outcome.result = result;
    outcome.Say(pszText);
}

COpOutcome StoppedOutcome() {
    COpOutcome outcome;
    outcome.result = COMM_STOPPED;
    return outcome;
}

// Sleeps off the rest of the period that began at tStart; false when a stop ended the pause.
bool PauseRestOfPeriod(const COpContext& ctx, CClock::TimePoint tStart) {
    // With 180 ms used, 320 ms are slept. With 470 ms used, the 30 ms left are under the minimum
    // and the next cycle starts at once, as it does when the period was overrun.
    const double dElapsedMs = MsBetween(tStart, ctx.clock.Now());
    const double dRemainingMs = kMonitorPeriodMs - dElapsedMs;
    if (dRemainingMs <= kMonitorMinSleepMs)
        return true;
    return ctx.Pause(static_cast<int>(dRemainingMs));
}

} // namespace

int LimitUnitCode(float fCode) {
    // The negated comparison catches NaN, for which every ordered comparison is false. The upper
    // bound is tested before the cast because converting a float too large for int is undefined;
    // 2.9 would be truncated to 2.
    if (!(fCode >= 1.0f)) // also a code that is not a number
        return 0;
    return fCode >= UNIT_COUNT - 1 ? UNIT_COUNT - 1 : static_cast<int>(fCode);
}

CUnitOutcome ReadPressureUnit(const COpContext& ctx) {
    CUnitOutcome outcome;
    float fUnit = 0;
    const CCommResult result = ctx.com.Modbus_Read_Para_CS(READ_DOUT_KPA, &fUnit, ctx.station);
    if (result == COMM_OK)
        outcome.nUnitCode = LimitUnitCode(fUnit);
    else
        outcome.Fail(StepResult(ctx, result), "读取压力输出单位参数异常！");
    return outcome;
}

COpOutcome PollMonitor(const COpContext& ctx, CMonitorReading& reading) {
    COpOutcome outcome;
    const CCommResult currentResult =
        ctx.com.Modbus_ReadNow_CurrentAndPercent_CS(&reading.fCurrent, &reading.fPercent, ctx.station);
    // A stop is tested before the result, so that an exchange it cut short is not told as a read
    // error.
    if (ctx.Stopped())
        return StoppedOutcome();
    if (currentResult != COMM_OK)
        Failed(outcome, currentResult, "读取电流和静压参数错误!");
    const int nStation = ctx.com.GetReplyAddress();
    if (nStation != reading.nStation) {
        ctx.progress.ShowStation(nStation);
        reading.nStation = nStation;
    }
    const CCommResult liveResult = ctx.com.Modbus_ReadNow_PressureAndTemprature_CS(
        &reading.fPressure, &reading.fTemperature, &reading.fStatic, &reading.fFourth, ctx.station);
    if (ctx.Stopped())
        return StoppedOutcome();
    if (liveResult != COMM_OK)
        Failed(outcome, liveResult, "读取压力和温度参数错误!");
    return outcome;
}

CMonitorOutcome RunMonitor(const COpContext& ctx, const CMonitorHooks& hooks) {
    CMonitorOutcome outcome;
    // The first period starts before the unit read.
    CClock::TimePoint tPeriod = ctx.clock.Now();
    CUnitOutcome unit = ReadPressureUnit(ctx);
    if (!unit.Ok()) {
        // Taken before the move below, which hands over the result and messages.
        outcome.bUnitFailed = !unit.Stopped();
        static_cast<COpOutcome&>(outcome) = std::move(unit);
        if (outcome.bUnitFailed)
            ctx.progress.SetPos(0);
        return outcome;
    }
    hooks.fnUnitCode(unit.nUnitCode);
    CMonitorReading reading;
    while (outcome.Ok()) {
        // The stop is asked for separately because PauseRestOfPeriod returns true without pausing
        // when little time remains.
        if (ctx.Stopped() || !PauseRestOfPeriod(ctx, tPeriod)) {
            outcome.result = COMM_STOPPED;
            break;
        }
        tPeriod = ctx.clock.Now();
        hooks.fnCycleBegins();
        COpOutcome cycle = PollMonitor(ctx, reading);
        if (cycle.Stopped()) {
            outcome.result = COMM_STOPPED;
            break;
        }
        hooks.fnCycleRead(reading);
        // Only the base part is assigned. A failed read makes the outcome not Ok and so ends the
        // loop, after the hook has had the readings.
        static_cast<COpOutcome&>(outcome) = std::move(cycle);
    }
    return outcome;
}
