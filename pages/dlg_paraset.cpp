/*
 * Builds the parameter page and moves values between its controls, the model theAppData and the
 * instrument. Read-all and write-all run as device jobs: the click handler collects what the job
 * needs from the controls first, and the job posts its results back to the user-interface thread.
 * Values read pass through CReadSink to KeepRead, which fills the field and the model; written
 * values go from PlanWrite to the job and reach the model through ShowWriteOutcome. RefreshPage
 * fills the page from the model alone. The set m_standIns ties both directions together: it marks
 * lists showing a substitute for an unshowable code, so that write-all does not send the
 * substitute.
 */
#include "pages/dlg_paraset.h"

#include "model/myproductorpara.h"
#include "model/paraset.h"
#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ops/paraset.h"
#include "ui/messageservice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace {
using CModel = CmyProductorPara;

// Controls, parameters and model values of one switch-output channel.
struct CChannelDef : COutputChannel {
    // Control ids only. The parameter codes and the pointers to model members come from the base,
    // so one table entry links a channel's controls, instrument parameters and model values.
    int nSetId, nResetId, nSetDelayId, nResetDelayId, nModeId, nHeadId;
};
// Indexed by the channel number counted from zero: entry 0 is channel 1, entry 1 is channel 2.
constexpr CChannelDef kChannels[2] = {
    {g_outputChannels[0], CDlg_ParaSet::IDC_EDIT_SM1, CDlg_ParaSet::IDC_EDIT_RM1, CDlg_ParaSet::IDC_EDIT_DTS1,
     CDlg_ParaSet::IDC_EDIT_DTC1, CDlg_ParaSet::IDC_COMBO_MOD1, CDlg_ParaSet::IDC_STATIC_CHANNEL1},
    {g_outputChannels[1], CDlg_ParaSet::IDC_EDIT_SM2, CDlg_ParaSet::IDC_EDIT_RM2, CDlg_ParaSet::IDC_EDIT_DTS2,
     CDlg_ParaSet::IDC_EDIT_DTC2, CDlg_ParaSet::IDC_COMBO_MOD2, CDlg_ParaSet::IDC_STATIC_CHANNEL2},
};
// Channel 1's row labels share its enabled state.
constexpr int kChannel1RowLabels[] = {CDlg_ParaSet::IDC_STATIC_ROW_SM, CDlg_ParaSet::IDC_STATIC_ROW_RM,
                                      CDlg_ParaSet::IDC_STATIC_ROW_DTS, CDlg_ParaSet::IDC_STATIC_ROW_DTC,
                                      CDlg_ParaSet::IDC_STATIC_ROW_MOD};

// Edits and lists may be mixed here, because EmptyReadFields looks at the type of the control
// before clearing it.
constexpr int kFieldsEmptiedByRead[] = {1019, 1020, 1145, 1146, 1124, 1126, 1015, 1121, 1149, 1151, 1152, 1135,
                                        1137, 1140, 1138, 1007, 1147, 1148, 1153, 1150, 1013, 1122, 1000, 1002};

// The lists write-all sends.
constexpr int kWrittenLists[] = {CDlg_ParaSet::IDC_COMBO_UNIT,     CDlg_ParaSet::IDC_COMBO_DISPLAY,
                                 CDlg_ParaSet::IDC_COMBO_FLOATFMT, CDlg_ParaSet::IDC_COMBO_PRESSUNIT,
                                 CDlg_ParaSet::IDC_COMBO_MOD1,     CDlg_ParaSet::IDC_COMBO_MOD2};

// Codes count from zero and serve directly as list positions, so the highest code is one less than
// the number of units.
constexpr int kMaxUnitCode = UNIT_COUNT - 1;
constexpr int kMaxDisplayCode = 10;
// Matches the five entries of kOutputModeNames, codes 0 to 4; adding a mode means changing both.
constexpr int kMaxModeCode = 4;

// The position in the list is the output type code: 0 current, 1 voltage, 2 digital. Reordering
// the texts would show the wrong type for the model's value.
const QStringList kOutputTypes = {QStringLiteral("4~20mA"), QStringLiteral("0~5V"), QStringLiteral("Digital Output")};
// Here too the position is the code sent to and read from the instrument, so new entries belong at
// the end.
const QStringList kOutputModeNames = {QStringLiteral("始终保持复位"), QStringLiteral("上限报警，带回差与延时"),
                                      QStringLiteral("下限报警，带回差与延时"), QStringLiteral("窗口内报警，带延时"),
                                      QStringLiteral("窗口外报警，带延时")};

// The float byte order: codes other than 1..3 mean ABCD.
int FloatFormatCode(int nCode) {
    // Code 2 stays 2, while 7 or -1 gives 0. Callers pass the original code to ShowCode as well,
    // which notices the substitution.
    return nCode >= 1 && nCode <= 3 ? nCode : 0;
}

float TruncateTo3Decimals(float fValue) {
    return static_cast<float>(std::trunc(static_cast<double>(fValue) * 1000.0) / 1000.0);
}

QString Fixed3(float fValue) {
    return QString::asprintf("%0.3f", fValue);
}

