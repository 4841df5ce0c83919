#pragma once
// The base of every page of the main window (the child dialogs CDlg_...).
//
// A page is created once, with the main window as parent, and then only hidden and shown; the main
// window calls RefreshPage when it shows it. The page builds its controls in its constructor with
// the Add... helpers of CDlgItemMap (pixel geometry inside the page; call resize() for the page
// size, the main window centres the page in its page area) and connects its handlers by id:
//
//     AddButton(1172, "打开串口", QRect(20, 40, 90, 26));
//     OnClicked(1172, [this] { OpenPort(); });
//     EnableItem(1220, false);
//
// Enter and Escape are swallowed so that neither closes anything; a page that wants Enter
// connects QLineEdit::returnPressed. Window timers: SetTimer(id, ms) / KillTimer(id) and override
// OnTimer(id). Message boxes: CMessageService (messageservice.h), on the user-interface thread
// only. Device work runs as a job on the device-job service (jobs/devicejobs.h), never here.

#include "ui/dlgitemmap.h"
#include "ui/windowtimers.h"

#include <QWidget>

class CDialogPage : public QWidget, public CDlgItemMap, public CWindowTimers {
    Q_OBJECT
public:
    explicit CDialogPage(QWidget* pParent);

    // Brings the controls up to date with the model; called by the main window when it shows the page.
    virtual void RefreshPage() {}

protected:
    // From a worker: the text or selection reaches control nId on the UI thread. The text travels
    // as a copy of its own, so the worker and the widget never share one string buffer.
    void PostItemText(int nId, const QString& strText);
    void PostComboSel(int nId, int nIndex);

    void keyPressEvent(QKeyEvent* pEvent) override;
};
