/*
 * Turns the text of a dialog item into a checked double, float, bounded unsigned or combo index,
 * and formats a double back into text. An output argument is written only after its checks pass,
 * so a refused field leaves the caller's old value in place. Refusals end in one helper that
 * returns false, which lets callers chain the readers with && and stop at the first bad field.
 */
#include "pages/dataexchange.h"

#include "ui/dlgitemmap.h"
#include "ui/messageservice.h"

#include <QWidget>

#include <cmath>
#include <limits>

namespace {
bool Refuse(CDlgItemMap& items, int nId, const QString& strText) {
    CMessageService::Alert(strText);
    // An id without a widget still gets the message; only the focus step is skipped.
    if (QWidget* pField = items.GetDlgItem(nId))
        pField->setFocus();
    return false;
}
} // namespace

bool TakeDouble(CDlgItemMap& items, int nId, double& dValue) {
    bool bOk = false;
    const double dTaken = items.GetItemText(nId).trimmed().toDouble(&bOk);
    // "nan", "inf" and overflowing exponents convert, but are no number a field can hold: refused
    // like any other text, so that no range check is bypassed by a NaN.
    if (!bOk || !std::isfinite(dTaken))
        return Refuse(items, nId, QStringLiteral("请输入一个数字。"));
    dValue = dTaken;
    return true;
}

bool TakeFloat(CDlgItemMap& items, int nId, float& fValue) {
    double dTaken = 0;
    if (!TakeDouble(items, nId, dTaken))
        return false;
    // Tested before the cast, whose result is undefined beyond the float range: 1e39 is finite as
    // a double but exceeds about 3.4e38.
    if (std::fabs(dTaken) > std::numeric_limits<float>::max())
        return Refuse(items, nId, QStringLiteral("请输入一个数字。")); // no float holds it
    fValue = static_cast<float>(dTaken);
    return true;
}

bool TakeUInt(CDlgItemMap& items, int nId, unsigned& nValue, unsigned nMin, unsigned nMax) {
    bool bOk = false;
    const qulonglong nTaken = items.GetItemText(nId).trimmed().toULongLong(&bOk);
    // Compared in 64 bits, so 4294967296 is refused here instead of wrapping to 0 in the cast
    // below.
    if (!bOk || nTaken < nMin || nTaken > nMax)
        return Refuse(items, nId, QString::asprintf("请输入一个介于 %u 和 %u 之间的整数。", nMin, nMax));
    nValue = static_cast<unsigned>(nTaken);
    return true;
}

bool TakeComboChoice(CDlgItemMap& items, int nId, const QString& strWhat, int& nIndex) {
    const QString strText = items.GetItemText(nId).trimmed();
    for (int i = 0; i < items.GetComboCount(nId); ++i) {
        if (items.GetComboItemText(nId, i) == strText) {
            nIndex = i;
            return true;
        }
    }
    return Refuse(items, nId, QStringLiteral("请从列表中选择有效的%1。").arg(strWhat));
}

QString FormatExchangeDouble(double dValue) {
    return QString::asprintf("%.15g", dValue);
}

QFont HelpBoxFont() {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(10);
    return font;
}
