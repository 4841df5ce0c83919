#pragma once
// Which page class stands behind which button of the main window. Every page file of pages/
// provides a constructor taking the main window:
//
//     explicit CDlg_ParaSet(CQuorvelDlg* pMainDlg);   // pages/dlg_paraset.h
//
// and this table creates the page the first time its button is pressed. A page whose header is not
// in the tree yet is simply not offered (its button does nothing).
//
// Buttons: 1006 CDlg_SerialPara, 1007 CDlg_ProductInfo, 1008 CDlg_ParaSet, 1009 CDlg_OutDebug,
// 1010 CDlg_TwoPoint, 1011 CDlg_Watch, 1012 CDlg_WatchMulti, 1013 CDlg_Caculate, 1014 CDlg_Reload,
// 1004 (the logo) CDlg_System. Header names are the class names in lower case (pages/dlg_watch.h).
//
// Two more contracts with page files:
//  - CDlg_Reload provides `QString GetInputText() const`: the text taken from its input field at
//    the last "恢复" (the main window looks for the system page's access text in it).
//  - pages/dlg_wavepicture.h provides `CDlg_WavePicture()`, a top-level QWidget without parent: the
//    output waveform picture that ShowWavePicture creates once and then shows.

#include <QString>
#include <QWidget>

class CDialogPage;
class CQuorvelDlg;

// The page behind button nButtonId, created as a child of pMainDlg; nullptr when not in this build.
CDialogPage* CreatePage(int nButtonId, CQuorvelDlg* pMainDlg);
// The recovery page's last taken input text (empty without the page).
QString ReloadPageInputText(CDialogPage* pReloadPage);
// A new output waveform picture window, or nullptr when not in this build.
QWidget* CreateWavePicture();
