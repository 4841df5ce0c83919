#include "pages/dlg_outdebug.h"

#include "app/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/myserialcommunication.h"
#include "controls/colorstatic.h"
#include "pages/dataexchange.h"
#include "platform/ui/messageservice.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
struct CPreset {
    float fValue;
    const char* pszCaption;
    const char* pszStatus;
};
// Per preset button 1192..1198: the current and the voltage presets.
constexpr CPreset kCurrentPresets[CDlg_OutDebug::kPresets] = {
    {3.8f, "3.800 mA", "当前输出值3.800mA"},    {4.0f, "4.000 mA", "当前输出值4.000mA"},
    {8.0f, "8.000 mA", "当前输出值8.000mA"},    {12.0f, "12.000 mA", "当前输出值12.000mA"},
    {16.0f, "16.000 mA", "当前输出值16.000mA"}, {20.0f, "20.000 mA", "当前输出值20.000mA"},
    {20.8f, "20.800 mA", "当前输出值20.800mA"},
};
constexpr CPreset kVoltagePresets[CDlg_OutDebug::kPresets] = {
    {0.0f, "0.000 V", "当前输出值0.000V"}, {1.0f, "1.000 V", "当前输出值1.000V"}, {2.0f, "2.000 V", "当前输出值2.000V"},
    {3.0f, "3.000 V", "当前输出值3.000V"}, {4.0f, "4.000 V", "当前输出值4.000V"}, {5.0f, "5.000 V", "当前输出值5.000V"},
    {5.1f, "5.100V", "当前输出值5.100V"},
};

const QColor kStatusBack(231, 236, 242);
const QColor kPureRed(255, 0, 0);
constexpr const char* kNoFixedOutput = "非固定电流/电压输出";
constexpr const char* kBusyText = "请先停止其他读写操作后再使用本功能!";
constexpr const char* kFixedFailed = "固定电流输出异常！";
} // namespace

CDlg_OutDebug::CDlg_OutDebug(CQuorvelDlg* pMainDlg) : CDialogPage(pMainDlg), m_pMainDlg(pMainDlg) {
    resize(1000, 540);
    CreateControls();
    m_pStatus->SetBackColor(kStatusBack);
}

void CDlg_OutDebug::CreateControls() {
    auto* pGroup = new QGroupBox(QStringLiteral("晶体管/继电器输出调试"), this);
    AddItem(IDC_GROUP_SWITCH, pGroup, QRect(10, 6, 450, 330));
    pGroup->lower();
    constexpr int kChannelLabels[] = {IDC_STATIC_CHAN1, IDC_STATIC_CHAN2, 1160, 1161, 1162};
    for (int nChannel = 1; nChannel <= 5; ++nChannel) {
        const int nTop = 40 + 56 * (nChannel - 1);
        AddLabel(kChannelLabels[nChannel - 1], QString::asprintf("第%d路:", nChannel), QRect(34, nTop + 6, 70, 24));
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
        QStringLiteral("◆ 选择3.8~24mA之间任意值固定电流输出，检查变送器输出是否正常。\r\n"),
        QStringLiteral("◆ 操作完成后，必须退出固定电流输出模式。\r\n"),
        QStringLiteral("◆ 可分别调试验证5路晶体管输出的有效或者复位状态，调试完成后必须退出调试模式"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(10, 350, 980, 180), help)->setFont(HelpBoxFont());
}

bool CDlg_OutDebug::IsVoltageModel() const {
    return theAppData.m_nOutputType == kOutputVoltage;
}

// ---- handlers ----

bool CDlg_OutDebug::PrepareFixedOutput() {
    if (!m_pMainDlg->OpenPortOnDemand())
        return false;
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return false;
    }
    return true;
}

void CDlg_OutDebug::SendFixedOutput(float fValue) {
    // A value of 0 makes the instrument leave the fixed output.
    if (theSCom.Modbus_SetFixedOutput_CS(fValue) != COMM_OK)
        CMessageService::Alert(QString::fromUtf8(kFixedFailed));
}

void CDlg_OutDebug::ShowFixedStatus(const QString& strText) {
    // Shown even after a failed command: the user sees what was asked for, in blinking red.
    m_pStatus->SetTextColor(kPureRed);
    m_pStatus->setText(strText);
}

void CDlg_OutDebug::OnBnClickedFixedOutput(int nPresetId) {
    const int nIndex = nPresetId - IDC_BTN_PRESET1;
    if (nIndex < 0 || nIndex >= kPresets || !PrepareFixedOutput())
        return;
    const CPreset& preset = IsVoltageModel() ? kVoltagePresets[nIndex] : kCurrentPresets[nIndex];
    SendFixedOutput(preset.fValue);
    ShowFixedStatus(QString::fromUtf8(preset.pszStatus));
}

