#include "pages/dlg_system.h"

#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "pages/dataexchange.h"
#include "platform/ui/messageservice.h"

#include <QLabel>
#include <QPlainTextEdit>

#include <cmath>

CDlg_System::CDlg_System(CQuorvelDlg* pMainDlg) : CDialogPage(pMainDlg), m_pMainDlg(pMainDlg) {
    resize(640, 400);
    CreateControls();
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

bool CDlg_System::PrepareDelayWorker() {
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QStringLiteral("请先停止其他读写操作后再使用本功能!"));
        return false;
    }
    return m_pMainDlg->OpenPortOnDemand();
}

void CDlg_System::OnBnClickedWriteDelay() {
    if (!PrepareDelayWorker())
        return;
    if (!TakeUInt(*this, IDC_EDIT_PRODUCTDELAY, m_nProductDelay, 0, kProductDelayMax))
        return;
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->StartWorker(
        [this, nDelay = m_nProductDelay](CQuorvelDlg* pDlg) { return ThreadWriteDelay(pDlg, nDelay); });
}

void CDlg_System::OnBnClickedReadDelay() {
    SetItemText(IDC_EDIT_PRODUCTDELAY, QStringLiteral("0"));
    if (!PrepareDelayWorker())
        return;
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->StartWorker([this](CQuorvelDlg* pDlg) { return ThreadReadDelay(pDlg); });
}

// ---- workers ----

void CDlg_System::EndDelayWorker(CQuorvelDlg* pDlg) {
    pDlg->m_bBusy = false;
    pDlg->SetProgressPos(0);
}

int CDlg_System::ThreadWriteDelay(CQuorvelDlg* pDlg, unsigned nDelay) {
    pDlg->SetProgressRange(0, 5);
    pDlg->SetProgressPos(1);
    pDlg->SetProgressPos(2);
    const CCommResult result = theSCom.Modbus_Write_Para_CS(READ_CDLY, static_cast<float>(nDelay));
    pDlg->SetProgressPos(3);
    if (result == COMM_OK) {
        pDlg->SetProgressPos(4);
        CMessageService::Inform(QStringLiteral("通讯延时参数写入成功!"));
    } else {
        CMessageService::Inform(QStringLiteral("写入参数 通讯延时 错误.\n 错误原因:") +
                                QString::fromStdString(CommResultText(result)));
    }
    EndDelayWorker(pDlg);
    return result.Code();
}

int CDlg_System::ThreadReadDelay(CQuorvelDlg* pDlg) {
    pDlg->SetProgressRange(0, 5);
    pDlg->SetProgressPos(1);
    pDlg->SetProgressPos(2);
    float fDelay = 0;
    const CCommResult result = theSCom.Modbus_Read_Para_CS(READ_CDLY, &fDelay);
    pDlg->SetProgressPos(3);
    if (result == COMM_OK) {
        // The integer part, whatever the instrument sent.
        const QString strDelay = QString::asprintf("%.0f", std::trunc(static_cast<double>(fDelay)) + 0.0);
        PostItemText(IDC_EDIT_PRODUCTDELAY, strDelay);
        pDlg->SetProgressPos(4);
    } else {
        CMessageService::Inform(QStringLiteral("读出参数 通讯延时 错误.\n 错误原因:") +
                                QString::fromStdString(CommResultText(result)));
    }
    EndDelayWorker(pDlg);
    return result.Code();
}
