/*
 * Hands functions to the application object's thread, either queued or with the caller blocked
 * until the function has run. Queued calls need that thread's event loop to be running.
 */
#include "platform/ui/uithread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
    // Queued even when the caller is already on the context's thread; Qt drops the call if the
    // context is destroyed first.
    QMetaObject::invokeMethod(pContext, std::move(fn), Qt::QueuedConnection);
}

void RunOnUiAndWait(std::function<void()> fn) {
    // A blocking queued call to the caller's own thread would deadlock, so the function runs
    // directly.
    if (IsUiThread() || QCoreApplication::instance() == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::BlockingQueuedConnection);
}
