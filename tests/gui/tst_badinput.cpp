// Bad input on every page that takes typed text: empty text, letters, numbers no field can hold,
// negative numbers, many decimals and characters GBK lacks. One table: the page, the field, the
// text, the button that takes it, and what the user must see; a refused text sends nothing.
// Pages without typed input (product information, two-point trim, process monitor: read-only
// fields only) have no rows.

#include "model/myproductorpara.h"
#include "pages/dlg_caculate.h"
#include "pages/dlg_outdebug.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_reload.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_system.h"
#include "pages/dlg_watchmulti.h"
#include "tests/support/pagefixture.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {
using P = CDlg_ParaSet;
using S = CDlg_SerialPara;
using W = CDlg_WatchMulti;
using C = CDlg_Caculate;

// Texts every numeric field gets.
const QString kHuge = QStringLiteral("1e308");
const QString kHugeDigits = QStringLiteral("99999999999999999999");
const QString kNotGbk = QStringLiteral("m³/h");
const QString kEmoji = QStringLiteral("😀");

constexpr int kFcWritePara = 0x6E;
constexpr int kNoAction = 0;    // the text alone is the input (edit-change handlers)
constexpr int kSystemPage = -1; // reached through the logo, not a page button
const float kNotSent = NAN;

// A page state write-all accepts (pressure switch, model range 0..100): each row spoils one field.
void FillPassingParameters(CDialogPage& page) {
    const std::pair<int, const char*> kTexts[] = {
        {P::IDC_EDIT_SLL, "20.00"},   {P::IDC_EDIT_SLH, "100.00"}, {P::IDC_EDIT_AOLC, "3.600"},
        {P::IDC_EDIT_AOHC, "22.000"}, {P::IDC_EDIT_KK, "0.800"},   {P::IDC_EDIT_SM1, "60.5"},
        {P::IDC_EDIT_RM1, "40.25"},   {P::IDC_EDIT_DTS1, "1.5"},   {P::IDC_EDIT_DTC1, "2.5"},
        {P::IDC_EDIT_SM2, "90"},      {P::IDC_EDIT_RM2, "85"},     {P::IDC_EDIT_DTS2, "0.3"},
        {P::IDC_EDIT_DTC2, "0.7"}};
    for (const auto& [nId, pszText] : kTexts)
        page.SetItemText(nId, QString::fromUtf8(pszText));
    theAppData.m_fRangeLow = 0;
    theAppData.m_fRangeHigh = 100;
}

// The page of one row, prepared so that only the row's field is wrong.
struct CBadInputFixture : CPageFixture<CDialogPage> {
    explicit CBadInputFixture(int nPage)
        : CPageFixture((Prepare(nPage), nPage == kSystemPage ? IDC_BTN_RELOAD : nPage)) {
        if (nPage == kSystemPage) {
            pPage->SetItemText(CDlg_Reload::IDC_EDIT_INPUT, QStringLiteral("MARVOTIK"));
            Button(CDlg_Reload::IDC_BTN_RECOVER)->click();
            dlg.OnBnClickedLogo();
            pPage = dlg.GetPage(IDC_BTN_LOGO);
        } else if (nPage == IDC_BTN_PARASET) {
            line.Bus().RemoveInstrument(1);
            line.Bus().AddInstrument(1, ESimModel::PressureSwitch);
            FillPassingParameters(*pPage);
        } else if (nPage == IDC_BTN_SERIAL) {
            Button(S::IDC_CHECK_CHANGEPARA)->click(); // opens the station entry
        } else if (nPage == IDC_BTN_WATCHMULTI) {
            theAppData.SetStationOnline(1); // found: a start needs an instrument to acquire
            pPage->SetItemText(W::IDC_EDIT_FOLDER, m_dir.path());
            Button(W::IDC_CHECK_SAVE)->click();
        }
        boxes.Clear();
        line.Bus().ClearRequests();
    }
    ~CBadInputFixture() { StopAcquisition(); }
    void StopAcquisition() {
        if (auto* pMulti = dynamic_cast<CDlg_WatchMulti*>(pPage); pMulti != nullptr && pMulti->m_bRunning) {
            QTRY_VERIFY(Button(W::IDC_BTN_STOP)->isEnabled()); // once the port is open
            Button(W::IDC_BTN_STOP)->click();
        }
    }
    static void Prepare(int nPage) {
        theAppData = CmyProductorPara();
        theAppData.SetChanPinName(
            SimModelName(nPage == IDC_BTN_PARASET ? ESimModel::PressureSwitch : ESimModel::Transmitter));
    }

