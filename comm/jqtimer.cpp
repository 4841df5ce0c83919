#include "comm/jqtimer.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

int64_t ReadCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

} // namespace

CJQTimer::CJQTimer() : m_llFrequency(kNanosPerSecond) {
    m_llStartCount = ReadCounter();
    m_llCurrentCount = m_llStartCount;
}

void CJQTimer::StartTimer(double dTimeOutMs) {
    m_llFrequency = kNanosPerSecond;
    m_llStartCount = ReadCounter();
    m_dTimeOutMs = dTimeOutMs;
}

void CJQTimer::Update() {
    m_llCurrentCount = ReadCounter();
    m_dElapsedMs = static_cast<double>(m_llCurrentCount - m_llStartCount) / static_cast<double>(m_llFrequency) * 1000.0;
}

double CJQTimer::GetElapsedMs() {
    Update();
    return m_dElapsedMs;
}

bool CJQTimer::IsTimeOut() {
    Update();
    return m_dElapsedMs >= m_dTimeOutMs;
}

bool CJQTimer::IsRunning() {
    Update();
    return m_dElapsedMs < m_dTimeOutMs;
}

double CJQTimer::GetRemainingMs() {
    Update();
    return std::max(0.0, m_dTimeOutMs - m_dElapsedMs);
}

void PauseMs(double dMs) {
    CJQTimer timer;
    timer.StartTimer(dMs);
    for (double dLeft = timer.GetRemainingMs(); dLeft > 0.0; dLeft = timer.GetRemainingMs()) {
        const double dSleep = std::min(dLeft, 10.0);
        timespec ts{};
        const auto llNanos = static_cast<int64_t>(dSleep * 1e6);
        ts.tv_sec = static_cast<time_t>(llNanos / kNanosPerSecond);
        ts.tv_nsec = static_cast<long>(llNanos % kNanosPerSecond);
        nanosleep(&ts, nullptr);
    }
}
