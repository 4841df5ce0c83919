/*
 * Sends output test commands to the instrument: switching of five output channels, and a fixed
 * current or voltage from a preset or a typed value. The click handlers check the request and pass
 * it to one of two senders, which run it as a job on a worker thread; the outcome returns to the
 * user-interface thread. A confirmed fixed output is remembered per station in m_heldOutputs, and
 * the status label is drawn from that map. Captions, ranges, visibility and enabling follow the
 * model data in theAppData, so the page has to be refreshed when that changes.
 */
#include "pages/dlg_outdebug.h"

#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "jobs/whenidle.h"
#include "model/myproductorpara.h"
#include "ops/outputdebug.h"
#include "pages/dataexchange.h"
#include "ui/colorstatic.h"
#include "ui/messageservice.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>

namespace {
// fValue is what is sent and pszCaption what the button shows, so the two must be kept in
// agreement by hand. The position in the table is the button id minus IDC_BTN_PRESET1.
struct CPreset {
    float fValue;
    const char* pszCaption;
};
// Per preset button 1192..1198: the current and the voltage presets.
constexpr CPreset kCurrentPresets[CDlg_OutDebug::kPresets] = {
    {3.8f, "3.800 mA"},   {4.0f, "4.000 mA"},   {8.0f, "8.000 mA"},   {12.0f, "12.000 mA"},
    {16.0f, "16.000 mA"}, {20.0f, "20.000 mA"}, {20.8f, "20.800 mA"},
};
// Must keep the length and button order of the current table, since one index serves both: index 1
// is 4 mA on a current model and 1 V on a voltage model.
constexpr CPreset kVoltagePresets[CDlg_OutDebug::kPresets] = {
    {0.0f, "0.000 V"}, {1.0f, "1.000 V"}, {2.0f, "2.000 V"}, {3.0f, "3.000 V"},
    {4.0f, "4.000 V"}, {5.0f, "5.000 V"}, {5.1f, "5.100V"},
};

const QColor kStatusBack(231, 236, 242);

const QColor kPureRed(255, 0, 0);
constexpr const char* kNoFixedOutput = "非固定电流/电压输出";

// The current range as the help and the refusal say it: "3.5~23mA".
QString CurrentRangeText() {
    return QString::asprintf("%g~%gmA", kFixedCurrentRange.fMin, kFixedCurrentRange.fMax);
}

// The page's boxes, the command failures included, are the click handlers' kind.
void AlertEach(const std::vector<std::string>& vecTexts) {
    for (const std::string& strText : vecTexts)
        CMessageService::Alert(QString::fromStdString(strText));
}

// The controls of output channels 1 and 2, shown and usable only when the model has the channel.
constexpr int kChannel1Ids[] = {CDlg_OutDebug::IDC_GROUP_SWITCH, CDlg_OutDebug::IDC_BTN_EXITDEBUG,
                                CDlg_OutDebug::IDC_STATIC_CHAN1, CDlg_OutDebug::IDC_BTN_VALID1,
                                CDlg_OutDebug::IDC_BTN_RESET1};
// The group box and the exit button are listed with channel 1 only, so their visibility follows
// READ_SM1 and not this channel.
constexpr int kChannel2Ids[] = {CDlg_OutDebug::IDC_STATIC_CHAN2, CDlg_OutDebug::IDC_BTN_VALID2,
                                CDlg_OutDebug::IDC_BTN_RESET2};
} // namespace

CDlg_OutDebug::CDlg_OutDebug(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(1000, 540);
    // Has to come first: it creates m_pStatus and the buttons that GetDlgItem looks up below.
    CreateControls();
    m_pStatus->SetBackColor(kStatusBack);
    // Every button of the page sends a command: 1180..1198 and 1200.
    for (int nId = IDC_BTN_VALID1; nId < IDC_BTN_PRESET1 + kPresets; ++nId)
        m_pHost->Jobs().AddDeviceControl(GetDlgItem(nId));
    m_pHost->Jobs().AddDeviceControl(GetDlgItem(IDC_BTN_EXITDEBUG));
}

