#pragma once
// The process monitor of the instrument at the current station: its pressure unit once, then twice
// a second its loop current, pressure, temperature and static pressure.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <functional>

// One cycle per period, start to start; a remainder of the period this short is not slept, so that
// slow replies shorten the pause instead of adding to it.
inline constexpr int kMonitorPeriodMs = 500;
inline constexpr int kMonitorMinSleepMs = 50;

// The device's pressure unit code as kept: truncated, limited to the known units (below 1: 0).
int LimitUnitCode(float fCode);

struct CUnitOutcome : COpOutcome {
    int nUnitCode = 0; // limited
};

// Reads the pressure output unit (READ_DOUT_KPA).
CUnitOutcome ReadPressureUnit(const COpContext& ctx);

// The readings a cycle leaves. A failed read leaves its values alone: the cycle then carries the
// previous cycle's.
struct CMonitorReading {
    float fCurrent = 0, fPercent = 0;
    float fPressure = 0, fTemperature = 0, fStatic = 0, fFourth = 0;
    int nStation = -1; // the station of the last reply, as shown (-1: none shown yet)
};

// One cycle: the loop current and percentage; the station that replied, shown when it changed;
// then pressure, temperature, static pressure and the fourth value. A failed read is told and the
// cycle goes on; a stop ends it after the exchange on the line (COMM_STOPPED, nothing told).
COpOutcome PollMonitor(const COpContext& ctx, CMonitorReading& reading);

// How the monitor meets its front end while it runs; all called on the monitor's thread.
struct CMonitorHooks {
    std::function<void(int nUnitCode)> fnUnitCode;
    // A cycle starts its exchanges.
    std::function<void()> fnCycleBegins;
    // A cycle has ended with its readings (also the cycle with a failed read).
    std::function<void(const CMonitorReading&)> fnCycleRead;
};

struct CMonitorOutcome : COpOutcome {
    // The unit read failed: nothing was monitored, and its message is an error rather than a notice.
    bool bUnitFailed = false;
};

// Reads the unit, then runs cycles paced on the context's clock until a stop or a failed read; the
// cycle with the failure is completed and handed over first.
CMonitorOutcome RunMonitor(const COpContext& ctx, const CMonitorHooks& hooks);
