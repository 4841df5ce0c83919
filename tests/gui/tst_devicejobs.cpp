// The device-job service: one job at a time, an end that always runs, stop requests that end
// waits early, and boxes that bring the job's page back to the front.

#include "guitestsupport.h"
#include "pages/devicejobs.h"
#include "platform/ui/dialogpage.h"
#include "platform/ui/messagerecorder.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <stdexcept>

class TestDeviceJobs : public QObject {
    Q_OBJECT
private slots:
    void secondJobIsRefused();
    void endAlwaysRuns_data();
    void endAlwaysRuns();
    void stopEndsPauseAtOnce();
    void boxBringsJobPageToFront();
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

void TestDeviceJobs::boxBringsJobPageToFront() {
    CGuiTestBench bench({1});
    CQuorvelDlg& dlg = bench.MainDlg();
    dlg.ShowPage(IDC_BTN_PARASET);
    CDialogPage* pOwner = dlg.m_pCurPage;
    dlg.ShowPage(IDC_BTN_CACULATE);
    CMessageRecorder recorder;
    CDialogPage* pShownAtBox = nullptr;
    // The box is answered on the worker; which page is in front then is read on the UI thread.
    QVERIFY(dlg.Jobs().Start({QStringLiteral("读出"), pOwner, false}, [&](CDeviceJob& job) {
        CMessageService::Inform(QStringLiteral("读取参数错误!"));
        job.Apply([&] { pShownAtBox = dlg.m_pCurPage; });
    }));
    QTRY_VERIFY(!dlg.Jobs().m_bBusy);
    QCOMPARE(pShownAtBox, pOwner);
    QVERIFY(pOwner->isVisible());
}

QTEST_MAIN(TestDeviceJobs)
#include "tst_devicejobs.moc"
