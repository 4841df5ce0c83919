// Instrument search and instrument reset from the main window's top row, against the simulated bus.

#include "guitestsupport.h"
#include "pages/dlg_serialpara.h"
#include "ui/flatcolorbutton.h"
#include "ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"

#include <QProgressBar>
#include <QtTest>

#include <optional>

namespace {
// The colours a station button is compared with. kGreen is the background of the current station,
// kLightBlue that of a station the search found, and kGrey the text colour of a station that has
// not been found.
const QColor kGrey(80, 80, 80);
const QColor kLightBlue(0, 240, 240);
const QColor kGreen(0, 255, 0);

// Station addresses of all requests the bus received.
std::set<int> ProbedStations(const CSimBus& bus) {
    // The first byte of a request is the station address. A set folds repeated tries into one
    // entry, so a test that also cares about the number of tries must look at the size of
    // Requests() as well.
    std::set<int> stations;
    for (const auto& request : bus.Requests())
        stations.insert(request.at(0));
    return stations;
}

// Keeps the list order and any duplicates, so a comparison with {"3", "5"} fails on a wrong order
// too.
QStringList ComboItems(CDialogPage* pPage, int nId) {
    QStringList items;
    for (int i = 0; i < pPage->GetComboCount(nId); ++i)
        items << pPage->GetComboItemText(nId, i);
    return items;
}
} // namespace

// Each case builds its own CGuiTestBench with the stations that shall answer, then calls the
// button handlers of the main window directly. The handlers return while the worker still runs, so
// the cases poll m_bBusy before they look at results.
class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void searchFindsStations();
    void stopAfterConfirmation();
    void refusals_data();
    void refusals();
    void noInstrument();
    void lostLineEndsTheSearch();
    void quickSearch_data();
    void quickSearch();
    void reset_data();
    void reset();
    void windowRunsWhileSilentStationsAreAsked_data();
    void windowRunsWhileSilentStationsAreAsked();
};

// The normal search from question to result: found list, online marks, probed addresses, restored
// station and button colours are all checked against a bus where 3 and 5 answer and 1, 2 and 4
// stay silent.
void TestSearch::searchFindsStations() {
    CGuiTestBench bench({3, 5});
    theAppData.m_nMaxStation = 5;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    // Checked before the event loop runs again: the handler itself must set the flag and the
    // status text, not an event that arrives later.
    QVERIFY(dlg.Jobs().m_bSearching);
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("搜索仪表…"));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 20000);
    QTRY_COMPARE(ComboItems(pPage, CDlg_SerialPara::IDC_COMBO_STATION), (QStringList{"3", "5"}));
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("搜索完成: 找到2台仪表")); // how it ended

    // A search that finds instruments shows the question and no result box; the result is told in
    // the status pane.
    QCOMPARE(boxes.Count(), 1);
    QCOMPARE(boxes.Records()[0].strCaption, QStringLiteral("询问"));
    QCOMPARE(boxes.Records()[0].strText, QStringLiteral("请确定搜索仪表吗?\n\n搜索全部32个工位仪表大概需要2分钟!"));
    // The found list is filled from index 1 in the order of finding, and a 0 marks its end: 3, 5,
    // 0.
    QCOMPARE(theAppData.m_nFoundStation[1], 3);
    QCOMPARE(theAppData.m_nFoundStation[2], 5);
    QCOMPARE(theAppData.m_nFoundStation[3], 0);
    for (int n = 1; n <= MAX_STATION; ++n)
        QCOMPARE(theAppData.IsStationOnline(n), n == 3 || n == 5);
    QCOMPARE(ProbedStations(bench.m_bus), (std::set<int>{1, 2, 3, 4, 5}));
    QCOMPARE(int(theSCom.GetStationAddress()), 2); // put back after the search
    QVERIFY(!dlg.Jobs().m_bSearching && !dlg.Jobs().m_bStop);
    // The bar may drop back to 0 a little after the job has ended, so it is polled.
    QTRY_COMPARE(dlg.m_progress->value(), 0);

    // Found stations light up; the current station 2 keeps its green background.
    for (int n : {3, 5}) {
        QCOMPARE(pPage->StationButton(n)->BackColor(), kLightBlue);
        QCOMPARE(pPage->StationButton(n)->TextColor(), QColor(Qt::black));
        QCOMPARE(pPage->StationButton(n)->FontHeight(), 30);
    }
    // Background and text follow different rules. Station 2 is current, so its background is
    // green, but it did not answer, so its text stays grey. Station 4 is neither current nor found
    // and keeps the plain button face at height 20.
    QCOMPARE(pPage->StationButton(2)->BackColor(), kGreen);
    QCOMPARE(pPage->StationButton(2)->TextColor(), kGrey);
    QCOMPARE(pPage->StationButton(4)->BackColor(), CFlatColorButton::ButtonFace());
    QCOMPARE(pPage->StationButton(4)->FontHeight(), 20);
    // The refresh stops at its first tick after the search has ended.
    QTRY_VERIFY(!pPage->IsTimerRunning(CDlg_SerialPara::TIMER_STATION_REFRESH));
}

