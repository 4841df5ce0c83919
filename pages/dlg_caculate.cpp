/*
 * Builds a page with two calculators, a pressure unit conversion and a loop current, that share
 * one set of six number fields. A click on a calculate button or a unit button reads the fields
 * into the members, then passes the values to static functions that touch no widget. A refused
 * field, a missing unit, equal range ends or a non-finite result stops the handler before the
 * output field is written. Unit captions tie the parts together: they label the radio buttons and
 * are the keys by which the conversion finds its factors.
 */
#include "pages/dlg_caculate.h"

#include "jobs/pagehost.h"
#include "pages/dataexchange.h"
#include "ui/messageservice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

namespace {
// The caption is also the lookup key of UnitFactor, so changing one changes what callers must
// pass. dPascal is the size of one unit in pascal, for example 100000 for Bar.
struct CUnit {
    const char* pszCaption;
    double dPascal;
};
// Captions in the order of the radio buttons, with the instrument family's own factors.
constexpr CUnit kUnitTable[CDlg_Caculate::kUnits] = {
    {"Pa", 1},
    {"Bar", 100000},
    {"KPa", 1000},
    {"mBar", 100},
    {"MPa", 1000000},
    {"uBar", 0.1},
    {"mmHg", 133.32251},
    {"Kgf/cm2", 98066.220198},
    {"inHg", 3386.385896},
    {"PSI", 6894.752111},
    {"mmH2O_4", 9.789055},
    {"atm", 101324.823649},
};
} // namespace

CDlg_Caculate::CDlg_Caculate(CPageHost* pHost) : CDialogPage(pHost->PageParent()) {
    resize(1000, 540);
    // The controls must exist before ShowFields writes to them. It shows the members' initial 0
    // and 1, so the fields hold valid numbers from the first click on.
    CreateControls();
    ShowFields();
}

void CDlg_Caculate::CreateUnitColumn(const std::array<int, kUnits>& ids, const QString& strTitle, int nLeft) {
    AddLabel(0, strTitle, QRect(nLeft, 34, 260, 24));
    for (int i = 0; i < kUnits; ++i) {
        auto* pRadio = new QRadioButton(QString::fromUtf8(kUnitTable[i].pszCaption), this);
        // Checks are kept per column by the click handler, so that checking a default from code
        // leaves the user's earlier choice checked too.
        pRadio->setAutoExclusive(false);
        // Two buttons per row: i = 5 lands in the right column of the third row, at x = nLeft +
        // 130 and y = 64 + 34 * 2 = 132.
        AddItem(ids[i], pRadio, QRect(nLeft + 130 * (i % 2), 64 + 34 * (i / 2), 124, 28));
        // The id is copied into the handler, because i no longer exists when a click arrives.
        OnClicked(ids[i], [this, nId = ids[i]] { OnUnitRadio(nId); });
    }
}

void CDlg_Caculate::CreateControls() {
    AddGroupBox(QStringLiteral("压力单位换算"), QRect(10, 6, 590, 370));
    CreateUnitColumn(kBeforeIds, QStringLiteral("换算前压力单位"), 30);
    CreateUnitColumn(kAfterIds, QStringLiteral("换算后压力单位"), 320);
    AddLabel(0, QStringLiteral("换算前数值输入"), QRect(30, 282, 130, 28));
    AddEdit(IDC_EDIT_VALUEBEFORE, QRect(160, 280, 200, 32));
    AddLabel(IDC_STATIC_UNITBEFORE, QStringLiteral("Pa"), QRect(370, 282, 90, 28));
    AddLabel(0, QStringLiteral("换算后数值输出"), QRect(30, 330, 130, 28));
    AddEdit(IDC_EDIT_VALUEAFTER, QRect(160, 328, 200, 32));
    AddLabel(IDC_STATIC_UNITAFTER, QStringLiteral("Pa"), QRect(370, 330, 90, 28));
    AddButton(IDC_BTN_CONVERT, QStringLiteral("换算"), QRect(470, 300, 110, 40));
    OnClicked(IDC_BTN_CONVERT, [this] { OnBnClickedConvert(); });

    AddGroupBox(QStringLiteral("电流计算"), QRect(614, 6, 376, 370));
    struct CField {
        int nId;
        const char* pszLabel;
    };
    constexpr CField kFields[] = {{IDC_EDIT_PRESS4MA, "4mA压力："},
                                  {IDC_EDIT_PRESS20MA, "20mA压力："},
                                  {IDC_EDIT_PRESSINPUT, "输入压力："},
                                  {IDC_EDIT_CURRENTOUT, "输出电流："}};
    for (int i = 0; i < 4; ++i) {
        AddLabel(0, QString::fromUtf8(kFields[i].pszLabel), QRect(634, 44 + 56 * i, 110, 28));
        AddEdit(kFields[i].nId, QRect(744, 42 + 56 * i, 180, 32), kFields[i].nId == IDC_EDIT_CURRENTOUT);
    }
    // Level with the label of the fourth row, the output current: 44 + 56 * 3 = 212.
    AddLabel(0, QStringLiteral("mA"), QRect(932, 212, 40, 28));
    AddButton(IDC_BTN_CALCCURRENT, QStringLiteral("计算"), QRect(744, 290, 180, 44));
    OnClicked(IDC_BTN_CALCCURRENT, [this] { OnBnClickedCalcCurrent(); });

    AddHelpBox(IDC_EDIT_HELP, QRect(10, 388, 980, 144), {});
}

