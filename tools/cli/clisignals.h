#pragma once
// Ctrl+C and SIGTERM: the first one asks the running command to stop (a reply wait in progress ends
// at once, a repeat or acquisition ends its round and prints its summary).

#include "platform/clock.h"

#include <atomic>
#include <thread>

// While it lives, SIGINT and SIGTERM are blocked for the whole process and taken by a watcher
// thread instead of a handler, so that the stop may take locks. It ends and joins the watcher before
// the engine and the stop event are destroyed at exit.
class CCliSignals {
public:
    CCliSignals();
    ~CCliSignals();
    CCliSignals(const CCliSignals&) = delete;
    CCliSignals& operator=(const CCliSignals&) = delete;

private:
    std::atomic<bool> m_bQuitting{false};
    std::thread m_watcher;
};

bool CliStopRequested();
// Raised with the stop, so that a pause between rounds ends at once.
const CWakeEvent& CliStopEvent();