void TestSearch::stopAfterConfirmation() {
    CGuiTestBench bench({1});
    // With 32 addresses to ask and one instrument present, the search is still running when the
    // second and third press come.
    theAppData.m_nMaxStation = 32;
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    QVERIFY(dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL)->IsTimerRunning(CDlg_SerialPara::TIMER_STATION_REFRESH));
    QTRY_VERIFY(!bench.m_bus.Requests().empty()); // the worker runs
    // A second press asks first; cancelling lets the search go on.
    boxes.QueueAnswers({false});
    // The same handler starts and stops: while m_bSearching is set, a press asks whether to stop
    // instead of starting another search. The queued "no" must change neither flag.
    dlg.OnBnClickedSearch();
    QCOMPARE(boxes.LastText(), QStringLiteral("确定停止搜索仪表吗?"));
    QVERIFY(dlg.Jobs().m_bSearching && !dlg.Jobs().m_bStop);
    dlg.OnBnClickedSearch();
    // A confirmed stop drops m_bSearching and raises m_bStop at once, but the worker may still be
    // inside a reply wait. The end is therefore seen by m_bBusy, and the status goes from "停止搜索仪表"
    // to "已停止" only then.
    QVERIFY(!dlg.Jobs().m_bSearching && dlg.Jobs().m_bStop);
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("停止搜索仪表"));
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000);
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("已停止"));
    // The addresses after the stop were never asked; what was found stays.
    QVERIFY(*ProbedStations(bench.m_bus).rbegin() < 8);
    QVERIFY(theAppData.IsStationOnline(1));
    // A stopped search must also put the current station back, as a completed one does.
    QCOMPARE(int(theSCom.GetStationAddress()), 2);
    QTRY_VERIFY(!dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL)->IsTimerRunning(CDlg_SerialPara::TIMER_STATION_REFRESH));
}

// Two reasons to refuse, each tried with both operations. The search and the reset share one
// refusal text, so no column for it is needed.
void TestSearch::refusals_data() {
    QTest::addColumn<bool>("bBusy");
    QTest::addColumn<bool>("bMonitoring");
    QTest::addColumn<bool>("bReset");
    QTest::newRow("search while busy") << true << false << false;
    QTest::newRow("search while monitoring") << false << true << false;
    QTest::newRow("reset while busy") << true << false << true;
    QTest::newRow("reset while monitoring") << false << true << true;
}

void TestSearch::refusals() {
    QFETCH(bool, bBusy);
    QFETCH(bool, bMonitoring);
    QFETCH(bool, bReset);
    CGuiTestBench bench({1});
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    // The line is held only in the busy rows. Being declared after the bench, the hold is
    // destroyed before it, also when a failing check leaves the function early.
    std::optional<CHoldLine> hold;
    if (bBusy)
        hold.emplace(dlg.Jobs());
    dlg.Jobs().m_bMonitoring = bMonitoring;
    bReset ? dlg.OnBnClickedReset() : dlg.OnBnClickedSearch();
    // Cleared before the checks, because a failing QCOMPARE returns from the function and would
    // leave the flag set.
    dlg.Jobs().m_bMonitoring = false;
    QCOMPARE(boxes.Texts(), QStringList{"其他读写线程正在运行,请等待停止或手动停止后再搜索仪表!"});
    // The refusal has to come in place of the question, so its box must not carry the question's
    // caption.
    QVERIFY(boxes.Records()[0].strCaption != QStringLiteral("询问"));
    QVERIFY(bench.m_bus.Requests().empty());
    QCOMPARE(dlg.Jobs().m_bSearching.load(), false);
}

