#pragma once
// The product information page: the identification data built into the instrument (product
// number, vendor, product type code with its type name, hardware and software version), read by a
// device job and kept in the model so that the page shows them again when it is re-opened. Read-only.

#include "ui/dialogpage.h"

#include <QFont>
#include <QString>

#include <optional>
#include <string>

class CmyProductorPara;
struct CProductInfoOutcome;
class CPageHost;

class CDlg_ProductInfo : public CDialogPage {
    Q_OBJECT
public:
    enum : int {
        IDC_EDIT_PRODUCTNO = 1201,
        IDC_EDIT_VENDOR = 1218,
        IDC_EDIT_TYPECODE = 1204,
        IDC_EDIT_TYPENAME = 1230,
        IDC_EDIT_HWVERSION = 1206,
        IDC_EDIT_SWVERSION = 1207,
        IDC_EDIT_STATION = 1202,
        IDC_STATIC_STATION = 1217,
        IDC_BTN_READ = 1170,
        IDC_BTN_WRITE = 1052,
        IDC_EDIT_HELP = 1179,
    };

    explicit CDlg_ProductInfo(CPageHost* pHost);

    void RefreshPage() override;
    void OnBnClickedRead();

    // The product type named by the first character of a type code.
    static QString ProductTypeName(const QString& strTypeCode);

private:
    void CreateControls();
    void ShowHelpText();
    void ClearFields();
    void ApplyProductInfo(const CProductInfoOutcome& outcome);
    // A block's text, when it was read: shown and kept in the model.
    void KeepText(int nId, std::string CmyProductorPara::*pField, const std::optional<std::string>& strText);

    CPageHost* m_pHost;
    QFont m_fontHelp;
};
