// The main window: banner numbers, status panes, page buttons, logo, parameter files and closing.

#include "guitestsupport.h"
#include "pages/dlg_paraset.h"
#include "pages/dlg_productinfo.h"
#include "pages/dlg_serialpara.h"
#include "pages/dlg_watch.h"
#include "pages/dlg_watchmulti.h"
#include "ui/bitmapbutton.h"
#include "ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QtTest>

#include <system_error>

namespace {
// What the user is told of a save of strPath that the system refused with nErrno.
QString SaveFailure(const QString& strPath, int nErrno) {
    // The reason part is taken from the generic error category rather than written out, so the
    // expected text follows the platform's own wording for nErrno.
    return QStringLiteral("保存文件失败: ") + strPath + QStringLiteral(": ") +
           QString::fromStdString(std::generic_category().message(nErrno));
}
} // namespace

// Qt Test runs the private slots as tests in the order declared here, and a slot ending in _data
// supplies the rows for the one it is named after. Each test makes its own bench, then either
// takes the window from bench.MainDlg() or constructs a CQuorvelDlg directly. Parameter values
// live in the global theAppData, so a test sets the values it is going to compare itself. Message
// boxes are checked through a CMessageRecorder, which has to exist before the action that raises
// them.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void bannerTexts_data();
    void bannerTexts();
    void statusPanes();
    void firstPageAndButtonLooks();
    void logo_data();
    void logo();
    void logoDoorNeedsRecoveryPage();
    void parameterFiles_data();
    void parameterFiles();
    void openingFileRefreshesNothingOnCommPage();
    void openingFileKeepsWhatItLacks();
    void closeStopsWorkersAndSaves();
    void closeDuringLongOperation_data();
    void closeDuringLongOperation();
    void failedSaveIsSaidAndKeepsTheFileInUse();
    void closeAsksWhenItsSaveFails();
    void openingFileRefusedWhileJobRuns();
};

// The rows pin the steps of the formatting. Pressure loses decimals as it grows: 9999.5 has four,
// 12345.678 three, 123456.7 two, 1234567.8 one and 12345678.4 none. Temperature is shown from
// -100.0 to 1000.0 with both ends included; beyond them, as with 1000.5 or -100.5, the text is
// 0.0.
void TestMainWindow::bannerTexts_data() {
    QTest::addColumn<double>("dPressure");
    QTest::addColumn<int>("nUnit");
    QTest::addColumn<double>("dTemperature");
    QTest::addColumn<double>("dCurrent");
    QTest::addColumn<QString>("strPressure");
    QTest::addColumn<QString>("strTemperature");
    QTest::addColumn<QString>("strCurrent");
    QTest::newRow("kPa, hot limit") << 12345.678 << 1 << 1000.5 << 4.0 << "12345.678KPa"
                                    << "0.0℃"
                                    << "4.000mA";
    QTest::newRow("no unit, limit kept") << -2.5 << 0 << 1000.0 << 20.1234 << "-2.5000无"
                                         << "1000.0℃"
                                         << "20.123mA";
    // Unit 40 gives the same Pa as unit 3 further down: a number without a unit text of its own
    // still gets one.
    QTest::newRow("unknown unit, cold") << 123456.7 << 40 << -100.5 << 0.0 << "123456.70Pa"
                                        << "0.0℃"
                                        << "0.000mA";
    // 3.9996 has to be rounded to 4.000, not cut to 3.999.
    QTest::newRow("millions, cold limit") << 1234567.8 << 28 << -100.0 << 3.9996 << "1234567.8K"
                                          << "-100.0℃"
                                          << "4.000mA";
    QTest::newRow("tens of millions") << 12345678.4 << 2 << 25.04 << 12.0 << "12345678MPa"
                                      << "25.0℃"
                                      << "12.000mA";
    QTest::newRow("just below 10000") << 9999.5 << 3 << 0.0 << 0.0 << "9999.5000Pa"
                                      << "0.0℃"
                                      << "0.000mA";
}

