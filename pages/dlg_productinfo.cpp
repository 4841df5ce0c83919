/*
 * Builds a page of read-only fields, fills them from a device job and restores them from the
 * shared model. A click on the read button starts a job that empties the fields, reads the
 * instrument and returns an outcome of optional texts; each text that was read then goes into its
 * field and into theAppData. RefreshPage goes the other way, from theAppData to the fields, so
 * earlier values appear again without asking the instrument. The type name is not stored: it is
 * derived from the type code whenever that is shown.
 */
#include "pages/dlg_productinfo.h"

#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "model/myproductorpara.h"
#include "ops/productinfo.h"
#include "ui/messageservice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

namespace {
using CModel = CmyProductorPara;

QString FromUtf8(const std::string& str) {
    return QString::fromStdString(str);
}
} // namespace

// CreateControls has to run before the read button is looked up and registered as a device
// control.
CDlg_ProductInfo::CDlg_ProductInfo(CPageHost* pHost) : CDialogPage(pHost->PageParent()), m_pHost(pHost) {
    resize(820, 470);
    CreateControls();
    ShowHelpText();
    m_pHost->Jobs().AddDeviceControl(GetDlgItem(IDC_BTN_READ));
}

void CDlg_ProductInfo::CreateControls() {
    struct CRow {
        const char* pszLabel;
        int nId;
    };
    const CRow kRows[] = {
        {"产品编号：", IDC_EDIT_PRODUCTNO},     {"厂商名称：", IDC_EDIT_VENDOR},
        {"产品类型代码：", IDC_EDIT_TYPECODE},  {"产品类型：", IDC_EDIT_TYPENAME},
        {"产品硬件版本：", IDC_EDIT_HWVERSION}, {"产品软件版本：", IDC_EDIT_SWVERSION},
    };
    // The rows lie 42 apart: y is 24, 66, 108, 150, 192 and 234. The loop leaves nY at 276, where
    // the hidden station pair is placed.
    int nY = 24;
    for (const CRow& row : kRows) {
        AddLabel(0, QString::fromUtf8(row.pszLabel), QRect(30, nY, 140, 28))
            ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        AddEdit(row.nId, QRect(176, nY, 320, 28), true);
        nY += 42;
    }
    // The station field is kept but not shown.
    AddLabel(IDC_STATIC_STATION, QStringLiteral("产品工位号："), QRect(30, nY, 140, 28))->hide();
    AddEdit(IDC_EDIT_STATION, QRect(176, nY, 320, 28), true)->hide();

    AddButton(IDC_BTN_READ, QStringLiteral("读出"), QRect(560, 24, 130, 34));
    AddButton(IDC_BTN_WRITE, QStringLiteral("写入"), QRect(560, 72, 130, 34));
    EnableItem(IDC_BTN_WRITE, false);
    OnClicked(IDC_BTN_READ, [this] { OnBnClickedRead(); });
}