// Pa is checked without clearing the other buttons. Since Pa comes first in both id arrays,
// FirstChecked returns it even if MPa is still checked from before; the next click on a unit
// button leaves one check per column again.
void CDlg_Caculate::RefreshPage() {
    SetCheck(IDC_RADIO_BEFORE_PA, true);
    SetCheck(IDC_RADIO_AFTER_PA, true);
    const QStringList help = {
        QStringLiteral("◆ 压力单位换算\r\n"),
        QStringLiteral("   1.选择换算前压力单位"),
        QStringLiteral("   2.选择换算后压力单位"),
        QStringLiteral("   3.输入换算前数值"),
        QStringLiteral("   4.点击换算按钮,获得换算后数值\r\n"),
        QStringLiteral("◆ 电流计算：\r\n"),
        QStringLiteral("   1.依次输入4mA压力值、20mA压力值、输入压力数值"),
        QStringLiteral("   2.点击计算按钮,获得当前输入压力数值对应的电流值"),
    };
    auto* pHelp = Item<QPlainTextEdit>(IDC_EDIT_HELP);
    pHelp->setFont(HelpBoxFont());
    // The strings are joined without a separator, so the text breaks only where one ends in \r\n:
    // steps 1 to 4 of the conversion form a single line.
    pHelp->setPlainText(help.join(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    SetItemText(IDC_STATIC_UNITBEFORE, QStringLiteral("Pa"));
    SetItemText(IDC_STATIC_UNITAFTER, QStringLiteral("Pa"));
}

// ---- pure calculations ----

std::optional<double> CDlg_Caculate::UnitFactor(const QString& strUnit) {
    // The comparison is exact and case-sensitive: "KPa" is found, "kPa" is not.
    for (const CUnit& unit : kUnitTable)
        if (strUnit == QLatin1String(unit.pszCaption))
            return unit.dPascal;
    return std::nullopt;
}

std::optional<double> CDlg_Caculate::ConvertPressure(double dValue, const QString& strFrom, const QString& strTo) {
    const auto dFrom = UnitFactor(strFrom);
    const auto dTo = UnitFactor(strTo);
    if (!dFrom || !dTo)
        return std::nullopt;
    // Goes through pascal: 2 Bar in KPa is 2 * 100000 / 1000 = 200. The table holds no zero
    // factor, but the product can overflow to infinity for a huge dValue, so the caller tests the
    // result.
    return dValue * *dFrom / *dTo;
}

std::optional<double> CDlg_Caculate::LoopCurrent(double dPress4mA, double dPress20mA, double dInput) {
    const double dSpan = dPress20mA - dPress4mA;
    if (dSpan == 0)
        return std::nullopt;
    // The straight line through (dPress4mA, 4) and (dPress20mA, 20). On a range of 0 to 100, an
    // input of 25 gives 16 * 25 / 100 + 4 - 0 = 8 mA. Nothing is clamped: an input of 125 gives 24
    // mA.
    return 16 * dInput / dSpan + 4 - 16 * dPress4mA / dSpan;
}

// ---- handlers ----

int CDlg_Caculate::FirstChecked(const std::array<int, kUnits>& ids) const {
    const auto it = std::find_if(ids.begin(), ids.end(), [this](int nId) { return IsChecked(nId); });
    // 0 can mean "none checked" because neither column has a button with that id.
    return it == ids.end() ? 0 : *it;
}

int CDlg_Caculate::GetUnitBefore() const {
    return FirstChecked(kBeforeIds);
}

int CDlg_Caculate::GetUnitAfter() const {
    return FirstChecked(kAfterIds);
}

// Both calculators need all six fields to be numbers, the outputs included. Evaluation stops at
// the first refused field, so one message appears per click; members read before it already hold
// their new values.
bool CDlg_Caculate::TakeFields() {
    return TakeDouble(*this, IDC_EDIT_PRESS4MA, m_fPress4mA) && TakeDouble(*this, IDC_EDIT_PRESS20MA, m_fPress20mA) &&
           TakeDouble(*this, IDC_EDIT_PRESSINPUT, m_fPressInput) &&
           TakeDouble(*this, IDC_EDIT_CURRENTOUT, m_fCurrentOut) &&
           TakeDouble(*this, IDC_EDIT_VALUEBEFORE, m_fValueBefore) &&
           TakeDouble(*this, IDC_EDIT_VALUEAFTER, m_fValueAfter);
}

// Overwrites the text of all six fields, so the members must be up to date first, or what the user
// has typed since the last TakeFields is lost.
void CDlg_Caculate::ShowFields() {
    SetItemText(IDC_EDIT_PRESS4MA, FormatExchangeDouble(m_fPress4mA));
    SetItemText(IDC_EDIT_PRESS20MA, FormatExchangeDouble(m_fPress20mA));
    SetItemText(IDC_EDIT_PRESSINPUT, FormatExchangeDouble(m_fPressInput));
    SetItemText(IDC_EDIT_CURRENTOUT, FormatExchangeDouble(m_fCurrentOut));
    SetItemText(IDC_EDIT_VALUEBEFORE, FormatExchangeDouble(m_fValueBefore));
    SetItemText(IDC_EDIT_VALUEAFTER, FormatExchangeDouble(m_fValueAfter));
}

void CDlg_Caculate::OnUnitRadio(int nId) {
    // One checked button per column, like a radio group, then the conversion.
    const auto& ids = std::find(kBeforeIds.begin(), kBeforeIds.end(), nId) != kBeforeIds.end() ? kBeforeIds : kAfterIds;
    // The clicked button is set as well: without auto-exclusion, clicking a checked button
    // unchecks it, and this checks it again.
    for (int nOther : ids)
        SetCheck(nOther, nOther == nId);
    OnBnClickedConvert();
}

void CDlg_Caculate::OnBnClickedConvert() {
    if (!TakeFields())
        return;
    const int nBefore = GetUnitBefore();
    const int nAfter = GetUnitAfter();
    if (nBefore == 0) {
        CMessageService::Alert(QStringLiteral("请选择换算前的压力单位!"));
        return;
    }
    if (nAfter == 0) {
        CMessageService::Alert(QStringLiteral("请选择换算后的压力单位!"));
        return;
    }
    const QString strBefore = GetItemText(nBefore);
    const QString strAfter = GetItemText(nAfter);
    SetItemText(IDC_STATIC_UNITBEFORE, strBefore);
    SetItemText(IDC_STATIC_UNITAFTER, strAfter);
    const auto dResult = ConvertPressure(m_fValueBefore, strBefore, strAfter);
    if (!dResult)
        return;
    // A result beyond the double range would show "inf", which no later click could take again.
    if (!std::isfinite(*dResult)) {
        CMessageService::Alert(QStringLiteral("异常,请检查输入是否正确!"));
        return;
    }
    // Only the field gets the result, rounded to six decimals; m_fValueAfter picks it up at the
    // next TakeFields. 1 Pa in MPa shows as 0.000001.
    SetItemText(IDC_EDIT_VALUEAFTER, QString::asprintf("%0.6f", *dResult));
}

void CDlg_Caculate::OnBnClickedCalcCurrent() {
    if (!TakeFields())
        return;
    const auto dCurrent = LoopCurrent(m_fPress4mA, m_fPress20mA, m_fPressInput);
    if (!dCurrent) {
        CMessageService::Alert(QStringLiteral("4mA压力与20mA压力相同,无法计算电流,请检查输入!"));
        return;
    }
    // Finite inputs can still overflow: with dInput = 1e308 the product 16 * dInput is already
    // infinite.
    if (!std::isfinite(*dCurrent)) {
        CMessageService::Alert(QStringLiteral("异常,请检查输入是否正确!"));
        return;
    }
    // Stored before ShowFields, which takes its text from the members.
    m_fCurrentOut = *dCurrent;
    ShowFields();
}