void TestMainWindow::bannerTexts() {
    QFETCH(double, dPressure);
    QFETCH(int, nUnit);
    QFETCH(double, dTemperature);
    QFETCH(double, dCurrent);
    CGuiTestBench bench({});
    CQuorvelDlg dlg;
    // Both units get the same value because the one strPressure column is compared with the live
    // pressure and the static pressure alike.
    theAppData.m_nPressUnit = nUnit;
    theAppData.m_nStaticUnit = nUnit;
    // Live values arrive from the monitoring worker's thread.
    std::thread worker([&] {
        dlg.SetLivePressure(dPressure);
        dlg.SetLiveStaticPressure(dPressure);
        dlg.SetLiveTemperature(dTemperature);
        dlg.SetLiveCurrent(dCurrent);
    });
    // The user-interface thread handles no events while it is blocked here, so a setter that
    // waited for that thread would hang the test. The texts must also be right straight
    // afterwards, without an event loop having run.
    worker.join();
    // The array runs pressure, current, temperature, static pressure, which is not the order of
    // the data columns.
    const std::array<QString, 4> texts = dlg.BannerTexts();
    QTEST(texts[0], "strPressure");
    QTEST(texts[1], "strCurrent");
    QTEST(texts[2], "strTemperature");
    QTEST(texts[3], "strPressure");
    QCOMPARE(dlg.BannerTitle(), QStringLiteral("压力开关用户版软件5.0"));
}

void TestMainWindow::statusPanes() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    // Waiting here lets the start-up text arrive first; otherwise it could still be pending when
    // the worker's updates are checked.
    QTRY_COMPARE(dlg.GetStatusBarText(0), QStringLiteral("串口3关闭"));
    std::thread worker([&] {
        dlg.SetStatusText(0, QStringLiteral("读出参数"));
        dlg.ShowStationStatus(17);
        dlg.SetStatusText(5, QStringLiteral("五"));
        dlg.SetStatusText(6, QStringLiteral("六"));
    });
    worker.join();
    // Nothing reaches the bar before the user-interface thread runs the posted updates.
    QCOMPARE(dlg.GetStatusBarText(0), QStringLiteral("串口3关闭"));
    // Only pane 0 is waited for. The comparisons after it are immediate, so the same turn of the
    // event loop has to deliver the later updates too.
    QTRY_COMPARE(dlg.GetStatusBarText(0), QStringLiteral("读出参数"));
    QCOMPARE(dlg.GetStatusBarText(2), QStringLiteral("从机地址:17"));
    // Index 5 is stored although the bar shows nothing for it, while index 6 is not even stored.
    QCOMPARE(dlg.GetStatusText(5), QStringLiteral("五"));
    QCOMPARE(dlg.GetStatusBarText(5), QString());
    QCOMPARE(dlg.GetStatusText(6), QString());
}

void TestMainWindow::firstPageAndButtonLooks() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    QVERIFY(pPage != nullptr);
    QCOMPARE(dlg.m_pCurPage, pPage);
    QVERIFY(pPage->isVisible());
    // Centred in the page area.
    QCOMPARE(pPage->pos(), QPoint((1020 - pPage->width()) / 2 + 2, (565 - pPage->height()) / 2 + 140));
    // The button of the page on show has one look for both states, so hovering over it changes
    // nothing; the buttons of other pages must differ.
    auto* pActive = dlg.Item<CBitmapButton>(IDC_BTN_SERIAL);
    QCOMPARE(pActive->NormalBitmap().toImage(), pActive->OverBitmap().toImage());
    QCOMPARE(pActive->NormalTextColor(), QColor(255, 0, 255));
    auto* pOther = dlg.Item<CBitmapButton>(IDC_BTN_PARASET);
    QVERIFY(pOther->NormalBitmap().toImage() != pOther->OverBitmap().toImage());
    QCOMPARE(pOther->NormalTextColor(), QColor(Qt::black));
    QCOMPARE(pOther->OverTextColor(), QColor(255, 0, 255));
    QCOMPARE(dlg.Item<CBitmapButton>(IDC_BTN_SEARCH)->NormalTextColor(), QColor(176, 255, 255));
    QVERIFY(!dlg.Item<CBitmapButton>(IDC_BTN_WAVE)->isVisible());
    // At rest the stop flag is set, not cleared, and the three activity flags are down.
    QVERIFY(dlg.Jobs().m_bStop && !dlg.Jobs().m_bBusy && !dlg.Jobs().m_bMonitoring && !dlg.Jobs().m_bSearching);
}

// 150 by 50 is the largest size accepted. One pixel more in either direction hides the logo and
// brings one message, whereas a file that is absent hides it silently.
void TestMainWindow::logo_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bVisible");
    QTest::addColumn<int>("nBoxes");
    QTest::newRow("no file") << QSize() << false << 0;
    QTest::newRow("fits") << QSize(150, 50) << true << 0;
    QTest::newRow("one pixel too wide") << QSize(151, 50) << false << 1;
    QTest::newRow("one pixel too high") << QSize(150, 51) << false << 1;
}

