/*
 * Turns button ids into newly built pages and hands them out as base class pointers, so callers
 * need none of the page headers included here. Nothing is cached: a second call with the same id
 * builds a second page, so the caller has to keep the pointer.
 */
#include "pages/pagetable.h"

#include "pages/dlg_caculate.h"
#include "pages/dlg_outdebug.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_productinfo.h"
#include "pages/dlg_reload.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_system.h"
#include "pages/dlg_twopoint.h"
#include "pages/dlg_watch.h"
#include "pages/dlg_watchmulti.h"
#include "pages/dlg_wavepicture.h"

CDialogPage* CreatePage(int nButtonId, CPageHost* pHost) {
    switch (nButtonId) {
    case IDC_BTN_SERIAL:
        return new CDlg_SerialPara(pHost);
    case IDC_BTN_PRODUCTINFO:
        return new CDlg_ProductInfo(pHost);
    case IDC_BTN_PARASET:
        return new CDlg_ParaSet(pHost);
    case IDC_BTN_OUTDEBUG:
        return new CDlg_OutDebug(pHost);
    case IDC_BTN_TWOPOINT:
        return new CDlg_TwoPoint(pHost);
    case IDC_BTN_WATCH:
        return new CDlg_Watch(pHost);
    case IDC_BTN_WATCHMULTI:
        return new CDlg_WatchMulti(pHost);
    case IDC_BTN_CACULATE:
        return new CDlg_Caculate(pHost);
    case IDC_BTN_RELOAD:
        return new CDlg_Reload(pHost);
    case IDC_BTN_LOGO:
        return new CDlg_System(pHost);
    // Command ids such as 1000 and 1005 land here, so callers must test the result.
    default:
        return nullptr;
    }
}

QString ReloadPageInputText(CDialogPage* pReloadPage) {
    // The cast gives null for a null pointer as well as for another page class; both yield a null
    // text.
    auto* pPage = dynamic_cast<CDlg_Reload*>(pReloadPage);
    return pPage != nullptr ? pPage->GetInputText() : QString();
}

QWidget* CreateWavePicture() {
    return new CDlg_WavePicture();
}
