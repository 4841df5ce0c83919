/*
 * Lets a factory data recovery start only after the confirmation word was typed, the job runner is
 * free and a question box was answered with yes. The button and the Enter key share one handler,
 * which sends the command as a device job and shows the job's messages afterwards. Refreshing the
 * page empties the field but not the text remembered from the last attempt.
 */
#include "pages/dlg_reload.h"

#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ops/factoryrecovery.h"
#include "ui/messageservice.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

CDlg_Reload::CDlg_Reload(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(640, 300);
    CreateControls();
    m_pHost->Jobs().AddDeviceControl(GetDlgItem(IDC_BTN_RECOVER));
}

void CDlg_Reload::CreateControls() {
    AddGroupBox(QStringLiteral("恢复出厂数据"), QRect(10, 6, 620, 284));
    // The prompt takes the word from kConfirmWord, so it names the same word the handler compares
    // with.
    const QString strPrompt = QStringLiteral("请在下面的编辑框内输入") + QString::fromLatin1(kConfirmWord) +
                              QStringLiteral("后，再点击\"恢复\"按钮执行恢复出厂数据。");
    QLabel* pPrompt = AddLabel(0, strPrompt, QRect(30, 50, 580, 40));
    pPrompt->setAlignment(Qt::AlignCenter);
    QLineEdit* pInput = AddEdit(IDC_EDIT_INPUT, QRect(170, 112, 300, 36));
    pInput->setAlignment(Qt::AlignCenter);
    QFont fontInput = pInput->font();
    fontInput.setPointSize(14);
    pInput->setFont(fontInput);
    // Enter in the field recovers like the button; elsewhere the page swallows it.
    QObject::connect(pInput, &QLineEdit::returnPressed, this, [this] { OnBnClickedRecover(); });
    AddButton(IDC_BTN_RECOVER, QStringLiteral("恢复"), QRect(250, 188, 140, 44));
    OnClicked(IDC_BTN_RECOVER, [this] { OnBnClickedRecover(); });
}

void CDlg_Reload::RefreshPage() {
    SetItemText(IDC_EDIT_INPUT, QString());
}

// The port is opened by the job, after the question: a port that does not open is reported then.
void CDlg_Reload::OnBnClickedRecover() {
    // Stored before the comparison, so GetInputText also returns a text that was refused here.
    m_strInput = GetItemText(IDC_EDIT_INPUT);
    // Case does not matter, but spaces do: "WipeAll" passes, "wipeall " is refused.
    if (m_strInput.toLower() != QLatin1String(kConfirmWord)) {
        CMessageService::Alert(QStringLiteral("输入数据错误!"));
        GetDlgItem(IDC_EDIT_INPUT)->setFocus();
        return;
    }
    const QString strBusy = QString::fromUtf8(kBusyWithOtherOrAcquisition);
    CDeviceJobs& jobs = m_pHost->Jobs();
    // Asked before the question box, so the user does not confirm something that cannot start. Run
    // may still refuse afterwards, which the last check reports.
    if (jobs.m_bBusy) {
        CMessageService::Alert(strBusy);
        return;
    }
    if (!CMessageService::Ask(QStringLiteral("你确定要恢复出厂数据吗?"))) {
        m_pHost->SetStatusText(0, QStringLiteral("放弃恢复出厂数据"));
        return;
    }
    const bool bStarted = jobs.Run<COpOutcome>(
        {QStringLiteral("恢复出厂数据"), this}, [](CDeviceJob& job) { return RecoverFactoryData(job.Context()); },
        [](const COpOutcome& outcome) {
            for (const std::string& strText : outcome.vecMessages)
                CMessageService::Alert(QString::fromStdString(strText));
        });
    if (!bStarted)
        CMessageService::Alert(strBusy);
}