void TestMainWindow::logo() {
    QFETCH(QSize, size);
    CGuiTestBench bench({});
    // A default QSize is invalid, which stands for the row without a file. The image and the
    // recorder must both be in place before MainDlg(), since the logo is read and its message
    // raised during start-up.
    if (size.isValid()) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(bench.Path("logo.bmp"), "BMP"));
    }
    CMessageRecorder boxes;
    CQuorvelDlg& dlg = bench.MainDlg();
    QTEST(dlg.GetDlgItem(IDC_BTN_LOGO)->isVisible(), "bVisible");
    QTEST(boxes.Count(), "nBoxes");
    if (boxes.Count() > 0)
        QCOMPARE(boxes.LastText(), QStringLiteral("logo图片尺寸宽高应当为150和50！"));
    // The start-up goes on after the message: the window still gets its texts.
    QCOMPARE(dlg.windowTitle(), QStringLiteral("压力开关变送器用户版5.0"));
}

void TestMainWindow::logoDoorNeedsRecoveryPage() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    // Remembered before the click, to show that the click leaves the same page in place.
    CDialogPage* pShown = dlg.m_pCurPage;
    dlg.OnBnClickedLogo();
    QCOMPARE(dlg.m_pCurPage, pShown);
    QCOMPARE(dlg.m_strSystemAccessText, QStringLiteral("MARVOTIK"));
}

// Only a lower-case .cfg counts as the extension. "set2.CFG" is therefore treated like a name
// without one and becomes "set2.CFG.cfg".
void TestMainWindow::parameterFiles_data() {
    QTest::addColumn<QString>("strChosen");
    QTest::addColumn<QString>("strWritten");
    QTest::newRow("no extension") << "set1"
                                  << "set1.cfg";
    QTest::newRow("upper-case extension") << "set2.CFG"
                                          << "set2.CFG.cfg";
    QTest::newRow("extension") << "set3.cfg"
                               << "set3.cfg";
}

void TestMainWindow::parameterFiles() {
    QFETCH(QString, strChosen);
    QFETCH(QString, strWritten);
    CGuiTestBench bench({});
    CQuorvelDlg dlg;
    theAppData.m_nMaxStation = 7;
    theAppData.m_fRangeHigh = 42.5f;
    dlg.SaveParaFileAs(bench.Path(strChosen));
    QVERIFY(QFile::exists(bench.Path(strWritten)));
    // Saving under a new name also makes that file the one in use, under the completed name and
    // not the chosen one.
    QCOMPARE(QString::fromStdString(theAppData.m_strParaFile), bench.Path(strWritten));
    if (strChosen != strWritten)
        QVERIFY(!QFile::exists(bench.Path(strChosen)));

    // Memory is overwritten with other values, so the 7 and 42.5 compared below can only come from
    // the file.
    theAppData.m_nMaxStation = 32;
    theAppData.m_fRangeHigh = 0;
    theAppData.m_strChanPinName = "多参数字传感器";
    dlg.OpenParaFile(bench.Path(strWritten));
    QCOMPARE(theAppData.m_nMaxStation, 7);
    QCOMPARE(theAppData.m_fRangeHigh, 42.5f);
    QCOMPARE(theAppData.m_strChanPinName, std::string("压力开关"));
}

void TestMainWindow::openingFileRefreshesNothingOnCommPage() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    // The field holds 77 while m_nHostWait is 5; the field has to come through the save and the
    // open unchanged.
    pPage->SetItemText(CDlg_SerialPara::IDC_EDIT_WAITTIME, QStringLiteral("77"));
    theAppData.m_nHostWait = 5;
    dlg.SaveParaFileAs(bench.Path("other.cfg"));
    dlg.OpenParaFile(bench.Path("other.cfg"));
    QCOMPARE(pPage->GetItemText(CDlg_SerialPara::IDC_EDIT_WAITTIME), QStringLiteral("77"));
}

