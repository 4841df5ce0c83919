#include "pages/dlg_paraset.h"

#include "model/myproductorpara.h"
#include "model/paraset.h"
#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "ui/messageservice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
using CModel = CmyProductorPara;

// Controls, parameters and model values of one switch-output channel.
struct CChannelDef : COutputChannel {
    int nSetId, nResetId, nSetDelayId, nResetDelayId, nModeId, nHeadId;
};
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

constexpr int kFieldsEmptiedByRead[] = {1019, 1020, 1145, 1146, 1124, 1126, 1015, 1121, 1149, 1151, 1152, 1135,
                                        1137, 1140, 1138, 1007, 1147, 1148, 1153, 1150, 1013, 1122, 1000, 1002};

// The lists write-all sends.
constexpr int kWrittenLists[] = {CDlg_ParaSet::IDC_COMBO_UNIT,     CDlg_ParaSet::IDC_COMBO_DISPLAY,
                                 CDlg_ParaSet::IDC_COMBO_FLOATFMT, CDlg_ParaSet::IDC_COMBO_PRESSUNIT,
                                 CDlg_ParaSet::IDC_COMBO_MOD1,     CDlg_ParaSet::IDC_COMBO_MOD2};

constexpr int kMaxUnitCode = UNIT_COUNT - 1;
constexpr int kMaxDisplayCode = 10;
constexpr int kMaxModeCode = 4;

const QStringList kOutputTypes = {QStringLiteral("4~20mA"), QStringLiteral("0~5V"), QStringLiteral("Digital Output")};
const QStringList kOutputModeNames = {QStringLiteral("始终保持复位"), QStringLiteral("上限报警，带回差与延时"),
                                      QStringLiteral("下限报警，带回差与延时"), QStringLiteral("窗口内报警，带延时"),
                                      QStringLiteral("窗口外报警，带延时")};

// The float byte order: codes other than 1..3 mean ABCD.
int FloatFormatCode(int nCode) {
    return nCode >= 1 && nCode <= 3 ? nCode : 0;
}

float TruncateTo3Decimals(float fValue) {
    return static_cast<float>(std::trunc(static_cast<double>(fValue) * 1000.0) / 1000.0);
}

QString Fixed3(float fValue) {
    return QString::asprintf("%0.3f", fValue);
}

std::optional<QString> FormatBands(double dBanded, double dValue) {
    const char* pszFormat = dBanded < 10       ? "%0.4f"
                            : dBanded < 100    ? "%0.3f"
                            : dBanded < 1000   ? "%0.2f"
                            : dBanded < 10000  ? "%0.1f"
                            : dBanded < 100000 ? "%0.0f"
                                               : nullptr;
    if (pszFormat == nullptr || std::isnan(dBanded))
        return std::nullopt;
    return QString::asprintf(pszFormat, dValue);
}

QString AlarmUnit(int nOutputType) {
    return nOutputType == 1 ? QStringLiteral("V") : QStringLiteral("mA");
}

} // namespace

// ---- progress, stop test and end of the two jobs ----

class CDlg_ParaSet::CWalk {
public:
    CWalk(CDeviceJob& job, int nSteps) : m_job(job) { m_job.Host().SetProgressRange(0, nSteps); }

    // After a successful step: progress and, unless told otherwise, the stop test. false ends the walk.
    bool Advance(bool bStopTest) {
        m_job.Host().SetProgressPos(++m_nStep);
        if (bStopTest && m_job.StopRequested()) {
            End();
            return false;
        }
        return true;
    }
    // A failed step: its message (the worker's box: no caption), then the end. An exchange a stop cut
    // short is no failure: it ends the walk quietly.
    void Fail(const QString& strText, EMsgIcon nIcon) {
        if (!m_job.StopRequested())
            CMessageService::Show({strText, QString(), nIcon, false});
        End();
    }
    // fn keeps what a step found, on the UI thread, after everything kept before.
    void Keep(std::function<void()> fn) { m_job.Post(std::move(fn)); }
    void ShowStation() { m_job.Host().ShowStationStatus(theSCom.GetReplyAddress()); }
    void End() { m_job.Host().SetProgressPos(0); }

private:
    CDeviceJob& m_job;
    int m_nStep = 0;
};

