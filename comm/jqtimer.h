#pragma once
// High-resolution stopwatch on the monotonic clock: reply waits and sampling periods.

#include <cstdint>

class CJQTimer {
public:
    CJQTimer();
    virtual ~CJQTimer() = default;

    void StartTimer(double dTimeOutMs);
    double GetElapsedMs();
    bool IsTimeOut();
    bool IsRunning();
    // Milliseconds left until the time-out (0 once it is reached); updates the elapsed time.
    double GetRemainingMs();

    int64_t m_llStartCount = 0;
    int64_t m_llCurrentCount = 0;
    int64_t m_llFrequency = 0;
    double m_dElapsedMs = 0.0;
    double m_dTimeOutMs = 0.0;

private:
    void Update();
};

// Sleeps until nMs milliseconds have passed, in sleeps of at most 10 ms that never run past the end.
void PauseMs(double dMs);