// A file that lacks keys (or is no parameter file at all) leaves those values as they were, never
// defaults, and says which.
void TestMainWindow::openingFileKeepsWhatItLacks() {
    CGuiTestBench bench({});
    CQuorvelDlg dlg;
    theAppData.SetChanPinName("压力开关");
    theAppData.m_fAlarmLow = 7;
    theAppData.m_fSetPoint1 = 55;
    theAppData.m_nMaxStation = 9;
    QFile hello(bench.Path("hello.cfg"));
    QVERIFY(hello.open(QIODevice::WriteOnly));
    hello.write("hello world\n");
    // Closing flushes the text to disk before OpenParaFile reads it.
    hello.close();
    CMessageRecorder boxes;
    dlg.OpenParaFile(bench.Path("hello.cfg"));
    // The whole list is compared, so a second message would fail the test as well.
    QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("文件中没有参数, 各项保持原值。")});
    QCOMPARE(theAppData.m_fAlarmLow, 7.0f);
    QCOMPARE(theAppData.m_fSetPoint1, 55.0f);
    QCOMPARE(theAppData.m_nMaxStation, 9);

    // A file that holds all but two keys: those two are named and kept, the rest loaded.
    dlg.SaveParaFileAs(bench.Path("part.cfg"));
    CmyFile file;
    // Switched on before the first write, so the edits are stored in the form OpenParaFile reads;
    // the 12.5 loaded at the end depends on it.
    file.SetScramble(true);
    // An empty value is reported as missing, the "x" as invalid. The valid 12.5 shows that two bad
    // entries do not stop the others from loading.
    file.WriteString(bench.Path("part.cfg").toStdString(), "产品参数", "第1路输出设定值", "");
    file.WriteString(bench.Path("part.cfg").toStdString(), "产品参数", "模拟输出下限", "x");
    file.WriteString(bench.Path("part.cfg").toStdString(), "产品参数", "第1路复位设定值", "12.5");
    // 66 and 8 differ from the 55 and 7 in force when the file was saved, so a kept value cannot
    // be mistaken for a saved one.
    theAppData.m_fSetPoint1 = 66;
    theAppData.m_fAlarmLow = 8;
    dlg.OpenParaFile(bench.Path("part.cfg"));
    QCOMPARE(boxes.LastText(), QStringLiteral("文件中缺少以下参数, 保持原值: 第1路输出设定值\n"
                                              "以下参数的值无效, 保持原值: 模拟输出下限"));
    QCOMPARE(theAppData.m_fSetPoint1, 66.0f);
    QCOMPARE(theAppData.m_fAlarmLow, 8.0f);
    QCOMPARE(theAppData.m_fResetPoint1, 12.5f);
}

void TestMainWindow::closeStopsWorkersAndSaves() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    // Atomic because the job's thread writes it and the test's thread reads it.
    std::atomic<bool> bJobSawStop{false};
    QVERIFY(dlg.Jobs().Start({QStringLiteral("测试"), nullptr, false}, [&](CDeviceJob& job) {
        // The job ends only on a stop request, so nothing but the closing can finish it. It refers
        // to a local variable and must be over before this slot returns.
        while (!job.StopRequested())
            job.Pause(1000);
        bJobSawStop = true;
    }));
    theAppData.m_nMaxStation = 9;
    // click() runs the handler before it returns, so the results can be checked without waiting.
    dlg.Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
    QVERIFY(bJobSawStop); // ended before the window went
    QVERIFY(!dlg.Jobs().m_bBusy);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    dlg.OnDestroy();
    // The 32 replaces the 9 in memory, so the 9 found after loading proves that it was written to
    // the file.
    theAppData.m_nMaxStation = 32;
    theAppData.LoadParaFile();
    QCOMPARE(theAppData.m_nMaxStation, 9);
}

void TestMainWindow::failedSaveIsSaidAndKeepsTheFileInUse() {
    CGuiTestBench bench({});
    CQuorvelDlg dlg;
    CMessageRecorder boxes;
    const std::string strInUse = theAppData.m_strParaFile;
    // The folder "missing" is never created, which makes the save fail with ENOENT.
    const QString strPath = bench.Path("missing/set.cfg");
    dlg.SaveParaFileAs(strPath);
    QCOMPARE(boxes.Texts(), QStringList{SaveFailure(strPath, ENOENT)});
    QCOMPARE(theAppData.m_strParaFile, strInUse);
    QVERIFY(!QFile::exists(strPath));
}

// The parameter file's folder went away: closing asks first; "cancel" keeps the window and its job
// running, "OK" closes, and the failure is not told a second time.
void TestMainWindow::closeAsksWhenItsSaveFails() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    // The folder must exist for the first save, which makes set.cfg the file in use. Removing it
    // afterwards makes the save at closing fail.
    QVERIFY(QDir().mkdir(bench.Path("gone")));
    dlg.SaveParaFileAs(bench.Path("gone/set.cfg"));
    QVERIFY(QDir(bench.Path("gone")).removeRecursively());
    std::atomic<bool> bJobSawStop{false};
    QVERIFY(dlg.Jobs().Start({QStringLiteral("测试"), nullptr, false}, [&](CDeviceJob& job) {
        while (!job.StopRequested())
            job.Pause(1000);
        bJobSawStop = true;
    }));
    CMessageRecorder boxes;
    // One answer is queued for two clicks. The first question gets the refusal; the second has no
    // queued answer and the window closes, so the recorder then answers OK.
    boxes.QueueAnswers({false});
    const QString strQuestion = SaveFailure(bench.Path("gone/set.cfg"), ENOENT) + QStringLiteral("\n确定仍要关闭吗?");

    dlg.Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
    QCOMPARE(boxes.Texts(), QStringList{strQuestion});
    QCOMPARE(boxes.Records().front().bOkCancel, true);
    QVERIFY(dlg.isVisible());
    // The question has to come before any stop request, otherwise a cancelled close would already
    // have ended the job.
    QVERIFY(dlg.Jobs().m_bBusy && !bJobSawStop);

    dlg.Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
    QVERIFY(bJobSawStop);
    QVERIFY(!dlg.isVisible());
    dlg.OnDestroy();
    // Two copies of the question, one for each click: OnDestroy has added no message.
    QCOMPARE(boxes.Texts(), QStringList(2, strQuestion));
}

