// The product information page against the simulated instrument: the read of the four
// identification blocks, their texts and type names, damaged blocks, a failing block, the refresh
// from the model, and the read as a job that leaves the window running.

#include "model/myproductorpara.h"
#include "pages/dlg_productinfo.h"
#include "tests/support/heartbeat.h"
#include "tests/support/pagefixture.h"

#include <QtTest>

#include <memory>

namespace {
using CFixture = CPageFixture<CDlg_ProductInfo>;
using P = CDlg_ProductInfo;

std::unique_ptr<CFixture> OpenPage() {
    theAppData = CmyProductorPara();
    theAppData.SetChanPinName("压力开关");
    return std::make_unique<CFixture>(IDC_BTN_PRODUCTINFO);
}

void SetIdent(CFixture& fx, int nBlock, const std::string& strUtf8) {
    fx.line.Bus().Modify(1, [&](CSimInstrument& instrument) { instrument.SetIdentText(nBlock, strUtf8); });
}

QString Text(CFixture& fx, int nId) {
    return fx.pPage->GetItemText(nId);
}

void ReadAll(CFixture& fx) {
    QTest::mouseClick(fx.Button(P::IDC_BTN_READ), Qt::LeftButton);
}

QList<int> BlocksRead(CFixture& fx) {
    QList<int> blocks;
    for (const auto& request : fx.Requests(0x47))
        blocks << request[2];
    return blocks;
}
} // namespace

// Waits for the read; what it found has reached the widgets and the model when it ends.
#define WAIT_FOR_JOB(fx) QTRY_VERIFY_WITH_TIMEOUT(!(fx).dlg.Jobs().m_bBusy, 10000)

class TestProductInfo : public QObject {
    Q_OBJECT
private slots:
    void readShowsAndKeepsIdentification();
    void typeNames_data();
    void typeNames();
    void damagedBlocks();
    void failureOnBlock1();
    void windowRunsWhileInstrumentIsSilent();
};

void TestProductInfo::readShowsAndKeepsIdentification() {
    auto pFx = OpenPage();
    CFixture& fx = *pFx;
    QVERIFY(!fx.pPage->IsItemEnabled(P::IDC_BTN_WRITE));
    QVERIFY(!fx.pPage->GetDlgItem(P::IDC_EDIT_STATION)->isVisibleTo(fx.pPage));

    ReadAll(fx);
    WAIT_FOR_JOB(fx);

    QCOMPARE(BlocksRead(fx), (QList<int>{3, 0, 1, 2}));
    QCOMPARE(Text(fx, P::IDC_EDIT_PRODUCTNO), QStringLiteral("QV202612151"));
    QCOMPARE(Text(fx, P::IDC_EDIT_VENDOR), QStringLiteral("阔维尔测控仪表有限公司"));
    QCOMPARE(Text(fx, P::IDC_EDIT_TYPECODE), QStringLiteral("0003-PT"));
    QCOMPARE(Text(fx, P::IDC_EDIT_TYPENAME), QStringLiteral("压力变送器"));
    QCOMPARE(Text(fx, P::IDC_EDIT_HWVERSION), QStringLiteral("HW V2.10"));
    QCOMPARE(Text(fx, P::IDC_EDIT_SWVERSION), QStringLiteral("SW V5.03"));
    QCOMPARE(theAppData.m_strVendor, std::string("阔维尔测控仪表有限公司"));
    QCOMPARE(theAppData.m_strSwVersion, std::string("SW V5.03"));
    QCOMPARE(fx.boxes.Count(), 0);
    QVERIFY(fx.dlg.Jobs().m_bStop);
    QCOMPARE(fx.dlg.GetStatusText(2), QStringLiteral("从机地址:1"));

    // Shown again from the model, without traffic, when the page is re-opened.
    for (int nId : {P::IDC_EDIT_PRODUCTNO, P::IDC_EDIT_VENDOR, P::IDC_EDIT_TYPENAME, P::IDC_EDIT_SWVERSION})
        fx.pPage->SetItemText(nId, QString());
    const size_t nRequests = fx.line.Bus().Requests().size();
    theAppData.m_nDeviceStation = 7;
    fx.dlg.ShowPage(IDC_BTN_SERIAL);
    fx.dlg.ShowPage(IDC_BTN_PRODUCTINFO);
    QCOMPARE(fx.line.Bus().Requests().size(), nRequests);
    QCOMPARE(Text(fx, P::IDC_EDIT_VENDOR), QStringLiteral("阔维尔测控仪表有限公司"));
    QCOMPARE(Text(fx, P::IDC_EDIT_TYPENAME), QStringLiteral("压力变送器"));
    QCOMPARE(Text(fx, P::IDC_EDIT_SWVERSION), QStringLiteral("SW V5.03"));
    QCOMPARE(Text(fx, P::IDC_EDIT_STATION), QStringLiteral("7"));
}

