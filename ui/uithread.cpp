#include "ui/uithread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Qt's event queue orders a posted call after everything its poster did, but with locks that race
// detectors cannot see. This mutex states the same order in our own terms: it is held while the
// call is posted and taken again before the call runs.
std::mutex g_handOff;

// Completion of one RunOnUiAndWait call. Set when the posted call has run, or when the event loop
// drops it unrun (application shutting down), so a waiting worker is never left hanging.
struct CWaitState {
    std::mutex mutex;
    std::condition_variable cond;
    bool bDone = false;
};

class CCompletion {
public:
    explicit CCompletion(std::shared_ptr<CWaitState> pState) : m_pState(std::move(pState)) {}
    CCompletion(const CCompletion&) = delete;
    CCompletion& operator=(const CCompletion&) = delete;
    ~CCompletion() {
        {
            std::lock_guard lock(m_pState->mutex);
            m_pState->bDone = true;
        }
        m_pState->cond.notify_all();
    }

private:
    std::shared_ptr<CWaitState> m_pState;
};

} // namespace

bool IsUiThread() {
    const QCoreApplication* pApp = QCoreApplication::instance();
    return pApp != nullptr && QThread::currentThread() == pApp->thread();
}

void PostToUi(std::function<void()> fn) {
    PostToUi(QCoreApplication::instance(), std::move(fn));
}

void PostToUi(QObject* pContext, std::function<void()> fn) {
    if (pContext == nullptr)
        return;
    // Shared, so that the last owner to let go (the event, run or dropped) frees it, ordered after
    // the poster's own release.
    auto pCall = std::make_shared<std::function<void()>>(std::move(fn));
    std::lock_guard lock(g_handOff);
    QMetaObject::invokeMethod(
        pContext,
        [pCall] {
            { std::lock_guard acquire(g_handOff); }
            (*pCall)();
        },
        Qt::QueuedConnection);
}

void RunOnUiAndWait(std::function<void()> fn) {
    if (IsUiThread() || QCoreApplication::instance() == nullptr) {
        fn();
        return;
    }
    auto pState = std::make_shared<CWaitState>();
    auto pCompletion = std::make_shared<CCompletion>(pState);
    PostToUi([fn = std::move(fn), pCompletion]() mutable {
        fn();
        pCompletion.reset();
    });
    pCompletion.reset();
    std::unique_lock lock(pState->mutex);
    pState->cond.wait(lock, [&] { return pState->bDone; });
}