CDlg_ParaSet::CDlg_ParaSet(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(1010, 550);
    CreateControls();
    CreateSwitchGroup();
    ShowHelpText();
    for (int nId : {IDC_BTN_READ, IDC_BTN_WRITE})
        m_pHost->Jobs().AddDeviceControl(GetDlgItem(nId));
    for (int nId : kWrittenLists)
        OnSelChange(nId, [this, nId] { m_standIns.erase(nId); }); // the user's own choice
}

void CDlg_ParaSet::CreateControls() {
    struct CRow {
        int nLabelId;
        const char* pszLabel;
        int nId;
        bool bCombo;
    };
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
    for (int nId : {IDC_COMBO_OUTTYPE, IDC_COMBO_REVERSE, IDC_COMBO_DISPLAY})
        SetComboSel(nId, -1);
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
    for (int nRow = 0; nRow < 5; ++nRow)
        AddLabel(kChannel1RowLabels[nRow], QString::fromUtf8(kRowLabels[nRow]), QRect(360, 94 + 34 * nRow, 118, 26))
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int nChannel = 0; nChannel < 2; ++nChannel) {
        const CChannelDef& def = kChannels[nChannel];
        const int nX = 486 + 182 * nChannel;
        int nY = 94;
        for (int nId : {def.nSetId, def.nResetId, def.nSetDelayId, def.nResetDelayId}) {
            AddEdit(nId, QRect(nX, nY, 176, 26));
            nY += 34;
        }
        AddComboBox(def.nModeId, kOutputModeNames, QRect(nX, nY, 176, 26));
    }
    OnSelChange(IDC_COMBO_SWITCHTYPE, [this] { OnCbnSelchangeSwitchType(); });
}

void CDlg_ParaSet::ShowHelpText() {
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
    const int nSwitchTypeSel = GetComboSel(IDC_COMBO_SWITCHTYPE);
    const int nOutputType = theAppData.m_nOutputType;
    auto fnRead = [this, nSwitchTypeSel, nOutputType](CDeviceJob& job) {
        ThreadReadPara(job, nSwitchTypeSel, nOutputType);
    };
    CDeviceJobs& jobs = m_pHost->Jobs();
    if (jobs.m_bBusy || !jobs.Start({QStringLiteral("读出参数"), this}, fnRead))
        CMessageService::Alert(QStringLiteral("请先停止其他读写操作后再使用本功能!"));
}

bool CDlg_ParaSet::ReadOne(CWalk& walk, uint8_t byId, const QString& strFail, std::function<void(float)> fnStore,
                           unsigned nOptions, float* pValue) {
    float fValue = 0;
    if (theSCom.Modbus_Read_Para_CS(byId, &fValue) != COMM_OK) {
        walk.Fail(strFail, (nOptions & kErrorIcon) != 0 ? EMsgIcon::Critical : EMsgIcon::Information);
        return false;
    }
    if (pValue != nullptr)
        *pValue = fValue;
    walk.Keep([fnStore = std::move(fnStore), fValue] { fnStore(fValue); });
    if ((nOptions & kShowStation) != 0)
        walk.ShowStation();
    return walk.Advance((nOptions & kNoStopTest) == 0);
}

