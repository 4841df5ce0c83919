#pragma once
// Ctrl+C and SIGTERM: the first one raises the engine's stop (a reply wait in progress ends at once,
// a repeat or acquisition ends its round and prints its summary).

#include <atomic>
#include <thread>

class CmySerialCommunication;

// While it lives, SIGINT and SIGTERM are blocked for the whole process and taken by a watcher
// thread instead of a handler, so that the stop may take locks. It ends and joins the watcher before
// the engine is destroyed at exit.
class CCliSignals {
public:
    explicit CCliSignals(CmySerialCommunication& com);
    ~CCliSignals();
    CCliSignals(const CCliSignals&) = delete;
    CCliSignals& operator=(const CCliSignals&) = delete;

private:
    std::atomic<bool> m_bQuitting{false};
    std::thread m_watcher;
};