// Chooses the decimals by dBanded but prints dValue, so a caller can band by absolute value and
// keep the sign. 12.3456 falls below 100 and prints as 12.346. The band is chosen before rounding,
// so 9.99996 still gets four decimals and prints as 10.0000.
std::optional<QString> FormatBands(double dBanded, double dValue) {
    const char* pszFormat = dBanded < 10       ? "%0.4f"
                            : dBanded < 100    ? "%0.3f"
                            : dBanded < 1000   ? "%0.2f"
                            : dBanded < 10000  ? "%0.1f"
                            : dBanded < 100000 ? "%0.0f"
                                               : nullptr;
    // From 100000 upwards no band applies. NaN fails every comparison and ends here too; the
    // callers then leave the field's text as it is.
    if (pszFormat == nullptr || std::isnan(dBanded))
        return std::nullopt;
    return QString::asprintf(pszFormat, dValue);
}

// Only type 1 gives volts; any other code, the digital output included, gives mA.
QString AlarmUnit(int nOutputType) {
    return nOutputType == 1 ? QStringLiteral("V") : QStringLiteral("mA");
}

} // namespace

// ---- what read-all hands over while it runs ----

// Passes each value read on to the page's user-interface thread, in order, and enables the alarm
// fields as the walk reaches them, by the output type read before.
class CDlg_ParaSet::CReadSink : public CParaReadSink {
public:
    // The output type passed in is the model's at the moment of the click. It applies until the
    // walk delivers the instrument's own.
    CReadSink(CDlg_ParaSet& page, CDeviceJob& job, int nOutputType)
        : m_page(page), m_job(job), m_nOutputType(nOutputType) {}

    void Reading(const CParaSetItem& item) override {
        // The exchange runs only once the item matches, so the first matching item sets the flag
        // and later ones post nothing. READ_KK counts as a trigger too, so the alarm fields are
        // also set on a walk that brings no analog-only item. The type is copied into the posted
        // call, which therefore uses the value known at this point.
        if ((item.bAnalogOutputOnly || item.byId == READ_KK) && !std::exchange(m_bAlarmsEnabled, true))
            m_job.Post([&page = m_page, nOutputType = m_nOutputType] { page.EnableAlarms(nOutputType); });
    }
    void Read(const CParaSetItem& item, float fValue) override {
        // Updated here on the job's side instead of in the posted call, because Reading needs the
        // new type for the items that follow, perhaps before the page has handled this one.
        if (item.byId == READ_AMOD)
            m_nOutputType = ParaCode(fValue);
        // The value is copied but the item is captured by reference, so the items must outlive the
        // queued call; a temporary item would dangle.
        m_job.Post([&page = m_page, &item, fValue] { page.KeepRead(item, fValue); });
    }

private:
    // The job's thread only passes this reference on. The page itself is touched solely inside
    // posted calls, because Qt widgets may be used only from the user-interface thread.
    CDlg_ParaSet& m_page;
    CDeviceJob& m_job;
    int m_nOutputType;
    // Keeps EnableAlarms to one call per read.
    bool m_bAlarmsEnabled = false;
};

CDlg_ParaSet::CDlg_ParaSet(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(1010, 550);
    // The controls have to exist before the code below looks them up for registration and connects
    // their selection handlers.
    CreateControls();
    CreateSwitchGroup();
    ShowHelpText();
    for (int nId : {IDC_BTN_READ, IDC_BTN_WRITE})
        m_pHost->Jobs().AddDeviceControl(GetDlgItem(nId));
    for (int nId : kWrittenLists)
        OnSelChange(nId, [this, nId] { m_standIns.erase(nId); }); // the user's own choice
}

void CDlg_ParaSet::CreateControls() {
    // A label id of 0 is for labels that are not addressed again; the static-pressure labels need
    // real ids because RefreshPage enables and disables them.
    struct CRow {
        int nLabelId;
        const char* pszLabel;
        int nId;
        bool bCombo;
    };
    // The order is the order on screen: row n, counted from zero, lies at y = 12 + 38n.
    const CRow kRows[] = {
        {0, "变送器下限:", IDC_EDIT_SLL, false},
        {0, "变送器上限:", IDC_EDIT_SLH, false},
        {0, "量程单位:", IDC_COMBO_UNIT, true},
        {0, "模拟输出类型:", IDC_COMBO_OUTTYPE, true},
        {0, "模拟输出反向:", IDC_COMBO_REVERSE, true},
        {0, "模拟输出下限报警值:", IDC_EDIT_AOLC, false},
        {0, "模拟输出上限报警值:", IDC_EDIT_AOHC, false},
        {0, "显示模式:", IDC_COMBO_DISPLAY, true},
        {0, "显示值比例迁移:", IDC_EDIT_KK, false},
        {0, "float格式:", IDC_COMBO_FLOATFMT, true},
        {0, "压力输出单位:", IDC_COMBO_PRESSUNIT, true},
        {IDC_STATIC_SPL, "静压传感器下限:", IDC_EDIT_SPL, false},
        {IDC_STATIC_SPH, "静压传感器上限:", IDC_EDIT_SPH, false},
        {IDC_STATIC_SPUNIT, "静压量程单位:", IDC_COMBO_SPUNIT, true},
    };
    int nY = 12;
    for (const CRow& row : kRows) {
        AddLabel(row.nLabelId, QString::fromUtf8(row.pszLabel), QRect(14, nY, 150, 26))
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QRect rc(170, nY, 130, 26);
        // Lists start empty. Those with fixed texts are filled just below, while the unit and
        // float format lists are filled by RefreshPage.
        if (row.bCombo)
            AddComboBox(row.nId, {}, rc);
        else
            AddEdit(row.nId, rc);
        nY += 38;
    }
    Item<QComboBox>(IDC_COMBO_OUTTYPE)->addItems(kOutputTypes);
    Item<QComboBox>(IDC_COMBO_REVERSE)->addItems({QStringLiteral("正常输出"), QStringLiteral("反向输出")});
    Item<QComboBox>(IDC_COMBO_DISPLAY)
        ->addItems({QStringLiteral("输入/输出电流"), QStringLiteral("PV值"), QStringLiteral("百分比")});
    // No selection until a value is known. For the display list this also means that ListCode
    // yields nothing, so write-all has no value to send for it.
    for (int nId : {IDC_COMBO_OUTTYPE, IDC_COMBO_REVERSE, IDC_COMBO_DISPLAY})
        SetComboSel(nId, -1);
    // The lower alarm value is row 5 of kRows counted from zero, so y is 202 and the upper one
    // follows at 240. Inserting a row above them means adjusting the 5.
    const int nAlarmY = 12 + 5 * 38;
    AddLabel(IDC_STATIC_AOLC_UNIT, QStringLiteral("mA"), QRect(306, nAlarmY, 30, 26));
    AddLabel(IDC_STATIC_AOHC_UNIT, QStringLiteral("mA"), QRect(306, nAlarmY + 38, 30, 26));

    AddButton(IDC_BTN_READ, QStringLiteral("读出"), QRect(866, 24, 130, 34));
    AddButton(IDC_BTN_WRITE, QStringLiteral("写入"), QRect(866, 72, 130, 34));
    AddButton(IDC_BTN_WAVE, QStringLiteral("波形图"), QRect(866, 120, 130, 34));

    OnClicked(IDC_BTN_READ, [this] { OnBnClickedRead(); });
    OnClicked(IDC_BTN_WRITE, [this] { OnBnClickedWrite(); });
    OnClicked(IDC_BTN_WAVE, [this] { OnBnClickedWave(); });
    OnSelChange(IDC_COMBO_OUTTYPE, [this] { OnCbnSelchangeOutputType(); });
}

