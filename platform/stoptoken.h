#pragma once
// The one way a long operation learns that it is to stop: a view of the wake event that a stop
// request raises. Checked between steps, and handed to every pause so that a pause ends at once.

#include "platform/clock.h"

class CStopToken {
public:
    // A token that never stops.
    CStopToken();
    explicit CStopToken(const CWakeEvent& event) : m_pEvent(&event) {}

    bool StopRequested() const { return m_pEvent->IsSet(); }
    const CWakeEvent& Event() const { return *m_pEvent; }
    // Sleeps on clock until tUntil or for d; false when a stop ended (or prevented) the sleep.
    bool SleepUntil(CClock& clock, CClock::TimePoint tUntil) const { return clock.SleepUntil(tUntil, *m_pEvent); }
    bool SleepFor(CClock& clock, CClock::Duration d) const { return SleepUntil(clock, clock.Now() + d); }
    bool SleepMs(CClock& clock, double dMs) const { return SleepFor(clock, MsDuration(dMs)); }

private:
    const CWakeEvent* m_pEvent;
};
