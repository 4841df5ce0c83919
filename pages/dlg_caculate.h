#pragma once
// The auxiliary calculation page: a pressure unit converter over twelve units and a 4-20 mA loop
// current calculator. Nothing is sent to an instrument and nothing is stored.

#include "ui/dialogpage.h"

#include <QString>

#include <array>
#include <optional>

class CPageHost;

class CDlg_Caculate : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_VALUEBEFORE = 1001,
        IDC_EDIT_VALUEAFTER = 1005,
        IDC_BTN_CALCCURRENT = 1013,
        IDC_RADIO_BEFORE_PA = 1044,
        IDC_RADIO_AFTER_PA = 1062,
        IDC_STATIC_UNITBEFORE = 1088,
        IDC_STATIC_UNITAFTER = 1090,
        IDC_EDIT_HELP = 1179,
        IDC_EDIT_PRESS4MA = 1203,
        IDC_EDIT_PRESS20MA = 1205,
        IDC_EDIT_PRESSINPUT = 1208,
        IDC_EDIT_CURRENTOUT = 1210,
        IDC_BTN_CONVERT = 1212,
    };
    static constexpr int kUnits = 12;
    // Radio buttons of both columns in the order that decides which checked one counts.
    static constexpr std::array<int, kUnits> kBeforeIds = {1044, 1045, 1046, 1047, 1048, 1049,
                                                           1050, 1051, 1053, 1055, 1057, 1059};
    static constexpr std::array<int, kUnits> kAfterIds = {1062, 1065, 1067, 1069, 1071, 1073,
                                                          1075, 1077, 1079, 1081, 1083, 1085};

    explicit CDlg_Caculate(CPageHost* pHost);

    void RefreshPage() override;

    // Handlers.
    void OnBnClickedConvert();
    void OnUnitRadio(int nId);
    void OnBnClickedCalcCurrent();

    // The first checked radio button of a column, 0 when none is.
    int GetUnitBefore() const;
    int GetUnitAfter() const;

    // Pascal per unit by unit caption ("Pa", "KPa", ... "atm"); nullopt for an unknown caption.
    static std::optional<double> UnitFactor(const QString& strUnit);
    // dValue in strFrom expressed in strTo; nullopt when a unit is unknown.
    static std::optional<double> ConvertPressure(double dValue, const QString& strFrom, const QString& strTo);
    // The loop current for dInput on the range dPress4mA..dPress20mA (a reversed range too);
    // nullopt when both ends are equal.
    static std::optional<double> LoopCurrent(double dPress4mA, double dPress20mA, double dInput);

    double m_fPress4mA = 0;
    double m_fPress20mA = 0;
    double m_fPressInput = 0;
    double m_fCurrentOut = 0;
    double m_fValueBefore = 1;
    double m_fValueAfter = 1;

private:
    void CreateControls();
    void CreateUnitColumn(const std::array<int, kUnits>& ids, const QString& strTitle, int nLeft);
    // All fields into the members; false (after the field's message) when one is not a number.
    bool TakeFields();
    void ShowFields();
    int FirstChecked(const std::array<int, kUnits>& ids) const;
};