void CDlg_OutDebug::OnBnClickedCustomOutput() {
    if (!PrepareFixedOutput() || !TakeFloat(*this, IDC_EDIT_CUSTOM, m_fCustomValue))
        return;
    const float fValue = m_fCustomValue;
    if (IsVoltageModel()) {
        if (!(fValue >= 0.0f && fValue <= 5.0f)) {
            CMessageService::Alert(QStringLiteral("自定义电流值应当在0~5.0V之间!"));
            return;
        }
    } else if (!(fValue >= 3.5f && fValue <= 23.0f)) {
        CMessageService::Alert(QStringLiteral("自定义电流值应当在3.5~23mA之间!"));
        return;
    }
    SendFixedOutput(fValue);
    ShowFixedStatus(IsVoltageModel() ? QString::asprintf("当前输出值%0.3fV", fValue)
                                     : QString::asprintf("当前输出值%0.3fmA", fValue));
}

void CDlg_OutDebug::OnBnClickedExitFixed() {
    if (!PrepareFixedOutput())
        return;
    SendFixedOutput(0.0f);
    m_pStatus->SetTextColor(palette().color(QPalette::ButtonText));
    m_pStatus->setText(QString::fromUtf8(kNoFixedOutput));
}

void CDlg_OutDebug::SwitchOutputDebug(int nChannel, bool bValid) {
    if (m_pMainDlg->m_bBusy) {
        CMessageService::Alert(QString::fromUtf8(kBusyText));
        return;
    }
    if (!m_pMainDlg->OpenPortOnDemand())
        return;
    if (nChannel < 1 || nChannel > 5) {
        CMessageService::Alert(QStringLiteral("晶体管输出调试  编号不对"));
        return;
    }
    const CCommResult result =
        bValid ? theSCom.Modbus_SetOutputOn_CS(nChannel) : theSCom.Modbus_SetOutputOff_CS(nChannel);
    if (result != COMM_OK)
        CMessageService::Alert(QStringLiteral("写入参数异常！"));
}

void CDlg_OutDebug::OnBnClickedExitDebug() {
    // Only the two channels the model has are released; channels 3 to 5 keep their state.
    if (theAppData.m_bParaEnable[READ_SM1])
        SwitchOutputDebug(1, false);
    if (theAppData.m_bParaEnable[READ_SM2])
        SwitchOutputDebug(2, false);
}

// ---- refresh ----

void CDlg_OutDebug::RefreshPage() {
    // The colour stays: a fixed output that is still active keeps blinking.
    m_pStatus->setText(QString::fromUtf8(kNoFixedOutput));

    const bool bChannel1 = theAppData.m_bParaEnable[READ_SM1] != 0;
    const bool bChannel2 = theAppData.m_bParaEnable[READ_SM2] != 0;
    for (int nId : {IDC_GROUP_SWITCH, IDC_BTN_EXITDEBUG, IDC_STATIC_CHAN1, IDC_BTN_VALID1, IDC_BTN_RESET1}) {
        EnableItem(nId, bChannel1);
        ShowItem(nId, bChannel1);
    }
    for (int nId : {IDC_STATIC_CHAN2, IDC_BTN_VALID2, IDC_BTN_RESET2}) {
        EnableItem(nId, bChannel2);
        ShowItem(nId, bChannel2);
    }

    const bool bVoltage = IsVoltageModel();
    const CPreset* pPresets = bVoltage ? kVoltagePresets : kCurrentPresets;
    for (int i = 0; i < kPresets; ++i)
        SetItemText(IDC_BTN_PRESET1 + i, QString::fromUtf8(pPresets[i].pszCaption));
    SetItemText(IDC_BTN_CUSTOM, bVoltage ? QStringLiteral("V输出") : QStringLiteral("mA输出"));
    SetItemText(IDC_EDIT_CUSTOM, bVoltage ? QStringLiteral("0.100") : QStringLiteral("10.000"));

    const bool bAnalog = theAppData.m_nOutputType != kOutputDigital;
    for (int i = 0; i < kPresets; ++i)
        EnableItem(IDC_BTN_PRESET1 + i, bAnalog);
    for (int nId : {IDC_EDIT_CUSTOM, IDC_BTN_CUSTOM, IDC_BTN_EXITFIXED})
        EnableItem(nId, bAnalog);
}
