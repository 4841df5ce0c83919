#pragma once
// The parameter settings page: reads all configuration parameters of the selected instrument at
// once, lets the user edit them and writes them back at once. Which parameters are shown, editable,
// read and written follows the access table of the selected product model. The two switch-output
// channels sit in their own group; the output waveform window explains their modes.

#include "model/parainputcheck.h"
#include "ops/paraset.h"
#include "ui/dialogpage.h"

#include <QFont>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CDeviceJob;
class CPageHost;

class CDlg_ParaSet : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_SLL = 1145,
        IDC_EDIT_SLH = 1146,
        IDC_COMBO_UNIT = 1121,
        IDC_COMBO_OUTTYPE = 1126,
        IDC_COMBO_REVERSE = 1015,
        IDC_COMBO_DISPLAY = 1124,
        IDC_COMBO_FLOATFMT = 1019,
        IDC_COMBO_PRESSUNIT = 1020,
        IDC_EDIT_SPL = 1000,
        IDC_EDIT_SPH = 1002,
        IDC_COMBO_SPUNIT = 1122,
        IDC_STATIC_SPL = 1157,
        IDC_STATIC_SPH = 1159,
        IDC_STATIC_SPUNIT = 1101,
        IDC_EDIT_AOLC = 1149,
        IDC_EDIT_AOHC = 1151,
        IDC_STATIC_AOLC_UNIT = 1222,
        IDC_STATIC_AOHC_UNIT = 1223,
        IDC_EDIT_KK = 1152,
        IDC_COMBO_SWITCHTYPE = 1111,
        IDC_EDIT_SM1 = 1135,
        IDC_EDIT_RM1 = 1137,
        IDC_EDIT_DTS1 = 1140,
        IDC_EDIT_DTC1 = 1138,
        IDC_COMBO_MOD1 = 1007,
        IDC_EDIT_SM2 = 1147,
        IDC_EDIT_RM2 = 1148,
        IDC_EDIT_DTS2 = 1153,
        IDC_EDIT_DTC2 = 1150,
        IDC_COMBO_MOD2 = 1013,
        IDC_STATIC_ROW_SM = 1128,
        IDC_STATIC_ROW_RM = 1130,
        IDC_STATIC_ROW_DTS = 1133,
        IDC_STATIC_ROW_DTC = 1132,
        IDC_STATIC_ROW_MOD = 1134,
        IDC_STATIC_CHANNEL1 = 1006,
        IDC_STATIC_CHANNEL2 = 1008,
        IDC_BTN_READ = 1170,
        IDC_BTN_WRITE = 1043,
        IDC_BTN_WAVE = 1115,
        IDC_EDIT_HELP = 1179,
    };

    explicit CDlg_ParaSet(CPageHost* pHost);

    void RefreshPage() override;

    // Handlers.
    void OnBnClickedRead();
    void OnBnClickedWrite();
    void OnCbnSelchangeOutputType();
    void OnCbnSelchangeSwitchType();
    void OnBnClickedWave();
    // The checks before write-all; tells the user the first problem and returns false.
    bool CheckParaInput();

    // Range format: "%0.4f" below 10 (negative values too) down to "%0.0f" below 100000; nothing for
    // larger values (the field keeps its text). The magnitude format bands |v| the same way.
    static std::optional<QString> FormatRange(double dValue);
    static std::optional<QString> FormatMagnitude(double dValue);
    // The names of the switch-output modes 0..4, as list 1007 and 1013 offer them.
    static QStringList OutputModeNames();

private:
    // Hands read-all's values to the page as they arrive (defined with read-all).
    class CReadSink;

    void CreateControls();
    void CreateSwitchGroup();
    void ShowHelpText();
    std::string FieldText(int nId) const;
    CParaInputCheck TakeCheckValues() const;
    // What write-all sends, taken from the controls when it is pressed (after the checks).
    std::vector<CParaWriteStep> PlanWrite() const;

    // The jobs, and what the page shows of them once each has ended and the line is free.
    CParaReadOutcome ThreadReadPara(CDeviceJob& job, const CParaReadRequest& request);
    static void ShowReadOutcome(const CParaReadOutcome& outcome);
    static void ShowWriteOutcome(const CParaWriteOutcome& outcome);

    // What the jobs show, on the UI thread.
    void EmptyReadFields();
    // A value read-all found: into the model and its field.
    void KeepRead(const CParaSetItem& item, float fValue);
    float ShowChannelValue(uint8_t byId, float fValue);
    void ShowRange(int nId, float fValue);
    void ShowMagnitude(int nId, float fValue);
    void ShowAlarmUnits(int nOutputType);
    // The alarm fields are editable where write-all sends them: writable, with an analog output.
    void EnableAlarms(int nOutputType);
    // Shows the instrument's code nCode in list nId as entry nShown: the code itself, or the entry
    // the list puts in its place. A list whose selection is not the code stands in for a value it
    // cannot show, until the user picks an entry.
    void ShowCode(int nId, int nCode, int nShown);
    // The code a written list stands for; none when it is blank or stands in for another value.
    std::optional<int> ListCode(int nId) const;

    void FillUnitList(int nId, int nCount);
    void EnableChannel(int nChannel, bool bEnable);
    void ShowChannel(int nChannel);

    CPageHost* m_pHost;
    QFont m_fontHelp;
    std::set<int> m_standIns; // written lists whose selection is not the instrument's value
};
