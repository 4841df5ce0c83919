/*
 * Waits that another thread can cut short, in real and in manual time. A CWakeEvent pairs an
 * atomic flag with an eventfd that a poll can watch; the steady clock's sleep uses both, the
 * manual clock's only the flag.
 */
#include "platform/clock.h"
#include "platform/stoptoken.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CWakeEvent::CWakeEvent() : m_nFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeEvent::~CWakeEvent() {
    if (m_nFd >= 0)
        close(m_nFd);
}

void CWakeEvent::Set() {
    std::lock_guard lock(m_mutex);
    // Only the call that raises the flag writes, so the count stays at 1 and the one read in Clear
    // empties it.
    if (m_bSet.exchange(true))
        return;
    const uint64_t uOne = 1;
    [[maybe_unused]] const ssize_t n = write(m_nFd, &uOne, sizeof uOne);
}

void CWakeEvent::Clear() {
    std::lock_guard lock(m_mutex);
    if (!m_bSet.exchange(false))
        return;
    uint64_t uCount = 0;
    [[maybe_unused]] const ssize_t n = read(m_nFd, &uCount, sizeof uCount);
}

namespace {

class CSteadyClock : public CClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }

    bool SleepUntil(TimePoint tUntil, const CWakeEvent& wake) override {
        for (;;) {
            if (wake.IsSet())
                return false;
            // Computed anew on each pass: a wake, a signal or the timeout just ends the poll, and
            // the loop finds out which it was.
            const Duration left = tUntil - Now();
            if (left <= Duration::zero())
                return true;
            const auto llNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec ts{static_cast<time_t>(llNanos / 1'000'000'000), static_cast<long>(llNanos % 1'000'000'000)};
            pollfd pfd{wake.Fd(), POLLIN, 0};
            if (ppoll(&pfd, 1, &ts, nullptr) < 0 && errno != EINTR)
                nanosleep(&ts, nullptr); // no descriptor to watch: sleep the rest unwoken
        }
    }
};

} // namespace

CClock& SteadyClock() {
    static CSteadyClock clock;
    return clock;
}

bool CManualClock::SleepUntil(TimePoint tUntil, const CWakeEvent& wake) {
    if (wake.IsSet())
        return false;
    const Duration::rep llUntil = tUntil.time_since_epoch().count();
    Duration::rep llNow = m_llNow.load();
    // Moves the clock forward only. A failed exchange reloads llNow, so if another thread has
    // already passed llUntil the loop ends and the later time stands.
    while (llNow < llUntil && !m_llNow.compare_exchange_weak(llNow, llUntil)) {
    }
    return true;
}

CStopToken::CStopToken() {
    // One event shared by all default tokens; being const, it cannot be raised through them.
    static const CWakeEvent never;
    m_pEvent = &never;
}