// The job runs once the port is open: only then are the fields emptied, so that a port that does not
// open leaves the page as it was. Which parameters are read, in which order, is the shared plan of
// read-all; the alarm values only when the output type read has an analog output.
void CDlg_ParaSet::ThreadReadPara(CDeviceJob& job, int nSwitchTypeSel, int nOutputType) {
    job.Post([this] { EmptyReadFields(); });
    CWalk walk(job, 31);
    bool bAlarmsEnabled = false;
    for (const CParaSetItem* pItem : ParaSetReadItems(nSwitchTypeSel)) {
        if ((pItem->bAnalogOutputOnly || pItem->byId == READ_KK) && !std::exchange(bAlarmsEnabled, true))
            walk.Keep([this, nOutputType] { EnableAlarms(nOutputType); });
        if (pItem->bAnalogOutputOnly && nOutputType == kDigitalOutputType)
            continue;
        CReadStep step = ReadStepOf(pItem->byId);
        float fValue = 0;
        if (!ReadOne(walk, pItem->byId, step.strFail, std::move(step.fnShow), step.nOptions, &fValue))
            return;
        if (pItem->byId == READ_AMOD) // decides whether the alarm values are read
            nOutputType = ParaCode(fValue);
    }
    walk.ShowStation();
    walk.End();
}

CDlg_ParaSet::CReadStep CDlg_ParaSet::ReadStepOf(uint8_t byId) {
    const QString strStaticFail = QStringLiteral("读取参数异常！");
    switch (byId) {
    case READ_SLL:
        return {QStringLiteral("变送器下限参数读取失败！"), kShowStation, [this](float f) {
                    ShowRange(IDC_EDIT_SLL, f);
                    theAppData.m_fRangeLow = f;
                }};
    case READ_SLH:
        return {QStringLiteral("变送器上限参数读取失败!"), kShowStation, [this](float f) {
                    ShowRange(IDC_EDIT_SLH, f);
                    theAppData.m_fRangeHigh = f;
                }};
    case READ_UNI:
        return {QStringLiteral("量程单位参数读取失败!"), kShowStation, [this](float f) {
                    FillUnitList(IDC_COMBO_UNIT, UNIT_COUNT);
                    ShowCode(IDC_COMBO_UNIT, ParaCode(f), std::clamp(ParaCode(f), 0, kMaxUnitCode));
                    theAppData.m_nRangeUnit = ParaCode(f);
                }};
    case READ_AMOD:
        return {QStringLiteral("模拟输出类型参数读取失败!"), kShowStation, [this](float f) {
                    SetComboSel(IDC_COMBO_OUTTYPE, std::max(ParaCode(f), 0));
                    ShowAlarmUnits(std::max(ParaCode(f), 0));
                    theAppData.m_nOutputType = ParaCode(f);
                }};
    case READ_ATUR:
        return {QStringLiteral("模拟输出反向参数读取失败!"), kShowStation, [this](float f) {
                    SetComboSel(IDC_COMBO_REVERSE, ParaCode(f));
                    theAppData.m_nOutputReverse = ParaCode(f);
                }};
    case READ_DISI:
        return {QStringLiteral("显示模式参数读取失败!"), kShowStation, [this](float f) {
                    ShowCode(IDC_COMBO_DISPLAY, ParaCode(f), std::clamp(ParaCode(f), 0, kMaxDisplayCode));
                    theAppData.m_nDisplayMode = ParaCode(f);
                }};
    case READ_FLT_FORMAT:
        return {QStringLiteral("浮点数据格式参数读取失败!"), 0, [this](float f) {
                    ShowCode(IDC_COMBO_FLOATFMT, ParaCode(f), FloatFormatCode(ParaCode(f)));
                    theAppData.m_nFloatFormat = ParaCode(f);
                }};
    case READ_DOUT_KPA:
        return {QStringLiteral("压力输出格式参数读取失败!"), 0, [this](float f) {
                    ShowCode(IDC_COMBO_PRESSUNIT, ParaCode(f), std::clamp(ParaCode(f), 0, kMaxUnitCode));
                    theAppData.m_nPressUnit = ParaCode(f);
                }};
    case READ_SPL:
        return {strStaticFail, kErrorIcon, [this](float f) {
                    ShowMagnitude(IDC_EDIT_SPL, f);
                    theAppData.m_fStaticLow = f;
                }};
    case READ_SPH:
        return {strStaticFail, kErrorIcon, [this](float f) {
                    ShowMagnitude(IDC_EDIT_SPH, f);
                    theAppData.m_fStaticHigh = f;
                }};
    case READ_SPUNI:
        return {strStaticFail, kErrorIcon, [this](float f) {
                    SetComboSel(IDC_COMBO_SPUNIT, std::clamp(ParaCode(f), 0, kMaxUnitCode));
                    theAppData.m_nStaticUnit = ParaCode(f);
                }};
    case READ_AOLC:
        return {QStringLiteral("模拟输出下限报警值读取失败!"), 0, [this](float f) {
                    SetItemText(IDC_EDIT_AOLC, Fixed3(f));
                    theAppData.m_fAlarmLow = f;
                }};
    case READ_AOHC:
        return {QStringLiteral("模拟输出上限报警值读取失败!"), kNoStopTest, [this](float f) {
                    SetItemText(IDC_EDIT_AOHC, Fixed3(f));
                    theAppData.m_fAlarmHigh = f;
                }};
    case READ_KK:
        return {QStringLiteral("显示值比例迁移读取失败!"), 0, [this](float f) {
                    SetItemText(IDC_EDIT_KK, QString::asprintf("%f", f));
                    theAppData.m_fScale = f;
                }};
    default:
        return ChannelReadStep(byId);
    }
}

