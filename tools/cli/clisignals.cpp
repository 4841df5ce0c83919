#include "tools/cli/clisignals.h"

#include "comm/myserialcommunication.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The exit code of a command the stop ended: a failed command's.
constexpr int kStoppedExit = 1;

} // namespace

CCliSignals::CCliSignals(CmySerialCommunication& com) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_watcher = std::thread([this, &com] { Watch(com); });
}

void CCliSignals::Watch(CmySerialCommunication& com) {
    const sigset_t signals = StopSignals();
    for (;;) {
        int nSignal = 0;
        if (sigwait(&signals, &nSignal) != 0)
            continue;
        std::unique_lock lock(m_mutex);
        if (m_bQuitting)
            return;
        if (m_fnHandler) { // a run of several lines ends or reloads in its own orderly way
            m_fnHandler(nSignal);
            continue;
        }
        com.SetStopRequested(true);
        if (m_ended.wait_for(lock, kStopBackstop, [this] { return m_bQuitting; }))
            return;
        std::fputs("已停止\n", stderr);
        std::_Exit(kStoppedExit);
    }
}

CCliSignals::~CCliSignals() {
    {
        std::lock_guard lock(m_mutex);
        m_bQuitting = true;
    }
    m_ended.notify_all();
    pthread_kill(m_watcher.native_handle(), SIGTERM); // ends a wait for a signal; the process keeps it blocked
    m_watcher.join();
}

void CCliSignals::Redirect(std::function<void(int nSignal)> fnHandler) {
    std::lock_guard lock(m_mutex);
    m_fnHandler = std::move(fnHandler);
}
