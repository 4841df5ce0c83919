#pragma once
// A stopwatch with a time-out, read off a clock (the machine's monotonic clock unless one is given):
// sampling periods and pacing.

#include "platform/clock.h"

class CJQTimer {
public:
    // Starts counting at once, with no time-out.
    explicit CJQTimer(CClock& clock = SteadyClock());

    void StartTimer(double dTimeOutMs);
    double GetElapsedMs() const;
    bool IsTimeOut() const;
    bool IsRunning() const;
    // Milliseconds left until the time-out (0 once it is reached).
    double GetRemainingMs() const;

private:
    CClock* m_pClock;
    CClock::TimePoint m_tStart;
    double m_dTimeOutMs = 0.0;
};
