#include "tools/cli/clisignals.h"

#include "comm/myserialcommunication.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

CWakeEvent& StopEvent() {
    static CWakeEvent event;
    return event;
}

} // namespace

// A thread waits for the signals instead of a handler, so that the stop may take locks.
void InstallCliSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    CWakeEvent& stop = StopEvent(); // made before the thread can touch it
    std::thread([signals, &stop] {
        for (;;) {
            int nSignal = 0;
            if (sigwait(&signals, &nSignal) == 0) {
                stop.Set();
                theSCom.SetStopRequested(true);
            }
        }
    }).detach();
}

bool CliStopRequested() {
    return StopEvent().IsSet();
}

const CWakeEvent& CliStopEvent() {
    return StopEvent();
}
