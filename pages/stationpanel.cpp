/*
 * Colours station buttons by their state and forces a typed station number into range. The
 * functions keep no state; each works on the button or dialog items it is given.
 */
#include "pages/stationpanel.h"

#include "model/myproductorpara.h"
#include "ui/dlgitemmap.h"
#include "ui/flatcolorbutton.h"

namespace {
const QColor kGrey(80, 80, 80);
const QColor kLightBlue(0, 240, 240);
const QColor kGreen(0, 255, 0);
const QColor kLightRed(255, 180, 180);
constexpr int kHeightOffline = 20;
constexpr int kHeightOnline = 30;
} // namespace

void PaintStationButton(CFlatColorButton* pButton, bool bOnline, bool bCurrent) {
    pButton->SetFontHeight(bOnline ? kHeightOnline : kHeightOffline);
    // Being current outranks being online for the background only: an offline current station is
    // green with small grey text.
    const QColor clrBack = bCurrent ? kGreen : bOnline ? kLightBlue : CFlatColorButton::ButtonFace();
    pButton->SetAllColors(bOnline ? QColor(Qt::black) : kGrey, clrBack);
}

void PaintAbsentStationButton(CFlatColorButton* pButton) {
    pButton->SetFontHeight(kHeightOnline);
    pButton->SetAllColors(kGrey, kLightRed);
}

int LimitStationText(CDlgItemMap& items, int nComboId) {
    bool bNumber = false;
    const int nTyped = items.GetItemInt(nComboId, &bNumber);
    // Digits too many for an int (a pasted "99999999999999999999") are a number above 32.
    const QString strText = items.GetItemText(nComboId).trimmed();
    // Has to come before the test for zero or less, since a failed conversion may leave a small
    // value and would turn a huge number into 1. The empty test guards strText[0].
    if (!bNumber && !strText.isEmpty() && strText[0] >= u'0' && strText[0] <= u'9') {
        items.SetItemText(nComboId, QStringLiteral("32"));
        return MAX_STATION;
    }
    if (nTyped <= 0) {
        items.SetItemText(nComboId, QStringLiteral("1"));
        return 1;
    }
    if (nTyped > MAX_STATION) {
        items.SetItemText(nComboId, QStringLiteral("32"));
        return MAX_STATION;
    }
    return nTyped;
}
