#pragma once
// The worker threads of one window. Start runs a function on a new thread; finished threads are
// joined at the next Start, and JoinAll waits for every one (the window calls it before it goes,
// so that no worker outlives the window it was started with).

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CWorkerThreads {
public:
    CWorkerThreads() = default;
    ~CWorkerThreads();
    CWorkerThreads(const CWorkerThreads&) = delete;
    CWorkerThreads& operator=(const CWorkerThreads&) = delete;

    void Start(std::function<void()> fnWork);
    // Waits for every worker started so far.
    void JoinAll();
    int RunningCount() const;

private:
    struct CWorker {
        std::thread thread;
        std::atomic<bool> bDone{false};
    };
    void JoinFinished();

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<CWorker>> m_workers;
};