    // Typed into an editable list as a paste: the page sees a user's edit.
    void Paste(int nCombo, const QString& strText) {
        QLineEdit* pEdit = pPage->Item<QComboBox>(nCombo)->lineEdit();
        pEdit->selectAll();
        strText.isEmpty() ? pEdit->del() : pEdit->insert(strText);
    }
    void Enter(int nField, const QString& strText) {
        if (qobject_cast<QComboBox*>(pPage->GetDlgItem(nField)) != nullptr)
            Paste(nField, strText);
        else
            pPage->SetItemText(nField, strText);
    }

    QTemporaryDir m_dir;
};
} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void badTextIsRefusedOrTakenAsDocumented_data();
    void badTextIsRefusedOrTakenAsDocumented();
    void browsedFolderMustHaveAGbkName();
};

void TestBadInput::badTextIsRefusedOrTakenAsDocumented_data() {
    QTest::addColumn<int>("nPage");
    QTest::addColumn<int>("nField");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<int>("nAction");
    QTest::addColumn<QString>("strMessage"); // empty: taken without a message
    QTest::addColumn<QString>("strShown");   // the field's text afterwards; null: not checked
    QTest::addColumn<int>("nParam");         // the parameter the instrument got...
    QTest::addColumn<float>("fSent");        // ...with this value (NaN: a refusal, nothing sent)
    auto row = [](const QString& strName, int nPage, int nField, const QString& strText, int nAction,
                  const QString& strMessage, const QString& strShown = QString(), int nParam = 0,
                  float fSent = kNotSent) {
        QTest::newRow(strName.toUtf8().constData())
            << nPage << nField << strText << nAction << strMessage << strShown << nParam << fSent;
    };

    // Output debugging: the custom value must be a number a float holds, within the output range.
    const QString strNumber = QStringLiteral("请输入一个数字。");
    const QString strCurrent = QStringLiteral("自定义电流值应当在3.5~23mA之间!");
    const int nOut = IDC_BTN_OUTDEBUG;
    const int nCustom = CDlg_OutDebug::IDC_EDIT_CUSTOM;
    const int nSendCustom = CDlg_OutDebug::IDC_BTN_CUSTOM;
    for (const QString& strText : {QString(), QStringLiteral("abc"), QStringLiteral("nan"), QStringLiteral("inf"),
                                   QStringLiteral("1e39"), kHuge, kNotGbk, kEmoji})
        row("custom output " + strText, nOut, nCustom, strText, nSendCustom, strNumber);
    for (const QString& strText : {kHugeDigits, QStringLiteral("-5"), QStringLiteral("1.123456789")})
        row("custom output " + strText, nOut, nCustom, strText, nSendCustom, strCurrent);
    row("custom output 12.123456789", nOut, nCustom, "12.123456789", nSendCustom, "");

    // Parameter settings: a checked field must hold one whole number, then the write-all checks run.
    const int nPara = IDC_BTN_PARASET;
    const int nWrite = P::IDC_BTN_WRITE;
    const QString strOrder = QStringLiteral("请检查SLL<SLH的关系是否正确!");
    const QString strScale = QStringLiteral("显示值比例迁移的范围是0.000~1.999之间!");
    const QString strSet1 = QStringLiteral("第一路晶体管/继电器的有效设定值应当在变送器上下限之间");
    row("SLL nan", nPara, P::IDC_EDIT_SLL, "nan", nWrite, strNumber);
    row("SLL 1e308", nPara, P::IDC_EDIT_SLL, kHuge, nWrite, QStringLiteral("变送器下限范围为-19999~99999!"));
    row("SLL 20 digits", nPara, P::IDC_EDIT_SLL, kHugeDigits, nWrite, QStringLiteral("变送器下限范围为-19999~99999!"));
    row("SLH inf", nPara, P::IDC_EDIT_SLH, "inf", nWrite, strNumber);
    row("SLH empty", nPara, P::IDC_EDIT_SLH, "", nWrite, strNumber);
    row("SLH m3/h", nPara, P::IDC_EDIT_SLH, kNotGbk, nWrite, strNumber);
    row("SLH -5 below SLL", nPara, P::IDC_EDIT_SLH, "-5", nWrite, strOrder);
    row("AOLC inf", nPara, P::IDC_EDIT_AOLC, "inf", nWrite, strNumber);
    row("AOHC nan", nPara, P::IDC_EDIT_AOHC, "nan", nWrite, strNumber);
    row("KK nan", nPara, P::IDC_EDIT_KK, "nan", nWrite, strNumber);
    row("KK -5", nPara, P::IDC_EDIT_KK, "-5", nWrite, strScale);
    row("KK emoji", nPara, P::IDC_EDIT_KK, kEmoji, nWrite, strNumber);
    row("SM1 1e308", nPara, P::IDC_EDIT_SM1, kHuge, nWrite, strSet1);
    row("SM1 nan", nPara, P::IDC_EDIT_SM1, "nan", nWrite, strNumber);
    row("RM1 -5", nPara, P::IDC_EDIT_RM1, "-5", nWrite,
        QStringLiteral("第一路晶体管/继电器的复位设定值应当在变送器上下限之间"));
    row("DTS1 nan", nPara, P::IDC_EDIT_DTS1, "nan", nWrite, strNumber);
    row("DTS1 many decimals", nPara, P::IDC_EDIT_DTS1, "1.123456789", nWrite,
        QStringLiteral("第一路晶体管/继电器的有效延时精度为0.1秒!"));
    row("DTC1 20 digits", nPara, P::IDC_EDIT_DTC1, kHugeDigits, nWrite,
        QStringLiteral("第一路晶体管/继电器的复位延时范围为0.0~60.0秒!"));
    row("SM2 emoji", nPara, P::IDC_EDIT_SM2, kEmoji, nWrite, strNumber);
    const QString strWritten = QStringLiteral("参数成功写入!");
    row("SM1 many decimals is sent as a float", nPara, P::IDC_EDIT_SM1, "60.123456789", nWrite, strWritten, {},
        READ_SM1, 60.123456789f);
    row("DTC1 letters refused", nPara, P::IDC_EDIT_DTC1, kNotGbk, nWrite, strNumber);

    // Communication settings: the host wait time is an integer 0..600; a typed maximum search station
    // is limited to 1..32 as it is typed; a new station is taken only as a whole entry of its list.
    const int nSerial = IDC_BTN_SERIAL;
    const QString strWait = QStringLiteral("请输入一个介于 0 和 600 之间的整数。");
    for (const QString& strText : {QString(), QStringLiteral("abc"), QStringLiteral("nan"), kHuge, kHugeDigits,
                                   QStringLiteral("-5"), QStringLiteral("1.123456789"), kNotGbk, kEmoji})
        row("wait time " + strText, nSerial, S::IDC_EDIT_WAITTIME, strText, S::IDC_BTN_SETWAIT, strWait);
    row("max station 20 digits", nSerial, S::IDC_COMBO_MAXSTATION, kHugeDigits, kNoAction, "", "32");
    row("max station -5", nSerial, S::IDC_COMBO_MAXSTATION, "-5", kNoAction, "", "1");
    row("max station empty", nSerial, S::IDC_COMBO_MAXSTATION, "", kNoAction, "", "1");
    row("max station emoji", nSerial, S::IDC_COMBO_MAXSTATION, kEmoji, kNoAction, "", "1");
    row("max station m3/h", nSerial, S::IDC_COMBO_MAXSTATION, kNotGbk, kNoAction, "", "1");
    const QString strStation = QStringLiteral("请从列表中选择有效的工位号。");
    for (const QString& strText :
         {kHugeDigits, QStringLiteral("-5"), QString(""), kEmoji, kNotGbk, QStringLiteral("3a"), QStringLiteral("7.9")})
        row("station " + strText + " refused", nSerial, S::IDC_COMBO_STATION, strText, S::IDC_BTN_CHANGEADDR,
            strStation, strText);

    // System page: unsigned integers with the framework's range check.
    const QString strHost = QStringLiteral("请输入一个介于 0 和 1000 之间的整数。");
    const QString strProduct = QStringLiteral("请输入一个介于 0 和 10000 之间的整数。");
    for (const QString& strText : {QStringLiteral("nan"), kHuge, kHugeDigits, QStringLiteral("1.123456789"), kEmoji})
        row("host delay " + strText, kSystemPage, CDlg_System::IDC_EDIT_HOSTDELAY, strText,
            CDlg_System::IDC_BTN_SETHOSTDELAY, strHost);
    for (const QString& strText : {QStringLiteral("-5"), kHugeDigits, QStringLiteral("1.123456789"), kNotGbk})
        row("response delay " + strText, kSystemPage, CDlg_System::IDC_EDIT_PRODUCTDELAY, strText,
            CDlg_System::IDC_BTN_WRITEDELAY, strProduct);

    // Factory data recovery: anything but the confirmation word.
    for (const QString& strText : {kHugeDigits, kNotGbk, kEmoji, QStringLiteral("wipeall😀")})
        row("recovery word " + strText, IDC_BTN_RELOAD, CDlg_Reload::IDC_EDIT_INPUT, strText,
            CDlg_Reload::IDC_BTN_RECOVER, QStringLiteral("输入数据错误!"));

    // Auxiliary calculation: every field must be a finite number; a result beyond the double range
    // is refused rather than shown as "inf".
    const int nCalc = IDC_BTN_CACULATE;
    row("4mA pressure nan", nCalc, C::IDC_EDIT_PRESS4MA, "nan", C::IDC_BTN_CALCCURRENT, strNumber);
    row("input pressure emoji", nCalc, C::IDC_EDIT_PRESSINPUT, kEmoji, C::IDC_BTN_CALCCURRENT, strNumber);
    row("value before m3/h", nCalc, C::IDC_EDIT_VALUEBEFORE, kNotGbk, C::IDC_BTN_CONVERT, strNumber);
    row("value before inf", nCalc, C::IDC_EDIT_VALUEBEFORE, "inf", C::IDC_BTN_CONVERT, strNumber);
    row("1e308 Pa in Pa fits", nCalc, C::IDC_EDIT_VALUEBEFORE, kHuge, C::IDC_BTN_CONVERT, "");
    row("1e308 MPa overflows", nCalc, C::IDC_EDIT_VALUEBEFORE, kHuge, C::kBeforeIds[4],
        QStringLiteral("异常,请检查输入是否正确!"));
    row("20mA pressure 20 digits", nCalc, C::IDC_EDIT_PRESS20MA, kHugeDigits, C::IDC_BTN_CALCCURRENT, "");

    // Acquisition: the save period is limited, not refused; folder and file name must be GBK texts.
    const int nMulti = IDC_BTN_WATCHMULTI;
    for (const auto& [strText, strShown] : {std::pair{QStringLiteral("nan"), QStringLiteral("100")},
                                            {kHuge, QStringLiteral("30000")},
                                            {kHugeDigits, QStringLiteral("30000")},
                                            {QStringLiteral("-5"), QStringLiteral("100")},
                                            {kEmoji, QStringLiteral("100")}})
        row("save period " + strText, nMulti, W::IDC_EDIT_SAVEPERIOD, strText, W::IDC_BTN_START, "", strShown);
    row("folder m3/h", nMulti, W::IDC_EDIT_FOLDER, "/tmp/" + kNotGbk, W::IDC_BTN_START,
        QStringLiteral("保存路径含有无法保存的字符,请更换目录!"));
    row("file name emoji", nMulti, W::IDC_EDIT_FILENAME, kEmoji, W::IDC_BTN_START,
        QStringLiteral("文件名含有无法保存的字符,请修改!"));
    row("max station 20 digits", nMulti, W::IDC_COMBO_MAXSTATION, kHugeDigits, kNoAction, "", "32");
}

