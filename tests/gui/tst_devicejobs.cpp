// The device-job service: one job at a time, an end that always runs, stop requests that end
// waits early, device removals that stop only the jobs that cannot ride them out, and boxes: shown
// by the outcome once the line is free, with the job's page in front, and never from a worker.

#include "guitestsupport.h"
#include "jobs/devicejobs.h"
#include "ops/opoutcome.h"
#include "ui/dialogpage.h"
#include "ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <stdexcept>

class TestDeviceJobs : public QObject {
    Q_OBJECT
private slots:
    void secondJobIsRefused();
    void endAlwaysRuns_data();
    void endAlwaysRuns();
    void stopEndsPauseAtOnce();
    void removalStopsOnlyJobsThatCannotRideItOut_data();
    void removalStopsOnlyJobsThatCannotRideItOut();
    void outcomeBoxComesAfterLineIsFreeWithPageInFront();
    void boxFromWorkerOrDataPostIsRefused();
};

void TestDeviceJobs::secondJobIsRefused() {
    CGuiTestBench bench({1});
    CDeviceJobs& jobs = bench.MainDlg().Jobs();
    CHoldLine hold(jobs);
    QVERIFY(hold.Held());
    bool bRan = false;
    QVERIFY(!jobs.Start({QStringLiteral("读出")}, [&](CDeviceJob&) { bRan = true; }));
    hold.Release();
    QVERIFY(!bRan);
    QVERIFY(bench.m_bus.Requests().empty());
    QVERIFY(jobs.Start({QStringLiteral("读出"), nullptr, false}, [&](CDeviceJob&) { bRan = true; }));
    QTRY_VERIFY(!jobs.m_bBusy);
    QVERIFY(bRan);
}

void TestDeviceJobs::endAlwaysRuns_data() {
    QTest::addColumn<QString>("strWay");
    QTest::addColumn<bool>("bPortPresent");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("normal end") << "normal" << true << QStringList{};
    QTest::newRow("exception") << "throw" << true << QStringList{};
    QTest::newRow("port does not open") << "normal" << false << QStringList{"串口打开失败,请检查!"};
}

// However the job leaves, the flags, the status pane and the controls are back, and the page's end
// function has run.
void TestDeviceJobs::endAlwaysRuns() {
    QFETCH(QString, strWay);
    QFETCH(bool, bPortPresent);
    QFETCH(QStringList, boxes);
    CGuiTestBench bench({1});
    CQuorvelDlg& dlg = bench.MainDlg();
    bench.SetPortPresent(3, bPortPresent);
    CDeviceJobs& jobs = dlg.Jobs();
    CMessageRecorder recorder;
    QPushButton control;
    jobs.AddDeviceControl(&control);
    dlg.SetStatusText(0, QStringLiteral("准备就绪"));

    bool bWorked = false;
    bool bEnded = false;
    CJobOptions options(QStringLiteral("监控"));
    options.bMonitoring = true;
    options.fnEnded = [&] { bEnded = true; };
    QVERIFY(jobs.Start(options, [&](CDeviceJob&) {
        bWorked = true;
        if (strWay == QLatin1String("throw"))
            throw std::runtime_error("cable");
    }));
    QVERIFY(jobs.m_bBusy && jobs.m_bMonitoring && !jobs.m_bStop);
    QVERIFY(!control.isEnabled());
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("监控…"));

    QTRY_VERIFY(bEnded);
    QVERIFY(!jobs.m_bBusy && !jobs.m_bMonitoring && jobs.m_bStop);
    QVERIFY(control.isEnabled());
    QCOMPARE(dlg.GetStatusText(0), QStringLiteral("准备就绪"));
    QCOMPARE(bWorked, bPortPresent);
    QCOMPARE(recorder.Texts(), boxes);
}

void TestDeviceJobs::stopEndsPauseAtOnce() {
    CGuiTestBench bench({});
    CDeviceJobs& jobs = bench.MainDlg().Jobs();
    CHeartbeat beat;
    bool bPaused = true;
    QVERIFY(jobs.Start({QStringLiteral("等待"), nullptr, false}, [&](CDeviceJob& job) { bPaused = job.Pause(60000); }));
    QTest::qWait(50);
    QElapsedTimer clock;
    clock.start();
    jobs.RequestStop();
    QTRY_VERIFY(!jobs.m_bBusy);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!bPaused);
    QVERIFY(beat.LongestGapMs() < 500);
}