void CDlg_OutDebug::CreateControls() {
    auto* pGroup = new QGroupBox(QStringLiteral("晶体管/继电器输出调试"), this);
    AddItem(IDC_GROUP_SWITCH, pGroup, QRect(10, 6, 450, 330));
    // Puts the frame behind its siblings, so that the buttons lying over its area stay visible and
    // receive the clicks.
    pGroup->lower();
    constexpr int kChannelLabels[] = {IDC_STATIC_CHAN1, IDC_STATIC_CHAN2, 1160, 1161, 1162};
    for (int nChannel = 1; nChannel <= 5; ++nChannel) {
        const int nTop = 40 + 56 * (nChannel - 1);
        AddLabel(kChannelLabels[nChannel - 1], QString::asprintf("第%d路:", nChannel), QRect(34, nTop + 6, 70, 24));
        // Ids run in pairs, valid then reset: channel 3 uses IDC_BTN_VALID1 + 4 and + 5.
        const int nValidId = IDC_BTN_VALID1 + 2 * (nChannel - 1);
        AddButton(nValidId, QStringLiteral("有效"), QRect(110, nTop, 100, 36));
        AddButton(nValidId + 1, QStringLiteral("复位"), QRect(222, nTop, 100, 36));
        OnClicked(nValidId, [this, nChannel] { SwitchOutputDebug(nChannel, true); });
        OnClicked(nValidId + 1, [this, nChannel] { SwitchOutputDebug(nChannel, false); });
    }
    AddButton(IDC_BTN_EXITDEBUG, QStringLiteral("退出\n调试"), QRect(346, 40, 96, 260));
    OnClicked(IDC_BTN_EXITDEBUG, [this] { OnBnClickedExitDebug(); });

    AddGroupBox(QStringLiteral("电流/电压固定输出"), QRect(474, 6, 516, 330));
    for (int i = 0; i < kPresets; ++i) {
        const int nId = IDC_BTN_PRESET1 + i;
        // The current captions are a starting state; RefreshPage replaces them on a voltage model.
        // Four buttons fit in a row, so i = 5 goes to x = 614, y = 86.
        AddButton(nId, QString::fromUtf8(kCurrentPresets[i].pszCaption),
                  QRect(490 + 124 * (i % 4), 36 + 50 * (i / 4), 114, 40));
        OnClicked(nId, [this, nId] { OnBnClickedFixedOutput(nId); });
    }
    AddEdit(IDC_EDIT_CUSTOM, QRect(490, 148, 114, 32))->setAlignment(Qt::AlignCenter);
    AddButton(IDC_BTN_CUSTOM, QStringLiteral("mA输出"), QRect(614, 144, 114, 40));
    AddButton(IDC_BTN_EXITFIXED, QStringLiteral("退出固定输出"), QRect(738, 144, 238, 40));
    OnClicked(IDC_BTN_CUSTOM, [this] { OnBnClickedCustomOutput(); });
    OnClicked(IDC_BTN_EXITFIXED, [this] { OnBnClickedExitFixed(); });

    m_pStatus = new CColorStatic(QString::fromUtf8(kNoFixedOutput), this);
    m_pStatus->setAlignment(Qt::AlignCenter);
    QFont fontStatus = m_pStatus->font();
    fontStatus.setPointSize(18);
    fontStatus.setBold(true);
    m_pStatus->setFont(fontStatus);
    AddItem(IDC_STATIC_STATUS, m_pStatus, QRect(490, 206, 486, 110));

    const QStringList help = {
        QStringLiteral("◆ 选择%1之间任意值固定电流输出，检查变送器输出是否正常。\r\n").arg(CurrentRangeText()),
        QStringLiteral("◆ 操作完成后，必须退出固定电流输出模式。\r\n"),
        QStringLiteral("◆ 可分别调试验证5路晶体管输出的有效或者复位状态，调试完成后必须退出调试模式"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(10, 350, 980, 180), help)->setFont(HelpBoxFont());
}

bool CDlg_OutDebug::IsVoltageModel() const {
    // Any other output type counts as current here. Digital models are dealt with in
    // EnableByModel, which disables the fixed output controls.
    return theAppData.m_nOutputType == kOutputVoltage;
}

// ---- handlers ----

bool CDlg_OutDebug::RefuseWhenBusy() {
    // An early check for the user's sake that claims nothing. The claim is made when the job
    // starts and can still be refused, which is why the senders test the result of Run too.
    if (!m_pHost->Jobs().m_bBusy)
        return false;
    CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
    return true;
}

void CDlg_OutDebug::OnBnClickedFixedOutput(int nPresetId) {
    const int nIndex = nPresetId - IDC_BTN_PRESET1;
    // The range test protects the table access below. It stands before RefuseWhenBusy so that an
    // unknown id is ignored without a message.
    if (nIndex < 0 || nIndex >= kPresets || RefuseWhenBusy())
        return;
    SendFixedOutput(IsVoltageModel() ? kVoltagePresets[nIndex].fValue : kCurrentPresets[nIndex].fValue);
}

void CDlg_OutDebug::OnBnClickedCustomOutput() {
    // The busy check goes first, so a running job is reported before any complaint about the
    // field. TakeFloat changes m_fCustomValue only if the text is accepted.
    if (RefuseWhenBusy() || !TakeFloat(*this, IDC_EDIT_CUSTOM, m_fCustomValue))
        return;
    const float fValue = m_fCustomValue;
    if (IsVoltageModel()) {
        if (!kFixedVoltageRange.Holds(fValue)) {
            CMessageService::Alert(QStringLiteral("自定义电流值应当在0~5.0V之间!"));
            return;
        }
    } else if (!kFixedCurrentRange.Holds(fValue)) {
        CMessageService::Alert(QStringLiteral("自定义电流值应当在%1之间!").arg(CurrentRangeText()));
        return;
    }
    SendFixedOutput(fValue);
}

void CDlg_OutDebug::OnBnClickedExitFixed() {
    if (RefuseWhenBusy())
        return;
    // 0 is the value that ends the fixed output; once confirmed, it also removes the station's
    // entry from m_heldOutputs.
    SendFixedOutput(0.0f);
}

void CDlg_OutDebug::SwitchOutputDebug(int nChannel, bool bValid) {
    if (RefuseWhenBusy())
        return;
    if (nChannel < 1 || nChannel > 5) {
        CMessageService::Alert(QStringLiteral("晶体管输出调试  编号不对"));
        return;
    }
    SendSwitchCommands({{nChannel, bValid}});
}

void CDlg_OutDebug::OnBnClickedExitDebug() {
    // Only the two channels the model has are released; channels 3 to 5 keep their state.
    std::vector<CSwitchCommand> commands;
    if (theAppData.m_bParaEnable[READ_SM1])
        commands.push_back({1, false});
    if (theAppData.m_bParaEnable[READ_SM2])
        commands.push_back({2, false});
    // The test for an empty list comes first: a model with neither channel gets no message and
    // starts no job.
    if (!commands.empty() && !RefuseWhenBusy())
        SendSwitchCommands(std::move(commands));
}

// ---- jobs ----

void CDlg_OutDebug::SendFixedOutput(float fValue) {
    // The station the command goes to, and the text of the output it holds once confirmed.
    const int nStation = theAppData.m_nStation;
    // Built at the click, while the model that decides the unit is still the one addressed. 20.8
    // on a current model gives "当前输出值20.800mA".
    const QString strHeld = IsVoltageModel() ? QString::asprintf("当前输出值%0.3fV", fValue)
                                             : QString::asprintf("当前输出值%0.3fmA", fValue);
    // The worker's function captures the value alone and no page state. The apply function uses
    // the station copied above, so a confirmation is filed under the station selected at the click
    // even if another has been selected meanwhile.
    const bool bStarted = m_pHost->Jobs().Run<COpOutcome>(
        {QStringLiteral("固定电流/电压输出"), this},
        [fValue](CDeviceJob& job) { return SetFixedOutput(job.Context(), fValue); },
        [this, fValue, nStation, strHeld](const COpOutcome& outcome) {
            // Not confirmed: the status keeps what the instrument confirmed before.
            if (outcome.Ok())
                ConfirmFixedOutput(nStation, fValue, strHeld);
            AlertEach(outcome.vecMessages);
        });
    // Run can refuse although the handler found the line free, for example because the window is
    // closing.
    if (!bStarted)
        CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
}

void CDlg_OutDebug::ConfirmFixedOutput(int nStation, float fValue, const QString& strHeld) {
    // A value of 0 or less makes the instrument leave the fixed output.
    if (fValue > 0.0f)
        m_heldOutputs[nStation] = strHeld;
    else
        m_heldOutputs.erase(nStation);
    // Draws the station that is current now. If that is no longer nStation, the new entry is kept
    // and appears when its station is shown again.
    ShowFixedStatus();
}

void CDlg_OutDebug::ShowFixedStatus() {
    // find rather than operator[], which would add an empty entry for a station that was merely
    // looked at and make it count as held.
    const auto it = m_heldOutputs.find(theAppData.m_nStation);
    if (it == m_heldOutputs.end()) {
        // The colour has to be reset with the text, or the label would keep the red of an output
        // held earlier.
        m_pStatus->SetTextColor(palette().color(QPalette::ButtonText));
        m_pStatus->setText(QString::fromUtf8(kNoFixedOutput));
        return;
    }
    m_pStatus->SetTextColor(kPureRed); // blinks while the output is held
    m_pStatus->setText(it->second);
}

// The list is taken by value and moved into the worker's function, because the caller's frame may
// be gone before the worker reads it. The apply function only shows messages: the page keeps no
// record of channel states.
void CDlg_OutDebug::SendSwitchCommands(std::vector<CSwitchCommand> commands) {
    const bool bStarted = m_pHost->Jobs().Run<COpOutcome>(
        {QStringLiteral("晶体管/继电器输出调试"), this},
        [commands = std::move(commands)](CDeviceJob& job) { return SwitchOutputs(job.Context(), commands); },
        [](const COpOutcome& outcome) { AlertEach(outcome.vecMessages); });
    if (!bStarted)
        CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
}

// ---- refresh ----

void CDlg_OutDebug::RefreshPage() {
    // What the current station last confirmed; showing the page sends nothing.
    ShowFixedStatus();

    const bool bVoltage = IsVoltageModel();
    const CPreset* pPresets = bVoltage ? kVoltagePresets : kCurrentPresets;
    for (int i = 0; i < kPresets; ++i)
        SetItemText(IDC_BTN_PRESET1 + i, QString::fromUtf8(pPresets[i].pszCaption));
    SetItemText(IDC_BTN_CUSTOM, bVoltage ? QStringLiteral("V输出") : QStringLiteral("mA输出"));
    // Replaces whatever was typed, since a number entered for one unit makes no sense in the
    // other. m_fCustomValue stays as it is until the next custom output click.
    SetItemText(IDC_EDIT_CUSTOM, bVoltage ? QStringLiteral("0.100") : QStringLiteral("10.000"));
    for (int nId : kChannel1Ids)
        ShowItem(nId, theAppData.m_bParaEnable[READ_SM1] != 0);
    for (int nId : kChannel2Ids)
        ShowItem(nId, theAppData.m_bParaEnable[READ_SM2] != 0);
    // Visibility can change at once, but enabling has to wait for the running job. The job service
    // has disabled these buttons and enables them again at its end, so enabling now would open
    // them too early and disabling now would be undone.
    WhenJobsIdle(m_pHost->Jobs(), this, [this] { EnableByModel(); });
}

// Sets both states, so controls disabled for one model come back for the next. The buttons of
// channels 3 to 5 are in neither list and are left alone.
void CDlg_OutDebug::EnableByModel() {
    for (int nId : kChannel1Ids)
        EnableItem(nId, theAppData.m_bParaEnable[READ_SM1] != 0);
    for (int nId : kChannel2Ids)
        EnableItem(nId, theAppData.m_bParaEnable[READ_SM2] != 0);
    const bool bAnalog = theAppData.m_nOutputType != kOutputDigital;
    for (int i = 0; i < kPresets; ++i)
        EnableItem(IDC_BTN_PRESET1 + i, bAnalog);
    for (int nId : {IDC_EDIT_CUSTOM, IDC_BTN_CUSTOM, IDC_BTN_EXITFIXED})
        EnableItem(nId, bAnalog);
}