void TestSearch::noInstrument() {
    CGuiTestBench bench({});
    theAppData.m_nMaxStation = 0; // address 1 is still probed
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000);
    QCOMPARE(boxes.LastText(), QStringLiteral("没有检测到仪表!"));
    QCOMPARE(boxes.Records().back().strCaption, QString());
    QCOMPARE(boxes.Records().back().nIcon, EMsgIcon::Information);
    QCOMPARE(ProbedStations(bench.m_bus), std::set<int>{1});
    QCOMPARE(bench.m_bus.Requests().size(), size_t(2)); // two single tries
    QCOMPARE(theAppData.m_nFoundStation[1], 0);
}

// The line is gone before the first station: nothing can answer, so the search ends at once and
// says why, once the line is released.
void TestSearch::lostLineEndsTheSearch() {
    CGuiTestBench bench({1, 3});
    theAppData.m_nMaxStation = 5;
    CQuorvelDlg& dlg = bench.MainDlg();
    // Opened here so that LastPort() has a port to mark as gone. The port then counts as open
    // while sending on it fails, which is the state under test.
    QVERIFY(theSCom.OpenSerialPort());
    bench.LastPort()->SetGone(true);
    QStringList informed;
    bool bBusyAtBox = false;
    // Answers true to every box, so the opening question is confirmed. Boxes without a cancel
    // button are collected, and bBusyAtBox stays true if even one of them came up while the job
    // was still busy.
    CMessageService::SetHook([&](const CMessageRecord& record) {
        if (!record.bOkCancel) {
            informed << record.strText;
            bBusyAtBox = bBusyAtBox || dlg.Jobs().m_bBusy;
        }
        return true;
    });
    dlg.OnBnClickedSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000);
    // The hook refers to local variables, so it is removed before any check can return from the
    // function.
    CMessageService::SetHook(nullptr);
    QCOMPARE(informed, QStringList{QStringLiteral("搜索仪表异常!\n 错误原因:发送失败")});
    QVERIFY(!bBusyAtBox);
    QVERIFY(bench.m_bus.Requests().empty());
    QCOMPARE(theAppData.m_nFoundStation[1], 0);
    QCOMPARE(int(theSCom.GetStationAddress()), 2);
}

void TestSearch::quickSearch_data() {
    QTest::addColumn<QList<int>>("stations");
    QTest::addColumn<QString>("strFound");
    // The expected list joined by commas. An empty string marks the row in which nothing is found
    // and a message box is expected instead.
    QTest::newRow("finds instruments") << QList<int>{3, 5} << "3,5";
    QTest::newRow("finds nothing") << QList<int>{} << "";
}

// The quick search asks nothing first and gives each station one short try; finding nothing, it
// says so and points to the normal search.
void TestSearch::quickSearch() {
    QFETCH(QList<int>, stations);
    QFETCH(QString, strFound);
    CGuiTestBench bench(std::vector<int>(stations.begin(), stations.end()));
    theAppData.m_nMaxStation = 6;
    theAppData.m_nQuickSearch = 1;
    theAppData.m_nQuickSearchTimeout = 50;
    CQuorvelDlg& dlg = bench.MainDlg();
    auto* pPage = dlg.GetPage<CDlg_SerialPara>(IDC_BTN_SERIAL);
    CMessageRecorder boxes;
    dlg.OnBnClickedSearch();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 10000);
    // Six requests over six different addresses means exactly one try each; the normal search
    // above makes two tries at a silent address.
    QCOMPARE(bench.m_bus.Requests().size(), size_t(6)); // one try per station
    QCOMPARE(ProbedStations(bench.m_bus), (std::set<int>{1, 2, 3, 4, 5, 6}));
    if (strFound.isEmpty()) {
        QCOMPARE(boxes.Count(), 1);
        QVERIFY(boxes.LastText().startsWith(QStringLiteral("快速搜索没有检测到仪表!")));
        QVERIFY(boxes.LastText().contains(QStringLiteral("普通搜索")));
    } else {
        QCOMPARE(boxes.Count(), 0);
        QTRY_COMPARE(ComboItems(pPage, CDlg_SerialPara::IDC_COMBO_STATION).join(','), strFound);
    }
}