void CDlg_ProductInfo::ShowHelpText() {
    // The second family is the fallback for systems where SimSun is not installed.
    m_fontHelp.setFamilies({QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_fontHelp.setPointSize(10);
    const QStringList pieces = {
        QStringLiteral("◆ 产品工位号：产品通讯地址码,范围0-247,只读。\r\n   工位号为0时支持任何有效地址码通讯。\r\n"),
        QStringLiteral("◆ 产品编号：至多识别32个字符，首个字符不能为空格，只读。\r\n"),
        QStringLiteral("◆ 厂商名称：至多识别32个字符或者16个汉字，首个字符不能为空格，\r\n   只读。\r\n"),
        QStringLiteral("◆ 产品类型代码：产品内置数据，只读。\r\n"),
        QStringLiteral("◆ 产品类型：产品内置数据，只读。\r\n"),
        QStringLiteral("◆ 硬件版本信息：本产品硬件版本号，只读。\r\n"),
        QStringLiteral("◆ 软件版本信息：本产品软件版本号，只读。\r\n"),
    };
    AddHelpBox(IDC_EDIT_HELP, QRect(30, 300, 760, 160), pieces)->setFont(m_fontHelp);
}

// ---- read ----

void CDlg_ProductInfo::OnBnClickedRead() {
    // The first lambda is the job's work, so it posts the clearing instead of touching the fields
    // itself; the second shows the outcome. Run returns false when the job could not start, and
    // then the page and the model stay as they are.
    const bool bStarted = m_pHost->Jobs().Run<CProductInfoOutcome>(
        {QStringLiteral("读出产品信息"), this},
        [this](CDeviceJob& job) {
            // Only once the port is open are the fields emptied: a port that does not open leaves the
            // page as it was.
            job.Post([this] { ClearFields(); });
            return ReadProductInfo(job.Context());
        },
        [this](const CProductInfoOutcome& outcome) { ApplyProductInfo(outcome); });
    if (!bStarted)
        CMessageService::Alert(QString::fromUtf8(kBusyWithOtherOrAcquisition));
}

// Empties the fields and leaves theAppData alone: after a read that fails, the next RefreshPage
// brings the earlier texts back.
void CDlg_ProductInfo::ClearFields() {
    for (int nId : {IDC_EDIT_STATION, IDC_EDIT_VENDOR, IDC_EDIT_TYPECODE, IDC_EDIT_HWVERSION, IDC_EDIT_SWVERSION,
                    IDC_EDIT_PRODUCTNO, IDC_EDIT_TYPENAME})
        SetItemText(nId, QString());
}

// The blocks read are shown and kept in the model; those not read keep their model texts.
void CDlg_ProductInfo::ApplyProductInfo(const CProductInfoOutcome& outcome) {
    KeepText(IDC_EDIT_PRODUCTNO, &CModel::m_strProductNo, outcome.strProductNo);
    KeepText(IDC_EDIT_VENDOR, &CModel::m_strVendor, outcome.strVendor);
    KeepText(IDC_EDIT_TYPECODE, &CModel::m_strTypeCode, outcome.strTypeCode);
    // A missing or empty code leaves the type name as ClearFields left it, since ProductTypeName
    // would call an empty code an unknown type.
    if (outcome.strTypeCode && !outcome.strTypeCode->empty())
        SetItemText(IDC_EDIT_TYPENAME, ProductTypeName(FromUtf8(*outcome.strTypeCode)));
    KeepText(IDC_EDIT_HWVERSION, &CModel::m_strHwVersion, outcome.strHwVersion);
    KeepText(IDC_EDIT_SWVERSION, &CModel::m_strSwVersion, outcome.strSwVersion);
    // The messages come last, when the fields and the model already hold whatever was read.
    CMessageService::InformEach(outcome.vecMessages);
}

// The pointer to member lets one method serve all five model texts. No value means the block was
// not read, and neither field nor model changes; a text that was read but is empty does replace
// both.
void CDlg_ProductInfo::KeepText(int nId, std::string CmyProductorPara::*pField,
                                const std::optional<std::string>& strText) {
    if (!strText)
        return;
    SetItemText(nId, FromUtf8(*strText));
    theAppData.*pField = *strText;
}

// ---- texts ----

QString CDlg_ProductInfo::ProductTypeName(const QString& strTypeCode) {
    static const char* const kNames[] = {"压力变送器",     "压力开关",       "温度变送器",
                                         "数字压力传感器", "多参数字传感器", "一体化流速仪"};
    // An empty code gives a null QChar, which lies below u'0' and so ends at the unknown type
    // instead of reading past the string.
    const QChar cFirst = strTypeCode.isEmpty() ? QChar() : strTypeCode[0];
    // The digit is the index into kNames: a code beginning with "2" gives entry 2, the temperature
    // transmitter. The upper bound has to follow the table when an entry is added.
    if (cFirst >= u'0' && cFirst <= u'5')
        return QString::fromUtf8(kNames[cFirst.unicode() - u'0']);
    return QStringLiteral("未知产品类型");
}

// Shows what the model holds, without a job. With an empty type code the name field is left
// untouched.
void CDlg_ProductInfo::RefreshPage() {
    SetItemText(IDC_EDIT_PRODUCTNO, FromUtf8(theAppData.m_strProductNo));
    SetItemText(IDC_EDIT_VENDOR, FromUtf8(theAppData.m_strVendor));
    SetItemText(IDC_EDIT_TYPECODE, FromUtf8(theAppData.m_strTypeCode));
    SetItemText(IDC_EDIT_HWVERSION, FromUtf8(theAppData.m_strHwVersion));
    SetItemText(IDC_EDIT_SWVERSION, FromUtf8(theAppData.m_strSwVersion));
    if (!theAppData.m_strTypeCode.empty())
        SetItemText(IDC_EDIT_TYPENAME, ProductTypeName(FromUtf8(theAppData.m_strTypeCode)));
    SetItemText(IDC_EDIT_STATION, QString::asprintf("%d", theAppData.m_nDeviceStation));
}