void CDlg_ParaSet::CreateSwitchGroup() {
    AddGroupBox(QStringLiteral("晶体管/继电器输出"), QRect(346, 6, 506, 262));
    AddLabel(0, QStringLiteral("开关输出类型"), QRect(360, 34, 118, 26))
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddComboBox(IDC_COMBO_SWITCHTYPE, {QStringLiteral("电平0/1输出"), QStringLiteral("数字0/1输出")},
                QRect(486, 34, 176, 26));
    AddLabel(IDC_STATIC_CHANNEL1, QStringLiteral("第一路"), QRect(486, 68, 176, 22))->setAlignment(Qt::AlignCenter);
    AddLabel(IDC_STATIC_CHANNEL2, QStringLiteral("第二路"), QRect(668, 68, 176, 22))->setAlignment(Qt::AlignCenter);
    const char* const kRowLabels[] = {
        "输出有效设定值:", "输出复位设定值:", "输出有效前延时:", "输出复位前延时:", "输出方式:"};
    // Row labels lie at 94, 128, 162, 196 and 230. The channel columns below use the same start
    // and step, so both loops must change together.
    for (int nRow = 0; nRow < 5; ++nRow)
        AddLabel(kChannel1RowLabels[nRow], QString::fromUtf8(kRowLabels[nRow]), QRect(360, 94 + 34 * nRow, 118, 26))
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int nChannel = 0; nChannel < 2; ++nChannel) {
        const CChannelDef& def = kChannels[nChannel];
        // Channel 1's column starts at 486 and channel 2's at 668, in line with the two headings
        // above.
        const int nX = 486 + 182 * nChannel;
        int nY = 94;
        for (int nId : {def.nSetId, def.nResetId, def.nSetDelayId, def.nResetDelayId}) {
            AddEdit(nId, QRect(nX, nY, 176, 26));
            nY += 34;
        }
        // After four edits nY has reached 230, the height of the fifth row label.
        AddComboBox(def.nModeId, kOutputModeNames, QRect(nX, nY, 176, 26));
    }
    OnSelChange(IDC_COMBO_SWITCHTYPE, [this] { OnCbnSelchangeSwitchType(); });
}