// Channel 2's set points are kept truncated to 3 decimals, as the page shows them.
CDlg_ParaSet::CReadStep CDlg_ParaSet::ChannelReadStep(uint8_t byId) {
    const int nChannel = byId >= READ_SM2 ? 1 : 0;
    const CChannelDef& def = kChannels[nChannel];
    const QString strWay = QString::fromUtf8(def.pszWay);
    auto setPoint = [this, nChannel](int nId, float CModel::*pField) {
        return [this, nChannel, nId, pField](float f) {
            const float fKept = nChannel == 1 ? TruncateTo3Decimals(f) : f;
            SetItemText(nId, Fixed3(fKept));
            theAppData.*pField = fKept;
        };
    };
    auto delay = [this](int nId, float CModel::*pField) {
        return [this, nId, pField](float f) {
            SetItemText(nId, QString::asprintf("%3.1f", f));
            theAppData.*pField = f;
        };
    };
    if (byId == def.bySet)
        return {strWay + QStringLiteral("输出有效设定值读取失败!"), 0, setPoint(def.nSetId, def.pSet)};
    if (byId == def.byReset)
        return {strWay + QStringLiteral("输出复位设定值读取失败!"), 0, setPoint(def.nResetId, def.pReset)};
    if (byId == def.bySetDelay)
        return {strWay + QStringLiteral("输出有效前延时读取失败!"), 0, delay(def.nSetDelayId, def.pSetDelay)};
    if (byId == def.byResetDelay)
        return {strWay + QStringLiteral("输出复位前延时读取失败!"), 0, delay(def.nResetDelayId, def.pResetDelay)};
    return {strWay + QStringLiteral("输出方式读取失败!"), 0, [this, &def](float f) {
                ShowCode(def.nModeId, ParaCode(f), std::clamp(ParaCode(f), 0, kMaxModeCode));
                theAppData.*def.pMode = ParaCode(f);
            }};
}

// ---- write all ----

void CDlg_ParaSet::OnBnClickedWrite() {
    const QString strBusy = QStringLiteral("请先停止其他读写或采集操作后再使用本功能!");
    CDeviceJobs& jobs = m_pHost->Jobs();
    if (jobs.m_bBusy) {
        CMessageService::Alert(strBusy);
        return;
    }
    if (!CheckParaInput())
        return;
    if (!jobs.Start({QStringLiteral("写入参数"), this},
                    [this, steps = PlanWrite()](CDeviceJob& job) { ThreadWritePara(job, steps); }))
        CMessageService::Alert(strBusy);
}

