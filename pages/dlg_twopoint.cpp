#include "pages/dlg_twopoint.h"

#include "ui/readonlyedit.h"
#include "pages/dataexchange.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ui/messageservice.h"

#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {
const QColor kSteadyGreen(0, 255, 0);
constexpr int kTrimIds[] = {CDlg_TwoPoint::IDC_BTN_PVCLEAR, CDlg_TwoPoint::IDC_BTN_ZEROTRIM,
                            CDlg_TwoPoint::IDC_BTN_FULLTRIM};
} // namespace

CDlg_TwoPoint::CDlg_TwoPoint(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(760, 440);
    CreateControls();
    m_pHost->Jobs().AddDeviceControl(GetDlgItem(IDC_BTN_START));
    for (int nId : kTrimIds)
        m_pHost->Jobs().AddDeviceControl(GetDlgItem(nId));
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

void CDlg_TwoPoint::OnBnClickedStart() {
    // Acquiring already, or ending after a stop that stands.
    if (m_bWorkerRunning)
        return;
    m_nCmdPending = 0; // a command left from a refused trim button is dropped
    if (!StartWorker(true))
        CMessageService::Alert(QString::fromUtf8(kBusyWithOtherOrAcquisition));
}

void CDlg_TwoPoint::OnBnClickedStop() {
    StopWorker();
}

void CDlg_TwoPoint::OnBnClickedZeroDrift(int nMode) {
    // A worker asked to stop takes nothing more: no click withdraws the stop.
    if (m_bWorkerRunning && m_pHost->Jobs().m_bStop)
        return;
    m_nCmdMode = nMode;
    m_nCmdPending = 1;
    // The running worker takes the command at its next cycle; otherwise a worker starts with it
    // (none while another job holds the line; "开始采集" then drops the command).
    if (!m_bWorkerRunning)
        StartWorker(false);
}

void CDlg_TwoPoint::hideEvent(QHideEvent* pEvent) {
    CDialogPage::hideEvent(pEvent);
    // Minimising the main window is no reason to stop; leaving the page is.
    if (!pEvent->spontaneous())
        StopWorker();
}

bool CDlg_TwoPoint::StartWorker(bool bShowRunning) {
    CJobOptions options{QStringLiteral("两点微调采集"), this};
    options.fnEnded = [this] { OnWorkerEnded(); };
    if (!m_pHost->Jobs().Run<CTrimPollerOutcome>(
            options, [this, bShowRunning](CDeviceJob& job) { return ThreadTwoPoint(job, bShowRunning); },
            [this](const CTrimPollerOutcome& outcome) { ApplyOutcome(outcome); }))
        return false;
    m_bWorkerRunning = true;
    m_bStopAsked = false;
    // Disabled by the job service like every device control, but they feed this worker.
    for (int nId : kTrimIds)
        EnableItem(nId, true);
    return true;
}

void CDlg_TwoPoint::StopWorker() {
    // The stop is shared: an idle page must not end another page's job.
    if (m_bWorkerRunning) {
        m_pHost->Jobs().RequestStop();
        m_bStopAsked = true;
    }
    m_bStartEnabled = true;
    EnableItem(IDC_BTN_START, true);
}

void CDlg_TwoPoint::OnWorkerEnded() {
    m_bWorkerRunning = false;
    // After a failure "开始采集" stays disabled until "停止采集" is pressed.
    EnableItem(IDC_BTN_START, m_bStartEnabled);
}

// ---- worker ----

CTrimPollerOutcome CDlg_TwoPoint::ThreadTwoPoint(CDeviceJob& job, bool bShowRunning) {
    if (bShowRunning) {
        job.Post([this] {
            if (m_pHost->Jobs().m_bStop)
                return; // stopped before it showed: the page stays idle
            m_bStartEnabled = false;
            EnableItem(IDC_BTN_START, false);
            EnableItem(IDC_BTN_STOP, true);
        });
    }
    CTrimPollerHooks hooks;
    hooks.fnTakeTrim = [this]() -> std::optional<int> {
        if (m_nCmdPending.exchange(0) == 0)
            return std::nullopt;
        return m_nCmdMode.load();
    };
    hooks.fnReading = [this, &job](const CTrimReading& reading) {
        job.Post([this, reading] { ShowReading(reading.fPressure, reading.nAdc); });
    };
    return RunTrimPoller(job.Context(), hooks);
}

void CDlg_TwoPoint::ApplyOutcome(const CTrimPollerOutcome& outcome) {
    CMessageService::InformEach(outcome.vecMessages);
    // The box has been read: acquisition goes on, in the state the page was in.
    if (outcome.bGoesOn && !m_bStopAsked)
        StartWorker(false);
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
