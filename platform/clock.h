#pragma once
// Time for the line's waits, behind a seam: the engine's pauses and reply deadlines and the in-memory
// line's reply timing ask one clock, so that tests can drive both with a manual clock and never sleep.

#include <atomic>
#include <chrono>
#include <mutex>

// A flag another thread raises to end a wait at once. An eventfd underneath, so that a poll on a
// serial descriptor can watch it beside the line; it stays raised until cleared.
class CWakeEvent {
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    void Set();
    void Clear();
    bool IsSet() const { return m_bSet.load(); }
    // Readable while the flag is raised.
    int Fd() const { return m_nFd; }

private:
    int m_nFd = -1;
    std::atomic<bool> m_bSet{false};
    std::mutex m_mutex; // keeps the flag and the descriptor's count in step
};

class CClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~CClock() = default;
    virtual TimePoint Now() const = 0;
    // Sleeps until tUntil; returns false as soon as wake is raised (at once when it already is).
    virtual bool SleepUntil(TimePoint tUntil, const CWakeEvent& wake) = 0;
};

// The milliseconds from tFrom to tTo (negative when tTo comes first).
inline double MsBetween(CClock::TimePoint tFrom, CClock::TimePoint tTo) {
    return std::chrono::duration<double, std::milli>(tTo - tFrom).count();
}

// dMs as a span of the clock.
inline CClock::Duration MsDuration(double dMs) {
    return std::chrono::duration_cast<CClock::Duration>(std::chrono::duration<double, std::milli>(dMs));
}

// The monotonic clock of the machine; sleeps watch the wake event through its descriptor.
CClock& SteadyClock();

// A clock that stands still until someone sleeps: a sleep moves it to the sleep's end. Exchanges of
// any length then take no real time, and the time each took can still be read off the clock.
class CManualClock : public CClock {
public:
    TimePoint Now() const override { return TimePoint(Duration(m_llNow.load())); }
    bool SleepUntil(TimePoint tUntil, const CWakeEvent& wake) override;
    void Advance(Duration d) { m_llNow += d.count(); }

private:
    std::atomic<Duration::rep> m_llNow{0};
};
