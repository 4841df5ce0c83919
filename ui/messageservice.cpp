/*
 * Funnels every box through Show, which checks the calling thread, brings the owning page forward,
 * and then asks the hook or else the screen. The hook is shared under a mutex and the closing flag
 * is atomic, while the owner page and the data-only count are kept per thread. The scope classes
 * set those two for as long as they live.
 */
#include "ui/messageservice.h"

#include "ui/uithread.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_hookMutex;
CMessageService::Hook g_hook;
std::atomic<bool> g_bClosing{false};
std::function<void(QWidget*)> g_ownerHook; // set and called on the user-interface thread
thread_local QWidget* t_pOwner = nullptr;
// A count and not a flag, so that the end of an inner scope does not lift the ban of the outer
// one.
thread_local int t_nDataOnly = 0; // inside a CDataOnlyScope

void DefaultViolation(const CMessageRecord& record) {
    qFatal("message box off the user-interface thread or inside a job's data hand-over: %s",
           qPrintable(record.strText));
}

// Returned by reference so that SetViolationHandler can replace it. No lock guards it, so it
// should be set before other threads show boxes.
CMessageService::ViolationHook& ViolationHandler() {
    static CMessageService::ViolationHook fnHandler = DefaultViolation;
    return fnHandler;
}

QMessageBox::Icon ToQtIcon(EMsgIcon nIcon) {
    switch (nIcon) {
    case EMsgIcon::Warning:
        return QMessageBox::Warning;
    case EMsgIcon::Critical:
        return QMessageBox::Critical;
    case EMsgIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::Information;
    }
}

bool ShowOnScreen(const CMessageRecord& record) {
    QMessageBox box(ToQtIcon(record.nIcon), record.strCaption, record.strText,
                    record.bOkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    QApplication::activeWindow());
    // Set by hand so that the captions do not depend on a Qt translation being loaded. Escape in a
    // question counts as Cancel.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    if (record.bOkCancel)
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    if (record.bOkCancel && record.bCancelDefault)
        box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}
} // namespace

void CMessageService::Alert(const QString& strText) {
    Show({strText, QApplication::applicationName(), EMsgIcon::Warning, false});
}

void CMessageService::Inform(const QString& strText) {
    Show({strText, QString(), EMsgIcon::Information, false});
}

void CMessageService::Error(const QString& strText) {
    Show({strText, QApplication::applicationName(), EMsgIcon::Critical, false});
}

bool CMessageService::Ask(const QString& strText) {
    return Show({strText, QStringLiteral("询问"), EMsgIcon::Question, true});
}

bool CMessageService::AskCancelDefault(const QString& strText) {
    return Show({strText, QStringLiteral("询问"), EMsgIcon::Question, true, true});
}

bool CMessageService::Show(const CMessageRecord& record) {
    // A box belongs to the user-interface thread, outside a job's data hand-over: a worker that
    // waited for it would keep the line claimed while the user reads.
    if (!IsUiThread() || t_nDataOnly > 0) {
        // The default handler ends the program, so the false below is reached only when a replaced
        // handler returns.
        ViolationHandler()(record);
        return false;
    }
    // Pages live as long as the window; while it closes no page is brought forward.
    if (t_pOwner != nullptr && !g_bClosing && g_ownerHook)
        g_ownerHook(t_pOwner);
    Hook hook;
    {
        // The hook is copied under the lock and called after its release: it may then call SetHook
        // or show another box without deadlock, and stays valid if replaced meanwhile.
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(record);
    // Tested after the hook, so an installed hook still receives boxes during closing or without
    // an application object, where a QMessageBox could not be made.
    if (QApplication::instance() == nullptr || g_bClosing)
        return false;
    return ShowOnScreen(record);
}

void CMessageService::InformEach(const std::vector<std::string>& vecTexts) {
    for (const std::string& strText : vecTexts)
        Inform(QString::fromStdString(strText));
}

void CMessageService::SetViolationHandler(ViolationHook fnHandler) {
    ViolationHandler() = fnHandler ? std::move(fnHandler) : DefaultViolation;
}

CDataOnlyScope::CDataOnlyScope() {
    ++t_nDataOnly;
}

CDataOnlyScope::~CDataOnlyScope() {
    --t_nDataOnly;
}

void CMessageService::SetHook(Hook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
}

void CMessageService::SetClosing(bool bClosing) {
    g_bClosing = bClosing;
}

void CMessageService::SetOwnerHook(std::function<void(QWidget*)> fnHook) {
    g_ownerHook = std::move(fnHook);
}

// The previous owner is kept and put back at the end, so scopes may nest but must end in reverse
// order on the thread that made them. A null owner means no page is brought forward.
CMessageOwnerScope::CMessageOwnerScope(QWidget* pOwner) : m_pPrevious(t_pOwner) {
    t_pOwner = pOwner;
}

CMessageOwnerScope::~CMessageOwnerScope() {
    t_pOwner = m_pPrevious;
}
