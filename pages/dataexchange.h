#pragma once
// Numbers taken from and shown in a page's edit fields, as dialog data exchange does it: a field
// whose text is not a number (or is out of range) is refused with the usual message, gets the
// focus, and the caller stops.

#include <QFont>
#include <QString>

class CDlgItemMap;

// A floating-point field ("请输入一个数字。" on failure, also for NaN, infinity and, for a float, a
// magnitude beyond the float range).
bool TakeDouble(CDlgItemMap& items, int nId, double& dValue);
bool TakeFloat(CDlgItemMap& items, int nId, float& fValue);
// An unsigned integer field within nMin..nMax ("请输入一个介于 nMin 和 nMax 之间的整数。" on failure).
bool TakeUInt(CDlgItemMap& items, int nId, unsigned& nValue, unsigned nMin, unsigned nMax);
// The entry of an editable combo whose text the field holds (typed or chosen); a text that is no
// entry is refused with "请从列表中选择有效的<strWhat>。".
bool TakeComboChoice(CDlgItemMap& items, int nId, const QString& strWhat, int& nIndex);
// A double as the exchange shows it: 15 significant digits.
QString FormatExchangeDouble(double dValue);
// The help-box font of the pages: 宋体, 10 points.
QFont HelpBoxFont();
