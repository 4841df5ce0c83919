#include "tools/cli/clisignals.h"

#include "comm/myserialcommunication.h"

#include <csignal>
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

} // namespace

CCliSignals::CCliSignals(CmySerialCommunication& com) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    m_watcher = std::thread([this, &com, signals] {
        for (;;) {
            int nSignal = 0;
            if (sigwait(&signals, &nSignal) != 0)
                continue;
            if (m_bQuitting)
                return;
            Take(com, nSignal);
        }
    });
}

CCliSignals::~CCliSignals() {
    m_bQuitting = true;
    pthread_kill(m_watcher.native_handle(), SIGTERM); // ends its wait; the process keeps the signal blocked
    m_watcher.join();
}

void CCliSignals::Redirect(std::function<void(int nSignal)> fnHandler) {
    std::lock_guard lock(m_mutex);
    m_fnHandler = std::move(fnHandler);
}

void CCliSignals::Take(CmySerialCommunication& com, int nSignal) {
    std::lock_guard lock(m_mutex);
    if (m_fnHandler)
        m_fnHandler(nSignal);
    else
        com.SetStopRequested(true);
}