void TestMainWindow::openingFileRefusedWhileJobRuns() {
    CGuiTestBench bench({});
    CQuorvelDlg& dlg = bench.MainDlg();
    theAppData.m_nMaxStation = 7;
    dlg.SaveParaFileAs(bench.Path("set.cfg"));
    // 7 is in the file and 12 in memory, so the value tells whether the file was loaded.
    theAppData.m_nMaxStation = 12;
    CMessageRecorder boxes;
    {
        // Keeps the jobs busy until the end of this block; leaving the block is what enables the
        // button again.
        CHoldLine hold(dlg.Jobs());
        QVERIFY(!dlg.GetDlgItem(IDC_BTN_OPEN)->isEnabled());
        // Called directly because a disabled button cannot be clicked: the method has to refuse by
        // itself and leave the 12 alone.
        dlg.OpenParaFile(bench.Path("set.cfg"));
        QCOMPARE(boxes.LastText(), QStringLiteral("请先停止其他读写操作后再使用本功能!"));
        QCOMPARE(theAppData.m_nMaxStation, 12);
    }
    QVERIFY(dlg.GetDlgItem(IDC_BTN_OPEN)->isEnabled());
    dlg.OpenParaFile(bench.Path("set.cfg"));
    QCOMPARE(theAppData.m_nMaxStation, 7);
}

// A button of 0 means the search, which is started from the main window; the other rows give a
// button on the page named by nPage. The casts matter because Qt Test requires row data to have
// exactly the column's type, and an enumerator is not an int.
void TestMainWindow::closeDuringLongOperation_data() {
    QTest::addColumn<int>("nPage");
    QTest::addColumn<int>("nButton");
    QTest::newRow("search") << int(IDC_BTN_SERIAL) << 0;
    QTest::newRow("read-all") << int(IDC_BTN_PARASET) << int(CDlg_ParaSet::IDC_BTN_READ);
    QTest::newRow("product information") << int(IDC_BTN_PRODUCTINFO) << int(CDlg_ProductInfo::IDC_BTN_READ);
    QTest::newRow("monitor") << int(IDC_BTN_WATCH) << int(CDlg_Watch::IDC_BTN_START);
    QTest::newRow("acquisition") << int(IDC_BTN_WATCHMULTI) << int(CDlg_WatchMulti::IDC_BTN_START);
}

// Nobody answers: the window closes while the operation sits in a reply wait, at once and without
// a stall, the wait being ended by the stop.
void TestMainWindow::closeDuringLongOperation() {
    QFETCH(int, nPage);
    QFETCH(int, nButton);
    CGuiTestBench bench({});
    theAppData.AddFoundStation(1, 2);
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    dlg.ShowPage(nPage);
    if (nButton == 0)
        dlg.OnBnClickedSearch();
    else
        dlg.m_pCurPage->Item<QAbstractButton>(nButton)->click();
    // The first request on the bus proves that the operation has really begun before the window is
    // closed.
    QTRY_VERIFY(!bench.m_bus.Requests().empty());
    QTest::qWait(50); // inside the reply wait
    QVERIFY(dlg.Jobs().m_bBusy);

    // Started just before the click, so the longest gap covers the closing and not the start of
    // the operation.
    CHeartbeat beat;
    QElapsedTimer clock;
    clock.start();
    dlg.Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // The flags of every kind of operation are checked together, so the same line serves all rows.
    QVERIFY(!dlg.Jobs().m_bBusy && !dlg.Jobs().m_bMonitoring && !dlg.Jobs().m_bSearching);
    QVERIFY(!dlg.isVisible());
    // Stricter than the total time: a close lasting 700 ms passes the limit of 1000, but fails
    // here if the user-interface thread was blocked throughout.
    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
