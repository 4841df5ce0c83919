#pragma once
// Which page class stands behind which button of the main window. Each page is created the first
// time its button is pressed, as a child of the host's page parent, and then only hidden and shown.
//
// Buttons: 1006 CDlg_SerialPara, 1007 CDlg_ProductInfo, 1008 CDlg_ParaSet, 1009 CDlg_OutDebug,
// 1010 CDlg_TwoPoint, 1011 CDlg_Watch, 1012 CDlg_WatchMulti, 1013 CDlg_Caculate, 1014 CDlg_Reload,
// 1004 (the logo) CDlg_System.

#include <QString>
#include <QWidget>

class CDialogPage;
class CPageHost;

// Command and page buttons of the main window.
enum : int {
    IDC_BTN_OPEN = 1000,
    IDC_BTN_SAVE = 1001,
    IDC_BTN_RESET = 1002,
    IDC_BTN_SEARCH = 1003,
    IDC_BTN_LOGO = 1004,
    IDC_BTN_WAVE = 1005,
    IDC_BTN_SERIAL = 1006,
    IDC_BTN_PRODUCTINFO = 1007,
    IDC_BTN_PARASET = 1008,
    IDC_BTN_OUTDEBUG = 1009,
    IDC_BTN_TWOPOINT = 1010,
    IDC_BTN_WATCH = 1011,
    IDC_BTN_WATCHMULTI = 1012,
    IDC_BTN_CACULATE = 1013,
    IDC_BTN_RELOAD = 1014,
};

// The page behind button nButtonId; nullptr for an id without a page.
CDialogPage* CreatePage(int nButtonId, CPageHost* pHost);
// The recovery page's last taken input text (the main window looks for the system page's access
// text in it).
QString ReloadPageInputText(CDialogPage* pReloadPage);
// A new output waveform picture window (top level, without parent).
QWidget* CreateWavePicture();
