#pragma once
// Ctrl+C, SIGTERM and SIGHUP: by default the first one raises the engine's stop (a reply wait in
// progress ends at once, a repeat or acquisition ends its round and prints its summary), and whatever
// still holds the program a second later (a name lookup, a connection, a broker's last flush) is not
// waited for: it exits. A run of several lines takes them over with a handler of its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CmySerialCommunication;

// While it lives, SIGINT, SIGTERM and SIGHUP are blocked for the whole process and taken by a
// watcher thread instead of a handler, so that the stop may take locks. It ends and joins the watcher
// before the engine is destroyed at exit.
class CCliSignals {
public:
    // How long after the stop signal the program may take to end by itself.
    static constexpr std::chrono::milliseconds kStopBackstop{900};

    explicit CCliSignals(CmySerialCommunication& com);
    ~CCliSignals();
    CCliSignals(const CCliSignals&) = delete;
    CCliSignals& operator=(const CCliSignals&) = delete;

    // From now on each signal goes to fnHandler (on the watcher thread) instead; an empty one gives
    // them back to the engine's stop.
    void Redirect(std::function<void(int nSignal)> fnHandler);

private:
    void Watch(CmySerialCommunication& com);

    std::mutex m_mutex; // guards m_fnHandler and m_bQuitting
    std::condition_variable m_ended;
    bool m_bQuitting = false;
    std::function<void(int)> m_fnHandler;
    std::thread m_watcher;
};
