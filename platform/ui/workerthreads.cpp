/*
 * Runs each function on its own thread and keeps the threads in a list under one mutex until they
 * are joined. Start first joins those already done, so they do not pile up. Both joining methods
 * move entries to a local list and wait outside the mutex, so a worker may still call RunningCount
 * meanwhile.
 */
#include "platform/ui/workerthreads.h"

CWorkerThreads::~CWorkerThreads() {
    JoinAll();
}

void CWorkerThreads::Start(std::function<void()> fnWork) {
    JoinFinished();
    auto pWorker = std::make_unique<CWorker>();
    CWorker* pRaw = pWorker.get();
    // Held until the thread is assigned, so JoinAll cannot meet an entry whose thread is still
    // being set.
    std::lock_guard lock(m_mutex);
    m_workers.push_back(std::move(pWorker));
    pRaw->thread = std::thread([pRaw, fn = std::move(fnWork)] {
        fn();
        // Set last, so JoinFinished waits only for the thread's exit. The worker object is
        // destroyed after the join, which keeps pRaw valid here.
        pRaw->bDone = true;
    });
}

void CWorkerThreads::JoinAll() {
    std::list<std::unique_ptr<CWorker>> workers;
    {
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& pWorker : workers)
        if (pWorker->thread.joinable())
            pWorker->thread.join();
}

int CWorkerThreads::RunningCount() const {
    std::lock_guard lock(m_mutex);
    int nCount = 0;
    for (const auto& pWorker : m_workers)
        nCount += pWorker->bDone ? 0 : 1;
    return nCount;
}

void CWorkerThreads::JoinFinished() {
    std::list<std::unique_ptr<CWorker>> finished;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->bDone) {
                finished.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& pWorker : finished)
        pWorker->thread.join();
}