void TestSearch::reset_data() {
    QTest::addColumn<bool>("bPortGone");
    QTest::addColumn<bool>("bConfirm");
    QTest::addColumn<QString>("strResult");
    // The text must reach the status pane in all rows. A message box with it is required only
    // after the question was confirmed.
    QTest::newRow("success") << false << true << "变送器复位成功!";
    QTest::newRow("failure") << true << true << "变送器复位失败!";
    QTest::newRow("cancelled") << false << false << "放弃变送器复位";
}

void TestSearch::reset() {
    QFETCH(bool, bPortGone);
    QFETCH(bool, bConfirm);
    QFETCH(QString, strResult);
    CGuiTestBench bench({2});
    CQuorvelDlg& dlg = bench.MainDlg();
    CMessageRecorder boxes;
    // The port is opened before the reset so that the failure row can take it away while it is
    // open.
    QVERIFY(theSCom.OpenSerialPort());
    if (bPortGone)
        bench.LastPort()->SetGone(true);
    boxes.QueueAnswers({bConfirm});
    dlg.OnBnClickedReset();
    QTRY_VERIFY(!dlg.Jobs().m_bBusy);
    QCOMPARE(boxes.Records()[0].strText, QStringLiteral("你确定要执行变送器复位吗?"));
    QCOMPARE(boxes.Records()[0].strCaption, QStringLiteral("询问"));
    QCOMPARE(dlg.GetStatusText(0), strResult);
    if (bConfirm)
        QVERIFY(boxes.Texts().contains(strResult));
    int nResets = 0;
    // The count is read from the instrument itself, so a success message without a reset that
    // arrived would fail. It is 1 for the success row and 0 for the other two.
    bench.m_bus.Modify(2, [&](CSimInstrument& inst) { nResets = inst.ResetCount(); });
    QCOMPARE(nResets, strResult == QStringLiteral("变送器复位成功!") ? 1 : 0);
    QTRY_COMPARE(dlg.m_progress->value(), 0);
}

void TestSearch::windowRunsWhileSilentStationsAreAsked_data() {
    QTest::addColumn<bool>("bReset");
    QTest::newRow("search") << false;
    QTest::newRow("reset") << true;
}

// Nobody answers: the reply waits run on the job's worker while the window keeps ticking, the
// status shows what runs, and a second operation is refused without a request.
void TestSearch::windowRunsWhileSilentStationsAreAsked() {
    QFETCH(bool, bReset);
    CGuiTestBench bench({});
    // One address is enough: the search asks station 1, which is not on the bus, and waits for a
    // reply that does not come.
    theAppData.m_nMaxStation = 1;
    CQuorvelDlg& dlg = bench.MainDlg();
    theSCom.SetHostDelay(400); // long enough to try the second operation inside the wait
    CMessageRecorder boxes;
    CHeartbeat beat;
    bReset ? dlg.OnBnClickedReset() : dlg.OnBnClickedSearch();
    QVERIFY(dlg.Jobs().m_bBusy);
    QCOMPARE(dlg.GetStatusText(0), bReset ? QStringLiteral("仪表复位…") : QStringLiteral("搜索仪表…"));
    QTRY_VERIFY(!bench.m_bus.Requests().empty());
    const size_t nRequests = bench.m_bus.Requests().size();
    // Drops the question that the first operation asked, so the refusal is the only text left to
    // compare.
    boxes.Clear();
    bReset ? dlg.OnBnClickedSearch() : dlg.OnBnClickedReset();
    QCOMPARE(boxes.Texts(), QStringList{"其他读写线程正在运行,请等待停止或手动停止后再搜索仪表!"});
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.Jobs().m_bBusy, 15000);
    // The heartbeat ticks in the event loop of the window. A reply wait on this thread would stop
    // the ticks and show up as one long gap.
    QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
    QVERIFY(bench.m_bus.Requests().size() >= nRequests);
    // The second byte is the function code. Finding only the code of the first operation proves
    // that the refused one sent nothing.
    for (const auto& request : bench.m_bus.Requests())
        QCOMPARE(request.at(1), bReset ? uint8_t(0x66) : uint8_t(0x48));
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
