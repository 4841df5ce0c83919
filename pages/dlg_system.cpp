/*
 * Builds a page with two delay settings and handles its three buttons. The host delay goes
 * straight from its field to the communication object, while the instrument delay is written and
 * read through RunDelayJob, which hands an operation and an apply step to the shared job service.
 * Both device handlers first check that no other job is running. The operation's outcome comes
 * back to the apply step, which shows its messages and, after a successful read, fills the field.
 */
#include "pages/dlg_system.h"

#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ops/productdelay.h"
#include "pages/dataexchange.h"
#include "ui/messageservice.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace {

// A delay operation as a job of pOwner; the delay jobs leave the stop flag clear at their end, as
// they always have.
template <class TOutcome>
void RunDelayJob(CDeviceJobs& jobs, QWidget* pOwner, const QString& strCaption,
                 std::function<TOutcome(const COpContext&)> fnOperation, std::function<void(const TOutcome&)> fnApply) {
    // The operation is moved into the closure, so the job owns it after this function has
    // returned.
    auto fnWork = [fnOperation = std::move(fnOperation)](CDeviceJob& job) {
        // Set before the operation runs, so it holds however the operation ends.
        job.SetStopAtEnd(false);
        return fnOperation(job.Context());
    };
    // Run returns false when the job was not started; fnApply then has no outcome to show, so the
    // user gets the busy message instead.
    if (!jobs.Run<TOutcome>({strCaption, pOwner}, std::move(fnWork), std::move(fnApply)))
        CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
}
} // namespace

CDlg_System::CDlg_System(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(640, 400);
    CreateControls();
    // Needs the controls to exist already. Registered buttons are disabled by the job service
    // while a job runs; the host delay button is left out because it sends nothing.
    for (int nId : {IDC_BTN_WRITEDELAY, IDC_BTN_READDELAY})
        m_pHost->Jobs().AddDeviceControl(GetDlgItem(nId));
    SetItemInt(IDC_EDIT_HOSTDELAY, static_cast<int>(m_nHostDelay));
    SetItemInt(IDC_EDIT_PRODUCTDELAY, static_cast<int>(m_nProductDelay));
}

void CDlg_System::CreateControls() {
    AddGroupBox(QStringLiteral("上位机等待延时"), QRect(10, 6, 620, 86));
    AddLabel(0, QStringLiteral("时间(毫秒)"), QRect(30, 42, 100, 28));
    AddEdit(IDC_EDIT_HOSTDELAY, QRect(140, 40, 160, 32));
    AddButton(IDC_BTN_SETHOSTDELAY, QStringLiteral("修改"), QRect(330, 38, 120, 36));
    OnClicked(IDC_BTN_SETHOSTDELAY, [this] { OnBnClickedSetHostDelay(); });

    AddGroupBox(QStringLiteral("产品端响应延时"), QRect(10, 104, 620, 86));
    AddLabel(0, QStringLiteral("延时(毫秒)"), QRect(30, 140, 100, 28));
    AddEdit(IDC_EDIT_PRODUCTDELAY, QRect(140, 138, 160, 32));
    AddButton(IDC_BTN_WRITEDELAY, QStringLiteral("写入"), QRect(330, 136, 120, 36));
    AddButton(IDC_BTN_READDELAY, QStringLiteral("读出"), QRect(470, 136, 120, 36));
    OnClicked(IDC_BTN_WRITEDELAY, [this] { OnBnClickedWriteDelay(); });
    OnClicked(IDC_BTN_READDELAY, [this] { OnBnClickedReadDelay(); });

    const QStringList help = {
        QStringLiteral("◆ 系统配置界面，非授权情况下请勿操作! \r\n"),
        QStringLiteral("◆ 上位机等待延时：上位机和产品通讯时的等待时间。\r\n"),
        QStringLiteral("◆ 产品端响应延时：产品在回复指令前的等待时间。0~600毫秒"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(10, 204, 620, 186), help)->setFont(HelpBoxFont());
}

// ---- handlers ----

void CDlg_System::OnBnClickedSetHostDelay() {
    // Only this run's exchanges wait longer: nothing is sent and nothing is saved.
    if (TakeUInt(*this, IDC_EDIT_HOSTDELAY, m_nHostDelay, 0, kHostDelayMax))
        theSCom.SetHostDelay(static_cast<int>(m_nHostDelay));
}

// Only tests the flag and reserves nothing, so RunDelayJob still handles a refused start itself.
bool CDlg_System::RefuseWhenBusy() {
    if (!m_pHost->Jobs().m_bBusy)
        return false;
    CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
    return true;
}

void CDlg_System::OnBnClickedWriteDelay() {
    // The busy test comes first: when refused, the field is not read and m_nProductDelay stays as
    // it was.
    if (RefuseWhenBusy() || !TakeUInt(*this, IDC_EDIT_PRODUCTDELAY, m_nProductDelay, 0, kProductDelayMax))
        return;
    // The delay is captured by value, so the job writes the number taken at the click even if the
    // member changes later.
    RunDelayJob<COpOutcome>(
        m_pHost->Jobs(), this, QStringLiteral("写入产品端响应延时"),
        [nDelay = m_nProductDelay](const COpContext& ctx) { return WriteProductDelay(ctx, nDelay); },
        [](const COpOutcome& outcome) { CMessageService::InformEach(outcome.vecMessages); });
}

void CDlg_System::OnBnClickedReadDelay() {
    // Cleared ahead of the busy check, so a refused read leaves "0" in the field too.
    SetItemText(IDC_EDIT_PRODUCTDELAY, QStringLiteral("0"));
    if (RefuseWhenBusy())
        return;
    RunDelayJob<CProductDelayOutcome>(m_pHost->Jobs(), this, QStringLiteral("读出产品端响应延时"), ReadProductDelay,
                                      [this](const CProductDelayOutcome& outcome) { ApplyReadDelay(outcome); });
}

// ---- apply ----

void CDlg_System::ApplyReadDelay(const CProductDelayOutcome& outcome) {
    // The field keeps "0" after a failed read; the member follows the field at the next write.
    if (outcome.Ok())
        SetItemText(IDC_EDIT_PRODUCTDELAY, QString::asprintf("%.0f", outcome.dDelayMs));
    // Runs for success and failure alike, after the field has been updated.
    CMessageService::InformEach(outcome.vecMessages);
}
