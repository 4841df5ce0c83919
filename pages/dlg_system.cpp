#include "pages/dlg_system.h"

#include "comm/myserialcommunication.h"
#include "pages/dataexchange.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ui/messageservice.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <cmath>

namespace {
const QString kBusy = QStringLiteral("请先停止其他读写操作后再使用本功能!");
} // namespace

CDlg_System::CDlg_System(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(640, 400);
    CreateControls();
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

bool CDlg_System::RefuseWhenBusy() {
    if (!m_pHost->Jobs().m_bBusy)
        return false;
    CMessageService::Alert(kBusy);
    return true;
}

// The delay jobs leave the stop flag clear at their end, as they always have.
void CDlg_System::StartDelayJob(const QString& strCaption, std::function<void(CDeviceJob&)> fnWork) {
    auto fnJob = [fnWork = std::move(fnWork)](CDeviceJob& job) {
        job.SetStopAtEnd(false);
        fnWork(job);
    };
    if (!m_pHost->Jobs().Start({strCaption, this}, fnJob))
        CMessageService::Alert(kBusy);
}

void CDlg_System::OnBnClickedWriteDelay() {
    if (RefuseWhenBusy() || !TakeUInt(*this, IDC_EDIT_PRODUCTDELAY, m_nProductDelay, 0, kProductDelayMax))
        return;
    StartDelayJob(QStringLiteral("写入产品端响应延时"),
                  [nDelay = m_nProductDelay](CDeviceJob& job) { ThreadWriteDelay(job, nDelay); });
}

void CDlg_System::OnBnClickedReadDelay() {
    SetItemText(IDC_EDIT_PRODUCTDELAY, QStringLiteral("0"));
    if (!RefuseWhenBusy())
        StartDelayJob(QStringLiteral("读出产品端响应延时"), [this](CDeviceJob& job) { ThreadReadDelay(job); });
}

// ---- jobs ----

void CDlg_System::ThreadWriteDelay(CDeviceJob& job, unsigned nDelay) {
    CPageHost& host = job.Host();
    host.SetProgressRange(0, 5);
    host.SetProgressPos(1);
    host.SetProgressPos(2);
    const auto result = theSCom.Modbus_Write_Para_CS(READ_CDLY, static_cast<float>(nDelay));
    host.SetProgressPos(3);
    if (result == COMM_OK) {
        host.SetProgressPos(4);
        CMessageService::Inform(QStringLiteral("通讯延时参数写入成功!"));
    } else if (!job.StopRequested()) {
        CMessageService::Inform(QStringLiteral("写入参数 通讯延时 错误.\n 错误原因:") +
                                QString::fromStdString(CommResultText(result)));
    }
    host.SetProgressPos(0);
}

void CDlg_System::ThreadReadDelay(CDeviceJob& job) {
    CPageHost& host = job.Host();
    host.SetProgressRange(0, 5);
    host.SetProgressPos(1);
    host.SetProgressPos(2);
    float fDelay = 0;
    const auto result = theSCom.Modbus_Read_Para_CS(READ_CDLY, &fDelay);
    host.SetProgressPos(3);
    if (result == COMM_OK) {
        // The integer part, whatever the instrument sent.
        const QString strDelay = QString::asprintf("%.0f", std::trunc(static_cast<double>(fDelay)) + 0.0);
        job.Post([this, strDelay] { SetItemText(IDC_EDIT_PRODUCTDELAY, strDelay); });
        host.SetProgressPos(4);
    } else if (!job.StopRequested()) {
        CMessageService::Inform(QStringLiteral("读出参数 通讯延时 错误.\n 错误原因:") +
                                QString::fromStdString(CommResultText(result)));
    }
    host.SetProgressPos(0);
}