void TestDeviceJobs::removalStopsOnlyJobsThatCannotRideItOut_data() {
    QTest::addColumn<bool>("bOutlivesRemoval");
    QTest::newRow("an ordinary job") << false;
    QTest::newRow("a job that outlives removals") << true;
}

// The window learns that a serial device went away: an ordinary job is stopped at once, one that
// outlives removals goes on undisturbed. Either way the ports are probed (and the port closed) once
// the job has ended, never under it.
void TestDeviceJobs::removalStopsOnlyJobsThatCannotRideItOut() {
    QFETCH(bool, bOutlivesRemoval);
    CGuiTestBench bench({1});
    CQuorvelDlg& dlg = bench.MainDlg();
    CDeviceJobs& jobs = dlg.Jobs();
    QSignalSpy probes(&jobs, &CDeviceJobs::PortsChanged);
    CJobOptions options(QStringLiteral("采集"), nullptr, false);
    options.bOutlivesRemoval = bOutlivesRemoval;
    std::atomic<bool> bStopped{false};
    QVERIFY(jobs.Start(options, [&](CDeviceJob& job) { bStopped = !job.Pause(60000); }));

    dlg.OnDeviceChange(false);
    if (bOutlivesRemoval) {
        QTest::qWait(200);
        QVERIFY(jobs.m_bBusy && !jobs.m_bStop && !bStopped);
        QCOMPARE(probes.count(), 0);
        jobs.RequestStop(); // the user stops it
    }
    QTRY_COMPARE_WITH_TIMEOUT(probes.count(), 1, 2000);
    QVERIFY(bStopped);
    QCOMPARE(probes.first().first().toBool(), true);
    QTRY_VERIFY(!jobs.m_bBusy);
    QVERIFY(!theSCom.IsPortOpen());
}

void TestDeviceJobs::outcomeBoxComesAfterLineIsFreeWithPageInFront() {
    CGuiTestBench bench({1});
    CQuorvelDlg& dlg = bench.MainDlg();
    dlg.ShowPage(IDC_BTN_PARASET);
    CDialogPage* pOwner = dlg.m_pCurPage;
    dlg.ShowPage(IDC_BTN_CACULATE);
    CDialogPage* pShownAtBox = nullptr;
    bool bBusyAtBox = true;
    CMessageService::SetHook([&](const CMessageRecord&) {
        pShownAtBox = dlg.m_pCurPage;
        bBusyAtBox = dlg.Jobs().m_bBusy;
        return true;
    });
    // A failing read: its message travels in the outcome and is shown by the apply function.
    QVERIFY(dlg.Jobs().Run<COpOutcome>(
        {QStringLiteral("读出"), pOwner},
        [](CDeviceJob& job) {
            COpOutcome outcome;
            float fValue = 0;
            outcome.Fail(job.Context().com.Modbus_Read_Para_CS(200, &fValue), "读取参数错误!\n 错误原因:");
            return outcome;
        },
        [](const COpOutcome& outcome) { CMessageService::InformEach(outcome.vecMessages); }));
    QTRY_VERIFY(pShownAtBox != nullptr);
    CMessageService::SetHook(nullptr);
    QVERIFY(!bBusyAtBox);
    QCOMPARE(pShownAtBox, pOwner);
    QVERIFY(pOwner->isVisible());
}

// A worker (or a job's data hand-over) asking for a box gets Cancel, and the violation is reported.
void TestDeviceJobs::boxFromWorkerOrDataPostIsRefused() {
    CGuiTestBench bench({1});
    CDeviceJobs& jobs = bench.MainDlg().Jobs();
    CMessageRecorder recorder;
    QStringList violations;
    CMessageService::SetViolationHandler([&](const CMessageRecord& record) { violations << record.strText; });
    std::atomic<bool> bAnswer{true};
    QVERIFY(jobs.Start({QStringLiteral("读出"), nullptr, false}, [&](CDeviceJob& job) {
        bAnswer = CMessageService::Ask(QStringLiteral("从工作线程"));
        job.Post([] { CMessageService::Inform(QStringLiteral("从数据交接")); });
    }));
    QTRY_VERIFY(!jobs.m_bBusy);
    CMessageService::SetViolationHandler(nullptr);
    QVERIFY(!bAnswer);
    QCOMPARE(violations, (QStringList{QStringLiteral("从工作线程"), QStringLiteral("从数据交接")}));
    QCOMPARE(recorder.Count(), 0);
}

QTEST_MAIN(TestDeviceJobs)
#include "tst_devicejobs.moc"
