#pragma once
// The one way the program shows a message box, on the user-interface thread only: a device job's
// worker never shows one (its messages travel in its outcome and are shown once the line is free),
// and neither does a job's data hand-over (CDeviceJob::Post). A box asked for anywhere else goes to
// the violation handler instead (by default a fatal error) and answers Cancel.
//
//   Alert   — the click handlers' box: program caption, exclamation icon, OK.
//   Inform  — the workers' box: empty caption, information icon, OK.
//   Error   — program caption, error icon, OK.
//   Ask     — OK/Cancel question under the caption "询问"; true for OK.
//   AskCancelDefault — the same question with Cancel as its default button: for a write that every
//             instrument on the line would take or that clashes with another's address, a stray or
//             held-down Enter must not confirm it.
//
// Tests install a hook (or a CMessageRecorder, messagerecorder.h): every box then goes to the hook
// on the calling thread instead of the screen, and the hook's answer is the box's answer.

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class EMsgIcon { Information, Warning, Critical, Question };

struct CMessageRecord {
    QString strText;
    QString strCaption;
    EMsgIcon nIcon = EMsgIcon::Information;
    bool bOkCancel = false;
    bool bCancelDefault = false; // Enter answers Cancel
};

class CMessageService {
public:
    using Hook = std::function<bool(const CMessageRecord&)>;

    static void Alert(const QString& strText);
    static void Inform(const QString& strText);
    static void Error(const QString& strText);
    static bool Ask(const QString& strText);
    static bool AskCancelDefault(const QString& strText);
    // Shows any box; true for OK.
    static bool Show(const CMessageRecord& record);
    // An information box per text (UTF-8), in order: an operation's messages.
    static void InformEach(const std::vector<std::string>& vecTexts);

    // What happens to a box asked for off the user-interface thread (tests record it); null
    // restores the fatal error.
    using ViolationHook = std::function<void(const CMessageRecord&)>;
    static void SetViolationHandler(ViolationHook fnHandler);

    static void SetHook(Hook hook);
    // Called on the user-interface thread before a box that belongs to a page (see
    // CMessageOwnerScope) is shown: the window brings that page to the front.
    static void SetOwnerHook(std::function<void(QWidget* pOwner)> fnHook);
    // While the main window closes, every box answers Cancel at once: a job ending then (its worker
    // or its results applied on the user-interface thread) must not hold the close up.
    static void SetClosing(bool bClosing);
};

// While one lives on this thread no box may be shown: a job's data hand-over runs in one.
class CDataOnlyScope {
public:
    CDataOnlyScope();
    ~CDataOnlyScope();
    CDataOnlyScope(const CDataOnlyScope&) = delete;
    CDataOnlyScope& operator=(const CDataOnlyScope&) = delete;
};

// The page the boxes shown on this thread belong to, for the scope's lifetime (a device job's
// worker, or its results applied on the user-interface thread).
class CMessageOwnerScope {
public:
    explicit CMessageOwnerScope(QWidget* pOwner);
    ~CMessageOwnerScope();
    CMessageOwnerScope(const CMessageOwnerScope&) = delete;
    CMessageOwnerScope& operator=(const CMessageOwnerScope&) = delete;

private:
    QWidget* m_pPrevious;
};
