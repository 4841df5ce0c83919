#include "pages/pagetable.h"

#include "app/quorveldlg.h"
#include "pages/dlg_serialpara.h"

// Pages written in their own files join the table as their headers arrive.
#if __has_include("pages/dlg_productinfo.h")
#include "pages/dlg_productinfo.h"
#define HAVE_DLG_PRODUCTINFO 1
#endif
#if __has_include("pages/dlg_paraset.h")
#include "pages/dlg_paraset.h"
#define HAVE_DLG_PARASET 1
#endif
#if __has_include("pages/dlg_outdebug.h")
#include "pages/dlg_outdebug.h"
#define HAVE_DLG_OUTDEBUG 1
#endif
#if __has_include("pages/dlg_twopoint.h")
#include "pages/dlg_twopoint.h"
#define HAVE_DLG_TWOPOINT 1
#endif
#if __has_include("pages/dlg_watch.h")
#include "pages/dlg_watch.h"
#define HAVE_DLG_WATCH 1
#endif
#if __has_include("pages/dlg_watchmulti.h")
#include "pages/dlg_watchmulti.h"
#define HAVE_DLG_WATCHMULTI 1
#endif
#if __has_include("pages/dlg_caculate.h")
#include "pages/dlg_caculate.h"
#define HAVE_DLG_CACULATE 1
#endif
#if __has_include("pages/dlg_reload.h")
#include "pages/dlg_reload.h"
#define HAVE_DLG_RELOAD 1
#endif
#if __has_include("pages/dlg_system.h")
#include "pages/dlg_system.h"
#define HAVE_DLG_SYSTEM 1
#endif
#if __has_include("pages/dlg_wavepicture.h")
#include "pages/dlg_wavepicture.h"
#define HAVE_DLG_WAVEPICTURE 1
#endif

CDialogPage* CreatePage(int nButtonId, CQuorvelDlg* pMainDlg) {
    switch (nButtonId) {
    case IDC_BTN_SERIAL:
        return new CDlg_SerialPara(pMainDlg);
#ifdef HAVE_DLG_PRODUCTINFO
    case IDC_BTN_PRODUCTINFO:
        return new CDlg_ProductInfo(pMainDlg);
#endif
#ifdef HAVE_DLG_PARASET
    case IDC_BTN_PARASET:
        return new CDlg_ParaSet(pMainDlg);
#endif
#ifdef HAVE_DLG_OUTDEBUG
    case IDC_BTN_OUTDEBUG:
        return new CDlg_OutDebug(pMainDlg);
#endif
#ifdef HAVE_DLG_TWOPOINT
    case IDC_BTN_TWOPOINT:
        return new CDlg_TwoPoint(pMainDlg);
#endif
#ifdef HAVE_DLG_WATCH
    case IDC_BTN_WATCH:
        return new CDlg_Watch(pMainDlg);
#endif
#ifdef HAVE_DLG_WATCHMULTI
    case IDC_BTN_WATCHMULTI:
        return new CDlg_WatchMulti(pMainDlg);
#endif
#ifdef HAVE_DLG_CACULATE
    case IDC_BTN_CACULATE:
        return new CDlg_Caculate(pMainDlg);
#endif
#ifdef HAVE_DLG_RELOAD
    case IDC_BTN_RELOAD:
        return new CDlg_Reload(pMainDlg);
#endif
#ifdef HAVE_DLG_SYSTEM
    case IDC_BTN_LOGO:
        return new CDlg_System(pMainDlg);
#endif
    default:
        return nullptr;
    }
}

QString ReloadPageInputText(CDialogPage* pReloadPage) {
#ifdef HAVE_DLG_RELOAD
    if (auto* pPage = dynamic_cast<CDlg_Reload*>(pReloadPage))
        return pPage->GetInputText();
#endif
    return QString();
}

QWidget* CreateWavePicture() {
#ifdef HAVE_DLG_WAVEPICTURE
    return new CDlg_WavePicture();
#else
    return nullptr;
#endif
}