bool CDlg_ParaSet::CheckParaInput() {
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

// Which parameters go, in which order, is the shared plan of write-all (the output type and reversal
// are read-only for every model; the alarm values go only with an analog output, as the page
// enables them); the page gives each its control and message.
std::vector<CDlg_ParaSet::CWriteStep> CDlg_ParaSet::PlanWrite() const {
    struct CControl {
        uint8_t byId;
        int nId;
        const char* pszFail; // none: the name and "写入失败!"
    };
    std::vector<CControl> controls = {
        {READ_SLL, IDC_EDIT_SLL, "变送器下限参数写入失败!"},
        {READ_SLH, IDC_EDIT_SLH, "变送器上限参数写入失败!"},
        {READ_UNI, IDC_COMBO_UNIT, "量程单位参数写入失败!"},
        {READ_DISI, IDC_COMBO_DISPLAY, "显示模式参数写入失败!"},
        {READ_FLT_FORMAT, IDC_COMBO_FLOATFMT, "浮点数据格式参数写入失败!"},
        {READ_DOUT_KPA, IDC_COMBO_PRESSUNIT, "压力输出格式参数写入失败!"},
        {READ_AOLC, IDC_EDIT_AOLC, nullptr},
        {READ_AOHC, IDC_EDIT_AOHC, nullptr},
        {READ_KK, IDC_EDIT_KK, "显示比例迁移参数写入失败!"},
    };
    for (const CChannelDef& def : kChannels)
        for (const auto& [byId, nId] :
             {std::pair{def.bySet, def.nSetId}, std::pair{def.byReset, def.nResetId},
              std::pair{def.bySetDelay, def.nSetDelayId}, std::pair{def.byResetDelay, def.nResetDelayId},
              std::pair{def.byMode, def.nModeId}})
            controls.push_back({byId, nId, nullptr});

    std::vector<CWriteStep> steps;
    for (const CParaSetItem* pItem : ParaSetWriteItems(GetComboSel(IDC_COMBO_SWITCHTYPE), theAppData.m_nOutputType)) {
        const auto control = std::find_if(controls.begin(), controls.end(),
                                          [pItem](const CControl& c) { return c.byId == pItem->byId; });
        if (control == controls.end())
            continue;
        std::optional<float> value;
        if (pItem->bCode) {
            if (const std::optional<int> code = ListCode(control->nId))
                value = static_cast<float>(*code);
        } else if (const std::optional<double> number = ParaTextToNumber(FieldText(control->nId))) {
            value = static_cast<float>(*number);
        }
        const QString strName = QString::fromUtf8(pItem->pszName);
        const QString strFail =
            control->pszFail != nullptr ? QString::fromUtf8(control->pszFail) : strName + QStringLiteral("写入失败!");
        steps.push_back({pItem->byId, value, strName, strFail,
                         [pItem](float fValue) { pItem->fnSet(theAppData, fValue); }, pItem->byId != READ_AOHC});
    }
    return steps;
}

// The walk stops at the first refused write. Whatever was not written (kept, refused, not tried)
// is named, so that "参数成功写入!" means every parameter the page offered reached the instrument.
void CDlg_ParaSet::ThreadWritePara(CDeviceJob& job, const std::vector<CWriteStep>& steps) {
    CWalk walk(job, 6);
    QStringList notWritten;
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        if (!step->value) {
            notWritten << step->strName;
            continue;
        }
        if (theSCom.Modbus_Write_Para_CS(step->byId, *step->value) != COMM_OK) {
            for (auto rest = step; rest != steps.end(); ++rest)
                notWritten << rest->strName;
            walk.Fail(step->strFail + QStringLiteral("\n以下参数未写入: ") + notWritten.join(u'、'),
                      EMsgIcon::Information);
            return;
        }
        walk.Keep([fnStore = step->fnStore, fValue = *step->value] { fnStore(fValue); });
        if (!walk.Advance(step->bStopTest))
            return;
    }

    walk.ShowStation();
    walk.End();
    CMessageService::Inform(notWritten.isEmpty() ? QStringLiteral("参数成功写入!")
                                                 : QStringLiteral("参数写入完成，以下参数保持仪表原值未写入: ") +
                                                       notWritten.join(u'、'));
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

void CDlg_ParaSet::EnableAlarms(int nOutputType) {
    const bool bAnalog = nOutputType != kDigitalOutputType;
    EnableItem(IDC_EDIT_AOLC, bAnalog && CModel::IsParaWritable(READ_AOLC));
    EnableItem(IDC_EDIT_AOHC, bAnalog && CModel::IsParaWritable(READ_AOHC));
}

void CDlg_ParaSet::ShowCode(int nId, int nCode, int nShown) {
    SetComboSel(nId, nShown);
    if (GetComboSel(nId) == nCode)
        m_standIns.erase(nId);
    else
        m_standIns.insert(nId);
}

std::optional<int> CDlg_ParaSet::ListCode(int nId) const {
    const int nSel = GetComboSel(nId);
    if (nSel < 0 || m_standIns.count(nId) != 0)
        return std::nullopt;
    return nSel;
}

// ---- refresh and the handlers of the lists ----

QStringList CDlg_ParaSet::OutputModeNames() {
    return kOutputModeNames;
}

std::optional<QString> CDlg_ParaSet::FormatRange(double dValue) {
    return FormatBands(dValue, dValue);
}

std::optional<QString> CDlg_ParaSet::FormatMagnitude(double dValue) {
    return FormatBands(std::fabs(dValue), dValue);
}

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
    SetItemText(def.nSetId, Fixed3(TruncateTo3Decimals(theAppData.*def.pSet)));
    SetItemText(def.nResetId, Fixed3(TruncateTo3Decimals(theAppData.*def.pReset)));
    SetItemText(def.nSetDelayId, QString::asprintf("%0.1f", theAppData.*def.pSetDelay));
    SetItemText(def.nResetDelayId, QString::asprintf("%0.1f", theAppData.*def.pResetDelay));
    ShowCode(def.nModeId, theAppData.*def.pMode, theAppData.*def.pMode);
}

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
    SetComboSel(IDC_COMBO_SWITCHTYPE, theAppData.m_nSwitchType == 1 ? 1 : 0);

    const bool bChannel1 = CModel::IsParaReadable(READ_SM1);
    EnableChannel(0, bChannel1);
    if (bChannel1)
        ShowChannel(0);
    const bool bChannel2 = CModel::IsParaReadable(READ_SM2) && theAppData.m_nSwitchType == 0;
    EnableChannel(1, bChannel2);
    if (bChannel2)
        ShowChannel(1);

    for (int nId : {IDC_EDIT_SPL, IDC_EDIT_SPH, IDC_COMBO_SPUNIT})
        EnableItem(nId, false);
}

void CDlg_ParaSet::OnCbnSelchangeOutputType() {
    const int nSel = GetComboSel(IDC_COMBO_OUTTYPE);
    if (nSel < 0)
        return;
    const QString strUnit = nSel == 0 ? QStringLiteral("mA") : nSel == 1 ? QStringLiteral("V") : QString();
    SetItemText(IDC_STATIC_AOLC_UNIT, strUnit);
    SetItemText(IDC_STATIC_AOHC_UNIT, strUnit);
}

// The switch output type is the page's own setting: in "数字0/1输出" channel 2 is not used.
void CDlg_ParaSet::OnCbnSelchangeSwitchType() {
    const int nSel = GetComboSel(IDC_COMBO_SWITCHTYPE);
    if (nSel < 0)
        return;
    theAppData.m_nSwitchType = nSel == 0 ? 0 : 1;
    if (nSel != 0)
        EnableChannel(1, false);
    else if (CModel::IsParaValid(READ_SM2))
        EnableChannel(1, true);
}

void CDlg_ParaSet::OnBnClickedWave() {
    m_pHost->ShowWavePicture();
}
