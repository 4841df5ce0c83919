#include "pages/dlg_twopoint.h"

#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "controls/readonlyedit.h"
#include "pages/dataexchange.h"
#include "platform/ui/messageservice.h"
#include "platform/ui/uithread.h"

#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
const QColor kSteadyGreen(0, 255, 0);
constexpr const char* kOtherBusy = "请先停止其他读写或采集操作后再使用本功能!";

QString TrimFailureText(CCommResult result) {
    if (result == COMM_DEV_TRIM_RANGE_ERROR)
        return QStringLiteral("偏差超出微调范围，微调失败！");
    if (result == COMM_DEV_NOT_CALIBRATED)
        return QStringLiteral("产品未校准，微调失败!");
    return QStringLiteral("微调失败!");
}

QString TrimSuccessText(int nMode) {
    switch (nMode) {
    case CDlg_TwoPoint::MODE_PV_CLEAR:
        return QStringLiteral("PV清零成功!");
    case CDlg_TwoPoint::MODE_ZERO_TRIM:
        return QStringLiteral("零点微调成功!");
    default:
        return QStringLiteral("满点微调成功!");
    }
}
} // namespace

CDlg_TwoPoint::CDlg_TwoPoint(CQuorvelDlg* pMainDlg) : CDialogPage(pMainDlg), m_pMainDlg(pMainDlg) {
    resize(760, 440);
    CreateControls();
}

