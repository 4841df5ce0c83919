#pragma once
// Pieces of the station panel shared by the pages that show the found stations (communication
// settings, multi-instrument acquisition).

class CDlgItemMap;
class CFlatColorButton;

// Online: large black number on light blue; offline: small grey number on the button face; the
// current station: green background.
void PaintStationButton(CFlatColorButton* pButton, bool bOnline, bool bCurrent);
// A found station that stopped answering during an acquisition: large grey number on light red.
void PaintAbsentStationButton(CFlatColorButton* pButton);
// The station number typed into editable combo nComboId, limited to 1..32 (the text is corrected
// to "1" or "32" when it was outside).
int LimitStationText(CDlgItemMap& items, int nComboId);
