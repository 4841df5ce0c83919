#pragma once
// Ctrl+C and SIGTERM: the first one raises the engine's stop (a reply wait in progress ends at once,
// a repeat or acquisition ends its round and prints its summary). Whatever still holds the program
// a second later (a name lookup, a connection, a broker's last flush) is not waited for: it exits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class CmySerialCommunication;

// While it lives, SIGINT and SIGTERM are blocked for the whole process and taken by a watcher
// thread instead of a handler, so that the stop may take locks. It ends and joins the watcher before
// the engine is destroyed at exit.
class CCliSignals {
public:
    // How long after the stop signal the program may take to end by itself.
    static constexpr std::chrono::milliseconds kStopBackstop{900};

    explicit CCliSignals(CmySerialCommunication& com);
    ~CCliSignals();
    CCliSignals(const CCliSignals&) = delete;
    CCliSignals& operator=(const CCliSignals&) = delete;

private:
    void Watch(CmySerialCommunication& com);

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bQuitting = false; // under m_mutex
    std::thread m_watcher;
};