void CDlg_ParaSet::ShowHelpText() {
    // Qt tries the families in order, so the second serves where the first is not installed.
    m_fontHelp.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_fontHelp.setPointSize(10);
    const QStringList pieces = {
        QStringLiteral("◆ 浮点数据格式： 数字形式输出压力/温度值时，float数据格式选择参数。默认格式ABCD。\r\n"),
        QStringLiteral(
            "◆ KPa压力值输出：数字压力值输出单位选择参数。选择“正常输出”时，以产品校准的压力单位正常输出压力值，\r\n"),
        QStringLiteral("   选择“KPa压力值输出”时，软件自动转换，以KPa为单位输出压力值。\r\n"),
        QStringLiteral("   \r\n"),
        QStringLiteral("◆ 变送器下限：变送器测量量程下限值，数据范围-19999~99999.\r\n"),
        QStringLiteral("◆ 变送器上限：变送器测量量程上限值，数据范围-19999~99999.\r\n"),
        QStringLiteral("   必须满足： 变送器下限<变送器上限\r\n"),
        QStringLiteral("◆ 显示模式：产品主屏显示模式设置。\r\n"),
        QStringLiteral("   输入/输出电流-主屏显示产品的输入或者输出电流，产品类型为智能LCD显示表时，\r\n"),
        QStringLiteral("   显示当前输入电流测量值，产品类型为智能变送器时，显示当前输出电流理论值。\r\n"),
        QStringLiteral("   PV-主屏显示当前压力或者其它物理量测量值。\r\n"),
        QStringLiteral("   百分比-主屏显示当前测量值对比百分比，最大精确到小数点后3位。\r\n"),
        QStringLiteral("◆ 量程单位：压力校准与测量单位选择，支持不显示任何单位。\r\n"),
        QStringLiteral("◆ 模拟输出类型：\r\n"),
        QStringLiteral("   产品模拟输入或者输出信号设置，支持4-20mA与0-5V。\r\n"),
        QStringLiteral("   产品类型为智能LCD显示表时，代表输入信号类型；\r\n"),
        QStringLiteral("   产品类型为变送器时，代表输出信号类型。\r\n"),
        QStringLiteral("◆ 模拟输出反向：\r\n"),
        QStringLiteral("   \"模拟输出反向\"与\"模拟输出类型\"配合使用,\r\n"),
        QStringLiteral("   实现4~20mA、20~4mA、0~5V、5~0V任意一种输出方式。\r\n"),
        QStringLiteral("◆ 输出上限报警值：\r\n"),
        QStringLiteral("   产品输入或者输出电流上限报警值，仅支持4-20mA信号。\r\n"),
        QStringLiteral("   产品类型为智能LCD显示表，代表输入电流上限报警值；\r\n"),
        QStringLiteral("   产品类型为智能变送器，代表模拟输出电流上限报警值。\r\n"),
        QStringLiteral("   参数范围20.800mA~24.000mA。 \r\n"),
        QStringLiteral("◆ 输出下限报警值：\r\n"),
        QStringLiteral("   产品输入或输出电流下限报警值，仅支持4-20mA信号。\r\n"),
        QStringLiteral("   产品类型为智能LCD显示表,代表输入电流下限报警值;\r\n"),
        QStringLiteral("   产品类型为智能变送器,代表输出电流下限报警值。\r\n"),
        QStringLiteral("   参数范围3.500mA~3.800mA。\r\n"),
        QStringLiteral("◆ 显示值比例迁移：用于迁移显示值范围，取值范围应当在0~1.000\r\n"),
        QStringLiteral("   可作为液体密度用于液位值与压力值的转换，此参数不影响环路电流。\r\n"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(346, 278, 650, 262), pieces)->setFont(m_fontHelp);
}

// ---- read all ----

void CDlg_ParaSet::OnBnClickedRead() {
    // Taken here, on the user-interface thread, because the job's function must not read controls
    // or a model that the page may be changing.
    const CParaReadRequest request{GetComboSel(IDC_COMBO_SWITCHTYPE), theAppData.m_nOutputType, nullptr};
    CDeviceJobs& jobs = m_pHost->Jobs();
    // Run is tried only when no job is busy, and a refusal by Run itself gives the same message.
    // Either way nothing on the page has changed yet.
    if (jobs.m_bBusy || !jobs.Run<CParaReadOutcome>(
                            {QStringLiteral("读出参数"), this},
                            [this, request](CDeviceJob& job) { return ThreadReadPara(job, request); },
                            [](const CParaReadOutcome& outcome) { ShowReadOutcome(outcome); }))
        CMessageService::Alert(QString::fromUtf8(kBusyWithOther));
}

// The job runs once the port is open: only then are the fields emptied, so that a port that does not
// open leaves the page as it was. The values reach the model and the fields as they arrive.
CParaReadOutcome CDlg_ParaSet::ThreadReadPara(CDeviceJob& job, const CParaReadRequest& request) {
    // Posted before the sink exists, so the fields are emptied ahead of the first value; the other
    // order would wipe values just shown.
    job.Post([this] { EmptyReadFields(); });
    // The sink may live on the job's stack: the calls it posts hold the page, the item and copied
    // values, but not the sink itself, so they can still run after it is gone.
    CReadSink sink(*this, job, request.nOutputType);
    CParaReadOutcome outcome = ReadAllParameters(job.Context(), request, sink);
    job.SetEndStatus(EndStatusOf(outcome, QStringLiteral("参数读取完毕!")));
    return outcome;
}

// The read that failed: its message, the static-pressure sensor's with the error icon.
void CDlg_ParaSet::ShowReadOutcome(const CParaReadOutcome& outcome) {
    // A read without a failed item leaves pFailed null, so the test for null must come first; such
    // messages get the information icon.
    const bool bStatic =
        outcome.pFailed != nullptr &&
        (outcome.pFailed->byId == READ_SPL || outcome.pFailed->byId == READ_SPH || outcome.pFailed->byId == READ_SPUNI);
    for (const std::string& strText : outcome.vecMessages)
        CMessageService::Show(
            {QString::fromStdString(strText), QString(), bStatic ? EMsgIcon::Critical : EMsgIcon::Information, false});
}

// A value read: into the model and its field. Channel 2's set points are kept truncated to 3
// decimals, as the page shows them.
void CDlg_ParaSet::KeepRead(const CParaSetItem& item, float fValue) {
    // The lists use the code as position, so the float that arrives is turned into an integer once
    // for the cases that need it.
    const int nCode = ParaCode(fValue);
    switch (item.byId) {
    case READ_SLL:
        // A value without a format band leaves the field as it was, but the model still receives
        // it at the end.
        ShowRange(IDC_EDIT_SLL, fValue);
        break;
    case READ_SLH:
        ShowRange(IDC_EDIT_SLH, fValue);
        break;
    case READ_UNI:
        // The list is rebuilt with the full number of units before the selection, since filling it
        // resets it; selecting first would lose the entry.
        FillUnitList(IDC_COMBO_UNIT, UNIT_COUNT);
        // The raw code goes along with the clamped one. Code -3 shows entry 0, and because 0 is
        // not -3 the list is marked and the instrument keeps its code.
        ShowCode(IDC_COMBO_UNIT, nCode, std::clamp(nCode, 0, kMaxUnitCode));
        break;
    case READ_AMOD:
        SetComboSel(IDC_COMBO_OUTTYPE, std::max(nCode, 0));
        ShowAlarmUnits(std::max(nCode, 0));
        break;
    case READ_ATUR:
        SetComboSel(IDC_COMBO_REVERSE, nCode);
        break;
    case READ_DISI:
        ShowCode(IDC_COMBO_DISPLAY, nCode, std::clamp(nCode, 0, kMaxDisplayCode));
        break;
    case READ_FLT_FORMAT:
        ShowCode(IDC_COMBO_FLOATFMT, nCode, FloatFormatCode(nCode));
        break;
    case READ_DOUT_KPA:
        ShowCode(IDC_COMBO_PRESSUNIT, nCode, std::clamp(nCode, 0, kMaxUnitCode));
        break;
    case READ_SPL:
        ShowMagnitude(IDC_EDIT_SPL, fValue);
        break;
    case READ_SPH:
        ShowMagnitude(IDC_EDIT_SPH, fValue);
        break;
    case READ_SPUNI:
        SetComboSel(IDC_COMBO_SPUNIT, std::clamp(nCode, 0, kMaxUnitCode));
        break;
    case READ_AOLC:
        SetItemText(IDC_EDIT_AOLC, Fixed3(fValue));
        break;
    case READ_AOHC:
        SetItemText(IDC_EDIT_AOHC, Fixed3(fValue));
        break;
    case READ_KK:
        SetItemText(IDC_EDIT_KK, QString::asprintf("%f", fValue));
        break;
    default:
        // Every parameter without a case above is taken for a switch-output value, so a new
        // parameter needs its own case. The result replaces fValue, as the channel may keep a
        // truncated value.
        fValue = ShowChannelValue(item.byId, fValue);
    }
    // Runs for every item after its display. Clamping in the cases above affects only what is
    // shown: the model gets the value as read, apart from the truncated set points of channel 2.
    item.fnSet(theAppData, fValue);
}

// A switch-output channel's value read; returns the value kept.
float CDlg_ParaSet::ShowChannelValue(uint8_t byId, float fValue) {
    // Relies on the numbering of the parameters: channel 2's codes start at READ_SM2 and channel
    // 1's lie below it.
    const int nChannel = byId >= READ_SM2 ? 1 : 0;
    const CChannelDef& def = kChannels[nChannel];
    if (byId == def.bySet || byId == def.byReset) {
        // With 2.0627 read, channel 2 shows and keeps 2.062, whereas channel 1 keeps 2.0627 and
        // shows it rounded as 2.063.
        const float fKept = nChannel == 1 ? TruncateTo3Decimals(fValue) : fValue;
        SetItemText(byId == def.bySet ? def.nSetId : def.nResetId, Fixed3(fKept));
        return fKept;
    }
    // Set points have returned by now, so what is neither of the two delays is handled as the
    // output mode.
    if (byId == def.bySetDelay || byId == def.byResetDelay)
        SetItemText(byId == def.bySetDelay ? def.nSetDelayId : def.nResetDelayId, QString::asprintf("%3.1f", fValue));
    else
        ShowCode(def.nModeId, ParaCode(fValue), std::clamp(ParaCode(fValue), 0, kMaxModeCode));
    return fValue;
}

// ---- write all ----

void CDlg_ParaSet::OnBnClickedWrite() {
    const QString strBusy = QString::fromUtf8(kBusyWithOtherOrAcquisition);
    CDeviceJobs& jobs = m_pHost->Jobs();
    // Asked before the input checks, so that a user who cannot write anyway is not first sent to
    // correct a field.
    if (jobs.m_bBusy) {
        CMessageService::Alert(strBusy);
        return;
    }
    if (!CheckParaInput())
        return;
    // The steps are built in the capture, on the user-interface thread, and moved into the job, so
    // later edits on the page do not alter a running write. Run can still refuse, hence the second
    // busy message.
    if (!jobs.Run<CParaWriteOutcome>(
            {QStringLiteral("写入参数"), this},
            [steps = PlanWrite()](CDeviceJob& job) { return WriteAllParameters(job.Context(), steps); },
            [](const CParaWriteOutcome& outcome) { ShowWriteOutcome(outcome); }))
        CMessageService::Alert(strBusy);
}

bool CDlg_ParaSet::CheckParaInput() {
    // An empty text means that the input passed; anything else is the message for the user, and
    // the write is dropped before a job starts.
    const std::string strError = TakeCheckValues().Check();
    if (strError.empty())
        return true;
    CMessageService::Alert(QString::fromStdString(strError));
    return false;
}

// A field's text for the checks: blanks around it (wide ones too) are not part of the number.
std::string CDlg_ParaSet::FieldText(int nId) const {
    return GetItemText(nId).trimmed().toStdString();
}

CParaInputCheck CDlg_ParaSet::TakeCheckValues() const {
    // Fields are handed over as text, not as numbers, so the checks can tell an empty or malformed
    // entry from a zero. Selections may be -1 when a list has none.
    CParaInputCheck check;
    check.strRangeLow = FieldText(IDC_EDIT_SLL);
    check.strRangeHigh = FieldText(IDC_EDIT_SLH);
    check.strAlarmLow = FieldText(IDC_EDIT_AOLC);
    check.strAlarmHigh = FieldText(IDC_EDIT_AOHC);
    check.strScale = FieldText(IDC_EDIT_KK);
    check.nOutputTypeSel = GetComboSel(IDC_COMBO_OUTTYPE);
    check.nSwitchTypeSel = GetComboSel(IDC_COMBO_SWITCHTYPE);
    for (int nChannel = 0; nChannel < 2; ++nChannel) {
        const CChannelDef& def = kChannels[nChannel];
        CParaInputCheck::CChannel& channel = check.channels[nChannel];
        channel.strSetPoint = FieldText(def.nSetId);
        channel.strResetPoint = FieldText(def.nResetId);
        channel.strSetDelay = FieldText(def.nSetDelayId);
        channel.strResetDelay = FieldText(def.nResetDelayId);
        channel.nModeSel = GetComboSel(def.nModeId);
    }
    check.fModelLow = theAppData.m_fRangeLow;
    check.fModelHigh = theAppData.m_fRangeHigh;
    return check;
}

// Which parameters go, in which order, is the shared plan of write-all (the alarm values only with
// an analog output, as the page enables them); the page gives each the value of its control. A list
// the page cannot show the instrument's value in, or a field without a number, has none: the
// instrument keeps its value.
std::vector<CParaWriteStep> CDlg_ParaSet::PlanWrite() const {
    std::map<uint8_t, int> controls = {
        {READ_SLL, IDC_EDIT_SLL},
        {READ_SLH, IDC_EDIT_SLH},
        {READ_UNI, IDC_COMBO_UNIT},
        {READ_DISI, IDC_COMBO_DISPLAY},
        {READ_FLT_FORMAT, IDC_COMBO_FLOATFMT},
        {READ_DOUT_KPA, IDC_COMBO_PRESSUNIT},
        {READ_AOLC, IDC_EDIT_AOLC},
        {READ_AOHC, IDC_EDIT_AOHC},
        {READ_KK, IDC_EDIT_KK},
    };
    // Both channels are entered even when channel 2 is not in use; which of them are written is
    // decided by the plan below.
    for (const CChannelDef& def : kChannels)
        controls.insert({{def.bySet, def.nSetId},
                         {def.byReset, def.nResetId},
                         {def.bySetDelay, def.nSetDelayId},
                         {def.byResetDelay, def.nResetDelayId},
                         {def.byMode, def.nModeId}});

    std::vector<CParaWriteStep> steps;
    // The switch type comes from the list on the page, but the output type from the model, as its
    // list is read-only.
    for (const CParaSetItem* pItem : ParaSetWriteItems(GetComboSel(IDC_COMBO_SWITCHTYPE), theAppData.m_nOutputType)) {
        // Throws std::out_of_range for a parameter missing from the map, so an item added to the
        // shared plan must get a control above.
        const int nControl = controls.at(pItem->byId);
        std::optional<float> value;
        if (pItem->bCode) {
            if (const std::optional<int> code = ListCode(nControl))
                value = static_cast<float>(*code);
        } else if (const std::optional<double> number = ParaTextToNumber(FieldText(nControl))) {
            value = static_cast<float>(*number);
        }
        // A step without a value is still added, which keeps the plan's order and length
        // independent of what the fields contain.
        steps.push_back({pItem, value});
    }
    return steps;
}

// What was written is kept in the model; then the summary, or the write that failed.
void CDlg_ParaSet::ShowWriteOutcome(const CParaWriteOutcome& outcome) {
    // The written values are stored whether or not a message reports a failure, so the model also
    // follows a write-all that stopped partway.
    for (const CParaValue& written : outcome.written)
        written.pItem->fnSet(theAppData, written.fValue);
    CMessageService::InformEach(outcome.vecMessages);
}

// ---- what the jobs show ----

void CDlg_ParaSet::EmptyReadFields() {
    for (int nId : kFieldsEmptiedByRead) {
        if (qobject_cast<QComboBox*>(GetDlgItem(nId)) != nullptr)
            SetComboSel(nId, -1);
        else
            SetItemText(nId, QString());
    }
}

void CDlg_ParaSet::ShowRange(int nId, float fValue) {
    if (const auto strText = FormatRange(fValue))
        SetItemText(nId, *strText);
}

void CDlg_ParaSet::ShowMagnitude(int nId, float fValue) {
    if (const auto strText = FormatMagnitude(fValue))
        SetItemText(nId, *strText);
}

void CDlg_ParaSet::ShowAlarmUnits(int nOutputType) {
    SetItemText(IDC_STATIC_AOLC_UNIT, AlarmUnit(nOutputType));
    SetItemText(IDC_STATIC_AOHC_UNIT, AlarmUnit(nOutputType));
}

// Both conditions must hold: an output type other than digital, and a model whose alarm parameter
// can be written.
void CDlg_ParaSet::EnableAlarms(int nOutputType) {
    const bool bAnalog = nOutputType != kDigitalOutputType;
    EnableItem(IDC_EDIT_AOLC, bAnalog && CModel::IsParaWritable(READ_AOLC));
    EnableItem(IDC_EDIT_AOHC, bAnalog && CModel::IsParaWritable(READ_AOHC));
}

// Reads the selection back instead of comparing nShown with nCode, which also catches a code the
// list refused. Float format 7 is shown as entry 0; 0 differs from 7, so the list is marked and
// write-all leaves the 7 in the instrument. A later code 0 matches and removes the mark.
void CDlg_ParaSet::ShowCode(int nId, int nCode, int nShown) {
    SetComboSel(nId, nShown);
    if (GetComboSel(nId) == nCode)
        m_standIns.erase(nId);
    else
        m_standIns.insert(nId);
}

std::optional<int> CDlg_ParaSet::ListCode(int nId) const {
    const int nSel = GetComboSel(nId);
    // An entry that merely stands in for another code counts as no value, just like an empty
    // selection.
    if (nSel < 0 || m_standIns.count(nId) != 0)
        return std::nullopt;
    return nSel;
}

// ---- refresh and the handlers of the lists ----

QStringList CDlg_ParaSet::OutputModeNames() {
    return kOutputModeNames;
}

// Bands by the signed value, so a negative number falls below 10 and gets four decimals: -15000
// prints as -15000.0000.
std::optional<QString> CDlg_ParaSet::FormatRange(double dValue) {
    return FormatBands(dValue, dValue);
}

// Bands by the absolute value, so -15000 gets no decimals and prints as -15000.
std::optional<QString> CDlg_ParaSet::FormatMagnitude(double dValue) {
    return FormatBands(std::fabs(dValue), dValue);
}

// Entry n is unit code n, so nCount must not exceed the size of the name table. Callers set the
// selection afterwards, because the old entries are removed first.
void CDlg_ParaSet::FillUnitList(int nId, int nCount) {
    ResetCombo(nId);
    for (int nCode = 0; nCode < nCount; ++nCode)
        AddComboItem(nId,
                     QString::fromUtf8(g_szUnitName[nCode].data(), static_cast<qsizetype>(g_szUnitName[nCode].size())));
}

void CDlg_ParaSet::EnableChannel(int nChannel, bool bEnable) {
    const CChannelDef& def = kChannels[nChannel];
    for (int nId : {def.nSetId, def.nResetId, def.nSetDelayId, def.nResetDelayId, def.nModeId, def.nHeadId})
        EnableItem(nId, bEnable);
    if (nChannel == 0)
        for (int nId : kChannel1RowLabels)
            EnableItem(nId, bEnable);
}

// The model values of one channel: set points truncated to 3 decimals, delays to one.
void CDlg_ParaSet::ShowChannel(int nChannel) {
    const CChannelDef& def = kChannels[nChannel];
    // Only the text is truncated; the model keeps its value.
    SetItemText(def.nSetId, Fixed3(TruncateTo3Decimals(theAppData.*def.pSet)));
    SetItemText(def.nResetId, Fixed3(TruncateTo3Decimals(theAppData.*def.pReset)));
    SetItemText(def.nSetDelayId, QString::asprintf("%0.1f", theAppData.*def.pSetDelay));
    SetItemText(def.nResetDelayId, QString::asprintf("%0.1f", theAppData.*def.pResetDelay));
    // The code is passed unclamped for both arguments; ShowCode finds out from the resulting
    // selection whether the list could show it.
    ShowCode(def.nModeId, theAppData.*def.pMode, theAppData.*def.pMode);
}

// Shows the model without talking to the instrument. Lists are filled before their code is
// selected, and a value the model does not report as valid mostly leaves the field's text alone.
void CDlg_ParaSet::RefreshPage() {
    FillUnitList(IDC_COMBO_SPUNIT, kMaxUnitCode);
    FillUnitList(IDC_COMBO_UNIT, kMaxUnitCode);

    EnableItem(IDC_EDIT_SLL, CModel::IsParaWritable(READ_SLL));
    EnableItem(IDC_EDIT_SLH, CModel::IsParaWritable(READ_SLH));
    if (CModel::IsParaValid(READ_SLL))
        if (const auto strText = FormatRange(theAppData.m_fRangeLow))
            SetItemText(IDC_EDIT_SLL, *strText);
    if (CModel::IsParaValid(READ_SLH))
        if (const auto strText = FormatRange(theAppData.m_fRangeHigh))
            SetItemText(IDC_EDIT_SLH, *strText);

    // Refilled only when the unit parameter is valid. Otherwise the list stays empty, has no
    // selection, and write-all gets no value from it.
    ResetCombo(IDC_COMBO_PRESSUNIT);
    EnableItem(IDC_COMBO_UNIT, CModel::IsParaWritable(READ_UNI));
    if (CModel::IsParaValid(READ_UNI)) {
        FillUnitList(IDC_COMBO_UNIT, UNIT_COUNT);
        FillUnitList(IDC_COMBO_PRESSUNIT, UNIT_COUNT);
        ShowCode(IDC_COMBO_UNIT, theAppData.m_nRangeUnit, theAppData.m_nRangeUnit);
    }

    // Read-only for every model: write-all does not send them.
    EnableItem(IDC_COMBO_OUTTYPE, false);
    EnableItem(IDC_COMBO_REVERSE, false);
    if (CModel::IsParaValid(READ_AMOD))
        SetComboSel(IDC_COMBO_OUTTYPE, theAppData.m_nOutputType);
    if (CModel::IsParaValid(READ_ATUR))
        SetComboSel(IDC_COMBO_REVERSE, theAppData.m_nOutputReverse);

    EnableItem(IDC_COMBO_DISPLAY, CModel::IsParaValid(READ_DISI));
    if (CModel::IsParaValid(READ_DISI))
        ShowCode(IDC_COMBO_DISPLAY, theAppData.m_nDisplayMode, theAppData.m_nDisplayMode);

    ResetCombo(IDC_COMBO_FLOATFMT);
    for (const char* pszFormat : {"ABCD", "CDAB", "BADC", "DCBA"})
        AddComboItem(IDC_COMBO_FLOATFMT, QString::fromLatin1(pszFormat));
    // A code the list cannot show is shown as ABCD, and kept: the model and the instrument keep it.
    ShowCode(IDC_COMBO_FLOATFMT, theAppData.m_nFloatFormat, FloatFormatCode(theAppData.m_nFloatFormat));

    const struct {
        uint8_t byId;
        int nEditId;
        int nLabelId;
        float fValue;
    } kStatic[] = {{READ_SPL, IDC_EDIT_SPL, IDC_STATIC_SPL, theAppData.m_fStaticLow},
                   {READ_SPH, IDC_EDIT_SPH, IDC_STATIC_SPH, theAppData.m_fStaticHigh}};
    for (const auto& field : kStatic) {
        const bool bVisible = CModel::IsParaVisible(field.byId);
        if (CModel::IsParaValid(field.byId)) {
            if (const auto strText = FormatRange(field.fValue))
                SetItemText(field.nEditId, *strText);
            EnableItem(field.nEditId, bVisible);
            EnableItem(field.nLabelId, bVisible);
        } else {
            EnableItem(field.nEditId, false);
            EnableItem(field.nLabelId, false);
            EnableItem(field.nLabelId, bVisible);
        }
    }
    EnableItem(IDC_COMBO_SPUNIT, CModel::IsParaReadable(READ_SPUNI));
    EnableItem(IDC_STATIC_SPUNIT, CModel::IsParaVisible(READ_SPUNI));
    if (CModel::IsParaValid(READ_SPUNI))
        SetComboSel(IDC_COMBO_SPUNIT, theAppData.m_nStaticUnit);

    // Uses the model's output type, whereas during read-all the sink passes the type just read.
    EnableAlarms(theAppData.m_nOutputType);
    if (CModel::IsParaValid(READ_AOLC))
        SetItemText(IDC_EDIT_AOLC, Fixed3(theAppData.m_fAlarmLow));
    if (CModel::IsParaValid(READ_AOHC))
        SetItemText(IDC_EDIT_AOHC, Fixed3(theAppData.m_fAlarmHigh));

    EnableItem(IDC_EDIT_KK, CModel::IsParaValid(READ_KK));
    SetItemText(IDC_EDIT_KK, Fixed3(theAppData.m_fScale));

    // Likewise a pressure output unit the list cannot show is shown as entry 0 and kept.
    const int nPressUnit = theAppData.m_nPressUnit;
    ShowCode(IDC_COMBO_PRESSUNIT, nPressUnit, nPressUnit >= 0 && nPressUnit <= kMaxUnitCode ? nPressUnit : 0);

    GetDlgItem(IDC_EDIT_SLL)->setFocus();
    // Any stored type other than 1 is shown as entry 0.
    SetComboSel(IDC_COMBO_SWITCHTYPE, theAppData.m_nSwitchType == 1 ? 1 : 0);

    const bool bChannel1 = CModel::IsParaReadable(READ_SM1);
    EnableChannel(0, bChannel1);
    if (bChannel1)
        ShowChannel(0);
    // Channel 2 needs both a readable parameter and switch type 0. When it is disabled its fields
    // keep their texts.
    const bool bChannel2 = CModel::IsParaReadable(READ_SM2) && theAppData.m_nSwitchType == 0;
    EnableChannel(1, bChannel2);
    if (bChannel2)
        ShowChannel(1);

    // Has to stay last: it overrides the enabling further up, so the static-pressure controls end
    // up display-only while their labels keep the state set there.
    for (int nId : {IDC_EDIT_SPL, IDC_EDIT_SPH, IDC_COMBO_SPUNIT})
        EnableItem(nId, false);
}

void CDlg_ParaSet::OnCbnSelchangeOutputType() {
    const int nSel = GetComboSel(IDC_COMBO_OUTTYPE);
    if (nSel < 0)
        return;
    // Unlike AlarmUnit, the digital output gets a blank unit here.
    const QString strUnit = nSel == 0 ? QStringLiteral("mA") : nSel == 1 ? QStringLiteral("V") : QString();
    SetItemText(IDC_STATIC_AOLC_UNIT, strUnit);
    SetItemText(IDC_STATIC_AOHC_UNIT, strUnit);
}

// The switch output type is the page's own setting: in "数字0/1输出" channel 2 is not used.
void CDlg_ParaSet::OnCbnSelchangeSwitchType() {
    const int nSel = GetComboSel(IDC_COMBO_SWITCHTYPE);
    if (nSel < 0)
        return;
    // Stored in the model at once, so RefreshPage later restores the choice and leaves channel 2
    // disabled for type 1.
    theAppData.m_nSwitchType = nSel == 0 ? 0 : 1;
    if (nSel != 0)
        EnableChannel(1, false);
    else if (CModel::IsParaValid(READ_SM2))
        EnableChannel(1, true);
}

// Handled by the host without a busy check, since no job is started here.
void CDlg_ParaSet::OnBnClickedWave() {
    m_pHost->ShowWavePicture();
}
