#pragma once
// The output debugging page: drives the analog output to a fixed value (seven presets and a custom
// value, currents or voltages by the model's analog output type) and releases it again, and forces
// each of five transistor/relay outputs into the valid or reset state. Every command is a short
// device job; the fixed-output mode itself lives in the instrument. The status shows, per station,
// the fixed output the instrument last confirmed (held at a value, or released), also after a
// command that failed and after the user has left the page and come back.

#include "ui/dialogpage.h"

#include "ops/outputdebug.h"

#include <QString>

#include <map>
#include <vector>

class CColorStatic;
class CPageHost;

class CDlg_OutDebug : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_STATIC_CHAN1 = 1157,
        IDC_STATIC_CHAN2 = 1159,
        IDC_EDIT_CUSTOM = 1178,
        IDC_EDIT_HELP = 1179,
        IDC_BTN_VALID1 = 1180, // channel n: valid 1178 + 2n, reset 1179 + 2n
        IDC_BTN_RESET1 = 1181,
        IDC_BTN_VALID2 = 1182,
        IDC_BTN_RESET2 = 1183,
        IDC_BTN_CUSTOM = 1190,
        IDC_BTN_EXITFIXED = 1191,
        IDC_BTN_PRESET1 = 1192, // 1192..1198
        IDC_STATIC_STATUS = 1199,
        IDC_BTN_EXITDEBUG = 1200,
        IDC_GROUP_SWITCH = 1219,
    };
    static constexpr int kPresets = 7;
    // Analog output types of the model (READ_AMOD).
    static constexpr int kOutputVoltage = 1;
    static constexpr int kOutputDigital = 2;

    explicit CDlg_OutDebug(CPageHost* pHost);

    void RefreshPage() override;

    // Handlers.
    void OnBnClickedFixedOutput(int nPresetId);
    void OnBnClickedCustomOutput();
    void OnBnClickedExitFixed();
    void OnBnClickedExitDebug();
    // One switch-output command: bValid forces channel 1..5 active, otherwise resets it.
    void SwitchOutputDebug(int nChannel, bool bValid);

    CColorStatic* StatusText() const { return m_pStatus; }
    float m_fCustomValue = 0;

private:
    void CreateControls();
    // Tells the user and returns true when a job holds the line.
    bool RefuseWhenBusy();
    // The fixed output as a job (0 leaves it); the status changes only when the instrument confirms.
    void SendFixedOutput(float fValue);
    void ConfirmFixedOutput(int nStation, float fValue, const QString& strHeld);
    // The current station's confirmed fixed output: its value in blinking red, or released.
    void ShowFixedStatus();
    // The switch-output commands as one job, one message per failing command.
    void SendSwitchCommands(std::vector<CSwitchCommand> commands);
    // Channels and fixed outputs the model has; set only while no job runs.
    void EnableByModel();
    bool IsVoltageModel() const;

    CPageHost* m_pHost;
    CColorStatic* m_pStatus = nullptr;
    // By station: the status text of the fixed output the instrument confirmed holding; a station
    // without an entry is released (or was never held from here). The page lives as long as the
    // window, so the entries outlast page changes.
    std::map<int, QString> m_heldOutputs;
};