void TestProductInfo::typeNames_data() {
    QTest::addColumn<QString>("typeCode");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << "0003-PT" << QStringLiteral("压力变送器");
    QTest::newRow("2") << "2" << QStringLiteral("温度变送器");
    QTest::newRow("3") << "3X" << QStringLiteral("数字压力传感器");
    QTest::newRow("4") << "4002-MPS" << QStringLiteral("多参数字传感器");
    QTest::newRow("5") << "5" << QStringLiteral("一体化流速仪");
    QTest::newRow("6") << "6001" << QStringLiteral("未知产品类型");
    QTest::newRow("letter") << "A1" << QStringLiteral("未知产品类型");
}

// Read through the page: the type code block decides the type name.
void TestProductInfo::typeNames() {
    QFETCH(QString, typeCode);
    QFETCH(QString, name);
    auto pFx = OpenPage();
    SetIdent(*pFx, 1, typeCode.toStdString());
    ReadAll(*pFx);
    WAIT_FOR_JOB(*pFx);
    QCOMPARE(Text(*pFx, P::IDC_EDIT_TYPECODE), typeCode);
    QCOMPARE(Text(*pFx, P::IDC_EDIT_TYPENAME), name);
}

void TestProductInfo::damagedBlocks() {
    auto pFx = OpenPage();
    CFixture& fx = *pFx;
    SetIdent(fx, 3, std::string("AB\0CD", 5));
    // 33 GBK bytes: the block ends inside the last two-byte character.
    std::string strVendor = "A";
    for (int i = 0; i < 16; ++i)
        strVendor += "测";
    SetIdent(fx, 0, strVendor);
    SetIdent(fx, 1, std::string());

    ReadAll(fx);
    WAIT_FOR_JOB(fx);

    QCOMPARE(Text(fx, P::IDC_EDIT_PRODUCTNO), QStringLiteral("AB"));
    QCOMPARE(Text(fx, P::IDC_EDIT_VENDOR), QStringLiteral("A") + QStringLiteral("测").repeated(15));
    QCOMPARE(Text(fx, P::IDC_EDIT_TYPECODE), QString());
    QCOMPARE(Text(fx, P::IDC_EDIT_TYPENAME), QString()); // an empty type code names no type
    QCOMPARE(fx.boxes.Count(), 0);
}

void TestProductInfo::failureOnBlock1() {
    auto pFx = OpenPage();
    CFixture& fx = *pFx;
    // Requests 1 and 2 are blocks 3 and 0; block 1 fails on all three tries.
    fx.line.Bus().AddException(1, 0x47, 2, {3, 4, 5});

    ReadAll(fx);
    WAIT_FOR_JOB(fx);

    QCOMPARE(BlocksRead(fx), (QList<int>{3, 0, 1, 1, 1}));
    QCOMPARE(fx.boxes.Count(), 1);
    QCOMPARE(fx.boxes.Records().front().strText, QStringLiteral("读出产品类型代码错误!"));
    QCOMPARE(int(fx.boxes.Records().front().nIcon), int(EMsgIcon::Information));
    QCOMPARE(Text(fx, P::IDC_EDIT_PRODUCTNO), QStringLiteral("QV202612151"));
    QCOMPARE(Text(fx, P::IDC_EDIT_VENDOR), QStringLiteral("阔维尔测控仪表有限公司"));
    for (int nId : {P::IDC_EDIT_TYPECODE, P::IDC_EDIT_TYPENAME, P::IDC_EDIT_HWVERSION, P::IDC_EDIT_SWVERSION})
        QCOMPARE(Text(fx, nId), QString());
    QCOMPARE(theAppData.m_strProductNo, std::string("QV202612151"));
    QCOMPARE(theAppData.m_strTypeCode, std::string());
    QVERIFY(!fx.dlg.Jobs().m_bBusy);
    QVERIFY(fx.dlg.Jobs().m_bStop);
}

// Nobody answers: the reply waits run on the job's worker while the window keeps ticking, the
// status shows what runs, and "读出" pressed again is refused without a request. The first block
// fails after its three tries.
void TestProductInfo::windowRunsWhileInstrumentIsSilent() {
    auto pFx = OpenPage();
    CFixture& fx = *pFx;
    fx.line.Bus().AddFault(1, {ESimFault::Silence});
    const QString strBusy = QStringLiteral("请先停止其他读写或采集操作后再使用本功能!");

    CHeartbeat beat;
    ReadAll(fx);
    QVERIFY(fx.dlg.Jobs().m_bBusy);
    QCOMPARE(fx.dlg.GetStatusText(0), QStringLiteral("读出产品信息…"));
    QVERIFY(!fx.Button(P::IDC_BTN_READ)->isEnabled());
    QTRY_VERIFY(!fx.Requests(0x47).empty());
    fx.pPage->OnBnClickedRead();
    QCOMPARE(fx.boxes.Texts(), QStringList{strBusy});
    WAIT_FOR_JOB(fx);

    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    QCOMPARE(BlocksRead(fx), (QList<int>{3, 3, 3}));
    QCOMPARE(fx.boxes.Texts(), (QStringList{strBusy, QStringLiteral("读出产品编号错误!")}));
    QVERIFY(fx.Button(P::IDC_BTN_READ)->isEnabled());
}

QTEST_MAIN(TestProductInfo)
#include "tst_productinfo.moc"
