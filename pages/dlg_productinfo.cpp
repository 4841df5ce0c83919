#include "pages/dlg_productinfo.h"

#include "model/myproductorpara.h"
#include "comm/myserialcommunication.h"
#include "jobs/devicejobs.h"
#include "jobs/pagehost.h"
#include "platform/gbk.h"
#include "ui/messageservice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <array>
#include <string>

namespace {
using CModel = CmyProductorPara;
constexpr int kBlockLen = 32;
constexpr int kVersionLen = 16; // hardware version in the first half of block 2, software in the second

QString FromUtf8(const std::string& str) {
    return QString::fromStdString(str);
}
} // namespace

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
    CDeviceJobs& jobs = m_pHost->Jobs();
    if (jobs.m_bBusy ||
        !jobs.Start({QStringLiteral("读出产品信息"), this}, [this](CDeviceJob& job) { ThreadReadProductInfo(job); }))
        CMessageService::Alert(QStringLiteral("请先停止其他读写或采集操作后再使用本功能!"));
}

// The job runs once the port is open: only then are the fields emptied, so that a port that does not
// open leaves the page as it was.
void CDlg_ProductInfo::ThreadReadProductInfo(CDeviceJob& job) {
    job.Post([this] {
        for (int nId : {IDC_EDIT_STATION, IDC_EDIT_VENDOR, IDC_EDIT_TYPECODE, IDC_EDIT_HWVERSION, IDC_EDIT_SWVERSION,
                        IDC_EDIT_PRODUCTNO, IDC_EDIT_TYPENAME})
            SetItemText(nId, QString());
    });
    CPageHost& host = job.Host();
    host.SetProgressRange(0, 4);
    int nStep = 0;
    std::array<uint8_t, kBlockLen> block{};
    // Reads one block; on failure tells the user (unless a stop cut the read short) and ends the job.
    auto read = [&](uint8_t byBlock, const char* pszFail) {
        block.fill(' ');
        if (theSCom.Modbus_Read_ProductIdentifyCode_CS(byBlock, block.data()) == COMM_OK)
            return true;
        if (!job.StopRequested())
            CMessageService::Inform(QString::fromUtf8(pszFail));
        host.SetProgressPos(0);
        return false;
    };
    // After a block: progress, then the stop test (true: go on).
    auto advance = [&] {
        host.SetProgressPos(++nStep);
        if (!job.StopRequested())
            return true;
        host.SetProgressPos(0);
        return false;
    };

    if (!read(3, "读出产品编号错误!"))
        return;
    const QString strProductNo = DecodeIdentText(block.data(), kBlockLen);
    job.Post([this, strProductNo] { KeepText(IDC_EDIT_PRODUCTNO, &CModel::m_strProductNo, strProductNo); });
    if (!advance() || !read(0, "读出厂商名称错误!"))
        return;
    const QString strVendor = DecodeIdentText(block.data(), kBlockLen);
    job.Post([this, strVendor] { KeepText(IDC_EDIT_VENDOR, &CModel::m_strVendor, strVendor); });
    if (!advance() || !read(1, "读出产品类型代码错误!"))
        return;
    const QString strTypeCode = DecodeIdentText(block.data(), kBlockLen);
    job.Post([this, strTypeCode] {
        KeepText(IDC_EDIT_TYPECODE, &CModel::m_strTypeCode, strTypeCode);
        if (!strTypeCode.isEmpty())
            SetItemText(IDC_EDIT_TYPENAME, ProductTypeName(strTypeCode));
    });
    if (!advance() || !read(2, "读出软硬件版本号错误!"))
        return;
    const QString strHw = DecodeIdentText(block.data(), kVersionLen);
    const QString strSw = DecodeIdentText(block.data() + kVersionLen, kVersionLen);
    job.Post([this, strHw, strSw] {
        KeepText(IDC_EDIT_HWVERSION, &CModel::m_strHwVersion, strHw);
        KeepText(IDC_EDIT_SWVERSION, &CModel::m_strSwVersion, strSw);
    });
    host.SetProgressPos(++nStep);

    host.SetProgressPos(0);
    host.ShowStationStatus(theSCom.GetReplyAddress());
}

void CDlg_ProductInfo::KeepText(int nId, std::string CmyProductorPara::*pField, const QString& strText) {
    SetItemText(nId, strText);
    theAppData.*pField = strText.toStdString();
}

// ---- texts ----

QString CDlg_ProductInfo::DecodeIdentText(const uint8_t* pBytes, size_t nLen) {
    const auto* pEnd = std::find(pBytes, pBytes + nLen, uint8_t{0});
    const size_t nText = static_cast<size_t>(pEnd - pBytes);
    // Walk the characters: a lead byte 0x81..0xFE takes the next byte with it.
    size_t nKeep = 0;
    while (nKeep < nText) {
        const size_t nChar = pBytes[nKeep] >= 0x81 && pBytes[nKeep] <= 0xFE ? 2 : 1;
        if (nKeep + nChar > nText)
            break;
        nKeep += nChar;
    }
    return FromUtf8(GbkToUtf8(std::string_view(reinterpret_cast<const char*>(pBytes), nKeep)));
}

QString CDlg_ProductInfo::ProductTypeName(const QString& strTypeCode) {
    static const char* const kNames[] = {"压力变送器",     "压力开关",       "温度变送器",
                                         "数字压力传感器", "多参数字传感器", "一体化流速仪"};
    const QChar cFirst = strTypeCode.isEmpty() ? QChar() : strTypeCode[0];
    if (cFirst >= u'0' && cFirst <= u'5')
        return QString::fromUtf8(kNames[cFirst.unicode() - u'0']);
    return QStringLiteral("未知产品类型");
}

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