void TestBadInput::badTextIsRefusedOrTakenAsDocumented() {
    QFETCH(int, nPage);
    QFETCH(int, nField);
    QFETCH(QString, strText);
    QFETCH(int, nAction);
    QFETCH(QString, strMessage);
    QFETCH(QString, strShown);
    QFETCH(int, nParam);
    QFETCH(float, fSent);
    CBadInputFixture fx(nPage);
    QVERIFY(fx.pPage != nullptr);
    const std::string strSavePath = theAppData.m_strSavePath;

    fx.Enter(nField, strText);
    if (nAction != kNoAction)
        fx.Button(nAction)->click();
    fx.StopAcquisition();
    QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 10000);
    QCoreApplication::processEvents();

    const QStringList expected = strMessage.isEmpty() ? QStringList() : QStringList{strMessage};
    QCOMPARE(fx.boxes.Texts(), expected);
    if (!strShown.isNull())
        QCOMPARE(fx.pPage->GetItemText(nField), strShown);
    if (nParam != 0) {
        const auto writes = fx.Requests(kFcWritePara);
        QVERIFY(std::any_of(writes.begin(), writes.end(), [nParam](const auto& r) { return r[2] == nParam; }));
        if (nParam != READ_DE)
            QCOMPARE(fx.line.Bus().Param(1, static_cast<uint8_t>(nParam)), fSent);
        else
            QCOMPARE(fx.line.Bus().Stations(), std::vector<int>{int(fSent)});
    } else if (!strMessage.isEmpty()) {
        // A refusal sends nothing and keeps the stored folder.
        QCOMPARE(fx.line.Bus().Requests().size(), size_t(0));
        QCOMPARE(theAppData.m_strSavePath, strSavePath);
    }
}

void TestBadInput::browsedFolderMustHaveAGbkName() {
    CBadInputFixture fx(IDC_BTN_WATCHMULTI);
    auto* pPage = dynamic_cast<CDlg_WatchMulti*>(fx.pPage);
    const QString strKept = pPage->GetItemText(W::IDC_EDIT_FOLDER);
    const QString strFolder = fx.m_dir.filePath(kEmoji);
    QVERIFY(QDir().mkpath(strFolder));
    pPage->TakeFolder(strFolder);
    QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("保存路径含有无法保存的字符,请更换目录!")});
    QCOMPARE(pPage->GetItemText(W::IDC_EDIT_FOLDER), strKept);
    QCOMPARE(theAppData.m_strSavePath, std::string());
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