void CDlg_TwoPoint::CreateControls() {
    AddGroupBox(QStringLiteral("两点微调"), QRect(10, 6, 740, 250));
    QFont fontValue = font();
    fontValue.setPointSize(14);
    AddLabel(0, QStringLiteral("当前测量压力值"), QRect(40, 42, 150, 32));
    AddEdit(IDC_EDIT_PRESSURE, QRect(190, 40, 230, 36), true)->setFont(fontValue);
    AddLabel(0, QStringLiteral("当前压力AD值"), QRect(40, 96, 150, 32));
    m_editAdc = new CReadOnlyEdit(this);
    m_editAdc->setFont(fontValue);
    AddItem(IDC_EDIT_ADC, m_editAdc, QRect(190, 94, 230, 36));
    AddButton(IDC_BTN_START, QStringLiteral("开始采集"), QRect(470, 40, 130, 36));
    AddButton(IDC_BTN_STOP, QStringLiteral("停止采集"), QRect(470, 94, 130, 36));
    EnableItem(IDC_BTN_STOP, false);
    AddButton(IDC_BTN_PVCLEAR, QStringLiteral("PV清零"), QRect(40, 172, 180, 44));
    AddButton(IDC_BTN_ZEROTRIM, QStringLiteral("零点微调"), QRect(280, 172, 180, 44));
    AddButton(IDC_BTN_FULLTRIM, QStringLiteral("满点微调"), QRect(520, 172, 180, 44));
    OnClicked(IDC_BTN_START, [this] { OnBnClickedStart(); });
    OnClicked(IDC_BTN_STOP, [this] { OnBnClickedStop(); });
    OnClicked(IDC_BTN_PVCLEAR, [this] { OnBnClickedZeroDrift(MODE_PV_CLEAR); });
    OnClicked(IDC_BTN_ZEROTRIM, [this] { OnBnClickedZeroDrift(MODE_ZERO_TRIM); });
    OnClicked(IDC_BTN_FULLTRIM, [this] { OnBnClickedZeroDrift(MODE_FULL_TRIM); });

    const QStringList help = {
        QStringLiteral("◆ PV清0：显示值清0，产品输出0压力对应电流。\r\n"),
        QStringLiteral("◆ 零点微调：量程下限微调，产品输出量程下限微调，产品输出量程下限对应电流4mA。\r\n"),
        QStringLiteral("◆ 满点微调：量程上限微调，产品输出量程上限微调，产品输出量程上限对应电流20mA。\r\n"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(10, 270, 740, 160), help)->setFont(HelpBoxFont());
}

// ---- handlers ----

bool CDlg_TwoPoint::KeepOrStartWorker() {
    std::lock_guard lock(m_workerMutex);
    if (m_bWorkerRunning) {
        m_pMainDlg->m_bStop = false; // a stop it has not acted on yet is withdrawn
        return true;
    }
    if (m_pMainDlg->m_bBusy)
        return false;
    // The flags are taken here, before the thread runs, so that no second worker can slip in.
    m_bWorkerRunning = true;
    m_pMainDlg->m_bStop = false;
    m_pMainDlg->m_bBusy = true;
    m_pMainDlg->StartWorker([this](CQuorvelDlg* pDlg) { return ThreadTwoPoint(pDlg); });
    return true;
}

bool CDlg_TwoPoint::IsWorkerRunning() const {
    std::lock_guard lock(m_workerMutex);
    return m_bWorkerRunning;
}

void CDlg_TwoPoint::OnBnClickedStart() {
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    m_nCmdPending = 0; // a command left from a refused trim button is dropped
    if (!KeepOrStartWorker()) {
        CMessageService::Alert(QString::fromUtf8(kOtherBusy));
        return;
    }
    EnableItem(IDC_BTN_START, false);
    EnableItem(IDC_BTN_STOP, true);
}

void CDlg_TwoPoint::OnBnClickedStop() {
    StopOwnWorker();
    EnableItem(IDC_BTN_START, true);
}

void CDlg_TwoPoint::StopOwnWorker() {
    // The stop flag is shared: an idle page must not end another page's worker.
    std::lock_guard lock(m_workerMutex);
    if (m_bWorkerRunning)
        m_pMainDlg->m_bStop = true;
}

void CDlg_TwoPoint::OnBnClickedZeroDrift(int nMode) {
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    // With another page's worker running no worker starts; the command waits for one.
    KeepOrStartWorker();
    m_nCmdMode = nMode;
    m_nCmdPending = 1;
}

void CDlg_TwoPoint::hideEvent(QHideEvent* pEvent) {
    CDialogPage::hideEvent(pEvent);
    // Minimising the main window is no reason to stop; leaving the page is.
    if (pEvent->spontaneous())
        return;
    StopOwnWorker();
    EnableItem(IDC_BTN_START, true);
}

// ---- worker ----

int CDlg_TwoPoint::ThreadTwoPoint(CQuorvelDlg* pDlg) {
    do {
        if (!RunCycle(pDlg))
            return -1;
    } while (!WorkerShouldEnd());
    pDlg->m_bBusy = false;
    pDlg->SetProgressPos(0);
    return 0;
}

bool CDlg_TwoPoint::WorkerShouldEnd() {
    std::lock_guard lock(m_workerMutex);
    if (!m_pMainDlg->m_bStop)
        return false;
    m_bWorkerRunning = false;
    return true;
}

bool CDlg_TwoPoint::RunCycle(CQuorvelDlg* pDlg) {
    if (m_nCmdPending.exchange(0) == 0) {
        QThread::msleep(kPollMs);
        float fPressure = 0;
        int nAdc = 0;
        if (theSCom.Modbus_ReadNow_PressureAndADC_CS(&fPressure, &nAdc) != COMM_OK) {
            EndWorker(pDlg, QStringLiteral("压力和压力AD读取错误!"));
            return false;
        }
        PostToUi(this, [this, fPressure, nAdc] { ShowReading(fPressure, nAdc); });
        return true;
    }
    const int nMode = m_nCmdMode;
    const CCommResult result = theSCom.Modbus_Set_ZeroDriftState_CS(static_cast<uint8_t>(nMode));
    if (result != COMM_OK) {
        EndWorker(pDlg, TrimFailureText(result));
        return false;
    }
    CMessageService::Inform(TrimSuccessText(nMode));
    return true;
}

void CDlg_TwoPoint::EndWorker(CQuorvelDlg* pDlg, const QString& strMessage) {
    {
        std::lock_guard lock(m_workerMutex);
        m_bWorkerRunning = false;
    }
    // The flags are released before the box, so the page can be used again once it is read.
    pDlg->m_bStop = true;
    pDlg->m_bBusy = false;
    pDlg->SetProgressPos(0);
    pDlg->m_bMonitoring = false;
    CMessageService::Inform(strMessage);
}

// ---- display ----

double CDlg_TwoPoint::FloatAsDecimal(float fValue) {
    char szShortest[32] = {};
    const auto result = std::to_chars(szShortest, szShortest + sizeof szShortest - 1, fValue);
    *result.ptr = '\0';
    return std::strtod(szShortest, nullptr);
}

QString CDlg_TwoPoint::FormatPressure(double dPressure) {
    const double dMagnitude = std::fabs(dPressure);
    const char* pszFormat = dMagnitude < 1       ? "%0.5f"
                            : dMagnitude < 10    ? "%0.4f"
                            : dMagnitude < 100   ? "%0.3f"
                            : dMagnitude < 1000  ? "%0.2f"
                            : dMagnitude < 10000 ? "%0.1f"
                                                 : "%f";
    return QString::asprintf(pszFormat, dPressure);
}

void CDlg_TwoPoint::ShowReading(float fPressure, int nAdc) {
    SetItemText(IDC_EDIT_PRESSURE, FormatPressure(FloatAsDecimal(fPressure)));
    SetItemText(IDC_EDIT_ADC, QString::number(nAdc));
    m_fAdcRing[m_nRingPos] = static_cast<float>(nAdc);
    m_nRingPos = (m_nRingPos + 1) % static_cast<int>(m_fAdcRing.size());
    m_nRingFilled = std::min(m_nRingFilled + 1, static_cast<int>(m_fAdcRing.size()));
    m_editAdc->SetBackColor(IsAdcSteady() ? kSteadyGreen : palette().color(QPalette::Button));
}

bool CDlg_TwoPoint::IsAdcSteady() const {
    if (m_nRingFilled < static_cast<int>(m_fAdcRing.size()))
        return false;
    const auto [itMin, itMax] = std::minmax_element(m_fAdcRing.begin(), m_fAdcRing.end());
    return *itMax - *itMin <= kSteadySpread;
}
