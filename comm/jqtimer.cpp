/*
 * Measures the milliseconds since the last start on the given clock and compares them with the
 * time-out whenever it is asked.
 */
#include "comm/jqtimer.h"

#include <algorithm>

CJQTimer::CJQTimer(CClock& clock) : m_pClock(&clock), m_tStart(clock.Now()) {}

void CJQTimer::StartTimer(double dTimeOutMs) {
    m_tStart = m_pClock->Now();
    m_dTimeOutMs = dTimeOutMs;
}

double CJQTimer::GetElapsedMs() const {
    return std::chrono::duration<double, std::milli>(m_pClock->Now() - m_tStart).count();
}

bool CJQTimer::IsTimeOut() const {
    // A new timer has a time-out of 0, so it counts as timed out at once.
    return GetElapsedMs() >= m_dTimeOutMs;
}

bool CJQTimer::IsRunning() const {
    return !IsTimeOut();
}

double CJQTimer::GetRemainingMs() const {
    return std::max(0.0, m_dTimeOutMs - GetElapsedMs());
}
