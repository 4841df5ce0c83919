// Two-point trim page: the acquisition worker against the simulated instrument, the trims handed
// to the running worker, their result messages, the display of pressure and ADC steadiness, and
// the worker as a device job: the window keeps running, a stop stands, closing never hangs.

#include "ui/readonlyedit.h"
#include "pages/dlg_twopoint.h"
#include "ui/bitmapbutton.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/pagefixture.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
constexpr uint8_t kFcLivePressure = 0x41; // a reading asks for the pressure, then for the ADC count
constexpr uint8_t kFcLiveAdc = 0x45;
constexpr uint8_t kFcZeroDrift = 0x64;
const QColor kGreen(0, 255, 0);

struct CTwoPointFixture : CPageFixture<CDlg_TwoPoint> {
    CTwoPointFixture() : CPageFixture(IDC_BTN_TWOPOINT) {}
    // A real mouse click, which a disabled button ignores. Tests that must reach a handler in
    // spite of a disabled button call OnBnClicked... directly.
    void Click(int nId) { QTest::mouseClick(Button(nId), Qt::LeftButton); }
    QString Pressure() const { return Edit(CDlg_TwoPoint::IDC_EDIT_PRESSURE)->text(); }
    int LastTrim() {
        // The trim mode the simulated instrument received last, so a test sees what arrived and
        // not just what the page meant to send.
        return Inspect([](CSimInstrument& instrument) { return instrument.LastZeroDrift(); });
    }
    void HoldPressure(float fPressure) {
        // Fixes the pressure of the instrument at address 1, so the text shown is predictable.
        line.Bus().Modify(1, [fPressure](CSimInstrument& instrument) { instrument.HoldPressure(fPressure); });
    }
    // The flag belongs to the window's jobs and is also set by the job of another page;
    // IsWorkerRunning() tells about this page's own worker.
    bool Busy() { return dlg.Jobs().m_bBusy; }
};
} // namespace

class TestTwoPoint : public QObject {
    Q_OBJECT
private slots:
    void pressureFormatsByMagnitude_data() {
        QTest::addColumn<float>("fPressure");
        QTest::addColumn<QString>("strShown");
        // The decimals shrink as the whole part grows: five for 0.5, four for -3, three for 99.9,
        // one for 1234.5. With five whole digits the text falls back to six decimals.
        QTest::newRow("1234.5") << 1234.5f << "1234.5";
        QTest::newRow("0.5") << 0.5f << "0.50000";
        QTest::newRow("-3") << -3.0f << "-3.0000";
        QTest::newRow("12345.6") << 12345.6f << "12345.600000";
        QTest::newRow("99.9") << 99.9f << "99.900";
    }
    void pressureFormatsByMagnitude() {
        QFETCH(float, fPressure);
        QFETCH(QString, strShown);
        // The float nearest to 12345.6 is about 12345.599609, which six decimals would show.
        // FloatAsDecimal therefore has to give back the short decimal value before formatting.
        QCOMPARE(CDlg_TwoPoint::FormatPressure(CDlg_TwoPoint::FloatAsDecimal(fPressure)), strShown);
    }

    void adcSteadiness_data() {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<bool>("bSteady");
        // The spread is the largest count minus the smallest: 1419 - 1000 = 419 is still steady,
        // 420 is not.
        QTest::newRow("spread 419") << QList<int>{1000, 1200, 1419, 1100} << true;
        QTest::newRow("spread 420") << QList<int>{1000, 1200, 1420, 1100} << false;
        // Equal counts, yet not steady: four are needed before the page judges at all.
        QTest::newRow("three counts only") << QList<int>{1000, 1000, 1000} << false;
        // The ring holds four counts. The fifth pushes out 5000, and the rest have a spread of
        // 419.
        QTest::newRow("old count leaves the ring") << QList<int>{5000, 1000, 1200, 1419, 1100} << true;
    }
    void adcSteadiness() {
        QFETCH(QList<int>, counts);
        QFETCH(bool, bSteady);
        CTwoPointFixture fx;
        // Readings are fed in directly, without a worker, so neither timing nor the instrument
        // plays a part.
        for (int nCount : counts)
            fx.pPage->ShowReading(1.0f, nCount);
        QCOMPARE(fx.pPage->IsAdcSteady(), bSteady);
        QCOMPARE(fx.Edit(CDlg_TwoPoint::IDC_EDIT_ADC)->text(), QString::number(counts.last()));
        // Losing steadiness must bring back the normal button colour, not just leave out the
        // green.
        const QColor clrExpected = bSteady ? kGreen : fx.pPage->palette().color(QPalette::Button);
        QCOMPARE(fx.pPage->AdcEdit()->BackColor(), clrExpected);
    }

    void acquisitionShowsReadingsAndRunsTrimBetweenThem() {
        CTwoPointFixture fx;
        fx.HoldPressure(12345.6f);
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        // Disabled within the click itself, so a second click cannot slip in before the worker is
        // up; "停止采集" follows a little later and is waited for.
        QVERIFY(!fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
        QTRY_VERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_STOP));
        QTRY_COMPARE_WITH_TIMEOUT(fx.Pressure(), QString("12345.600000"), 2000);
        QVERIFY(fx.Busy());

        fx.Click(CDlg_TwoPoint::IDC_BTN_ZEROTRIM);
        // Taken by the running worker within one cycle: no second worker, no refusal.
        QTRY_COMPARE_WITH_TIMEOUT(fx.LastTrim(), int(CDlg_TwoPoint::MODE_ZERO_TRIM), 1500);
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Texts(), QStringList{"零点微调成功!"}, 1000);
        // Exactly one request: the worker takes the trim once and does not repeat it in its next
        // cycles.
        QCOMPARE(fx.Requests(kFcZeroDrift).size(), size_t(1));

        // Acquisition goes on after the trim.
        const size_t nReadings = fx.Requests(kFcLiveAdc).size();
        QTRY_VERIFY_WITH_TIMEOUT(fx.Requests(kFcLiveAdc).size() > nReadings, 1500);

        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        // "开始采集" returns at once, before the worker has ended. Busy() falls later, when the worker
        // notices the stop, hence the wait below.
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1500);
        QVERIFY(!fx.pPage->IsWorkerRunning());
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
    }

    void trimFailureStopsAcquisition_data() {
        QTest::addColumn<int>("nException");
        QTest::addColumn<QString>("strMessage");
        // Exceptions 4 and 5 have messages of their own, under the result numbers 17 and 18 of the
        // row names; any other, here 3, gets the general one.
        QTest::newRow("result 17") << 4 << "产品未校准，微调失败!";
        QTest::newRow("result 18") << 5 << "偏差超出微调范围，微调失败！";
        QTest::newRow("other") << 3 << "微调失败!";
    }
    void trimFailureStopsAcquisition() {
        QFETCH(int, nException);
        QFETCH(QString, strMessage);
        CTwoPointFixture fx;
        fx.line.Bus().Modify(1, [nException](CSimInstrument& instrument) {
            instrument.SetZeroDriftException(static_cast<uint8_t>(nException));
        });
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        // The enabled stop button is the sign that acquisition is up, so the trim goes to a
        // running worker.
        QTRY_VERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_STOP));
        fx.Click(CDlg_TwoPoint::IDC_BTN_FULLTRIM);

        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Texts(), QStringList{strMessage}, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.pPage->IsWorkerRunning(), 1000);
        QVERIFY(!fx.Busy());
        // The failure ends the acquisition as a stop would: the stop flag is set and monitoring is
        // off, without a click by the user.
        QVERIFY(fx.dlg.Jobs().m_bStop);
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        // The buttons keep their states: only "停止采集" brings "开始采集" back.
        QVERIFY(!fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
    }

    void failedReadingEndsWorker() {
        CTwoPointFixture fx;
        // Only the ADC request fails. The pressure before it is answered, but half a reading still
        // counts as a failed one.
        fx.line.Bus().AddException(1, kFcLiveAdc, 3);
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        QTRY_COMPARE_WITH_TIMEOUT(fx.boxes.Texts(), QStringList{"压力和压力AD读取错误!"}, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1000);
        QVERIFY(!fx.pPage->IsWorkerRunning());
    }

    void leavingThePageStopsAcquisition() {
        CTwoPointFixture fx;
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        QVERIFY(fx.Busy());
        fx.dlg.ShowPage(IDC_BTN_SERIAL);
        // Leaving the page only asks for the stop, so the flag is checked at once and the end of
        // the worker is waited for.
        QVERIFY(fx.dlg.Jobs().m_bStop);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1500);
        QVERIFY(!fx.pPage->IsWorkerRunning());
        QVERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
    }

    void idlePageLeavesOtherWorkersRunning() {
        CTwoPointFixture fx;
        CHoldLine hold(fx.dlg.Jobs()); // another page's job, not asked to stop
        fx.pPage->OnBnClickedStop();   // enabled again after a failed trim
        fx.dlg.ShowPage(IDC_BTN_SERIAL);
        // The stop flag is shared by the jobs of all pages. Setting it without a worker of its
        // own, this page would end another page's job.
        QVERIFY(!fx.dlg.Jobs().m_bStop);
        QVERIFY(fx.Busy());
    }

    // A stop asked for stands: "开始采集" and the trim buttons pressed before the worker has ended
    // neither withdraw it nor start a second worker; afterwards "开始采集" starts one poller.
    void stopStandsAgainstClicks() {
        CTwoPointFixture fx;
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        QTRY_VERIFY(fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_STOP));
        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        // Called directly, so the handler itself has to refuse the trim whatever state the button
        // is in.
        fx.pPage->OnBnClickedZeroDrift(CDlg_TwoPoint::MODE_ZERO_TRIM);
        QVERIFY(fx.dlg.Jobs().m_bStop);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1500);
        QVERIFY(!fx.pPage->IsWorkerRunning());
        QVERIFY(fx.Requests(kFcZeroDrift).empty());
        // The refused clicks stay silent: the user has already asked for the stop and needs no
        // message.
        QCOMPARE(fx.boxes.Count(), 0);

        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        QTest::qWait(1200);
        QVERIFY(fx.pPage->IsWorkerRunning());
        // One poller: at most one reading per cycle.
        const size_t nBefore = fx.Requests(kFcLiveAdc).size();
        QTest::qWait(1100);
        // The bound leaves room for a reading at either edge of the 1.1 s. A larger number would
        // mean that two workers poll the line side by side.
        QVERIFY(fx.Requests(kFcLiveAdc).size() - nBefore <= 3);
        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1500);
    }

    void otherWorkerBusyStartsNoWorkerAndDropsTheTrim() {
        CTwoPointFixture fx;
        {
            CHoldLine hold(fx.dlg.Jobs()); // another page's job
            for (int nId : {CDlg_TwoPoint::IDC_BTN_START, CDlg_TwoPoint::IDC_BTN_PVCLEAR,
                            CDlg_TwoPoint::IDC_BTN_ZEROTRIM, CDlg_TwoPoint::IDC_BTN_FULLTRIM})
                QVERIFY(!fx.pPage->IsItemEnabled(nId));
            // A trim without a running acquisition of this page is dropped without a message,
            // while "开始采集" below tells the user why it does nothing.
            fx.pPage->OnBnClickedZeroDrift(CDlg_TwoPoint::MODE_ZERO_TRIM);
            QVERIFY(!fx.pPage->IsWorkerRunning());
            QCOMPARE(fx.boxes.Count(), 0);
            fx.pPage->OnBnClickedStart();
            QCOMPARE(fx.boxes.Texts(), QStringList{"请先停止其他读写或采集操作后再使用本功能!"});
            QVERIFY(!fx.pPage->IsWorkerRunning());
        }
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        // Two readings show that the new worker has come round its cycle, where it would have
        // picked up a trim left over from before.
        QTRY_VERIFY_WITH_TIMEOUT(fx.Requests(kFcLiveAdc).size() >= 2, 2500);
        QVERIFY(fx.Requests(kFcZeroDrift).empty());
        fx.Click(CDlg_TwoPoint::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 1500);
    }

    // Nobody answers: the worker waits while the window keeps ticking, "开始采集" is disabled and
    // pressing it anyway sends nothing more; the worker ends after the three tries with its message.
    void windowRunsWhileInstrumentIsSilent_data() {
        QTest::addColumn<int>("nButton");
        QTest::addColumn<int>("nFc");
        QTest::addColumn<QString>("strFailure");
        // nFc is the first request each button causes. Acquisition begins with the pressure; PV
        // clear sends its trim at once, without a reading before it.
        QTest::newRow("acquisition") << int(CDlg_TwoPoint::IDC_BTN_START) << int(kFcLivePressure)
                                     << "压力和压力AD读取错误!";
        QTest::newRow("PV clear") << int(CDlg_TwoPoint::IDC_BTN_PVCLEAR) << int(kFcZeroDrift) << "微调失败!";
    }
    void windowRunsWhileInstrumentIsSilent() {
        QFETCH(int, nButton);
        QFETCH(int, nFc);
        QFETCH(QString, strFailure);
        CTwoPointFixture fx;
        fx.line.Bus().AddFault(1, {ESimFault::Silence});

        // Started before the click, so its longest gap also covers the start of the worker.
        CHeartbeat beat;
        fx.Click(nButton);
        QCOMPARE(fx.dlg.GetStatusText(0), QString("两点微调采集…"));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Requests(uint8_t(nFc)).empty(), 2000);
        QVERIFY(!fx.pPage->IsItemEnabled(CDlg_TwoPoint::IDC_BTN_START));
        // The handler is called directly because the disabled button would swallow a click.
        fx.pPage->OnBnClickedStart();
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Busy(), 10000);

        QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
        // The three tries of the one request and nothing else: neither the second request of a
        // reading nor anything from the extra press.
        QCOMPARE(fx.line.Bus().Requests().size(), size_t(3));
        QCOMPARE(fx.boxes.Texts(), QStringList{strFailure});
    }

    // The window closes while the worker polls and clicks keep arriving on "开始采集" and a trim
    // button: the close ends promptly, no click withdraws its stop, no trim is sent.
    void closingWithClicksNeverHangs() {
        CTwoPointFixture fx;
        fx.Click(CDlg_TwoPoint::IDC_BTN_START);
        // Waits for an ADC request, so the close meets a worker that is really polling.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Requests(kFcLiveAdc).empty(), 2000);
        QTimer clicks;
        // These run only while events are processed, so they arrive while the close waits for the
        // worker. Had one of them restarted the acquisition, that wait might not end.
        QObject::connect(&clicks, &QTimer::timeout, [&fx] {
            fx.pPage->OnBnClickedStart();
            fx.pPage->OnBnClickedZeroDrift(CDlg_TwoPoint::MODE_ZERO_TRIM);
        });
        clicks.start(1);
        QElapsedTimer closing;
        closing.start();
        // click() returns after the close has been handled, so the time measured includes the wait
        // for the worker.
        fx.dlg.Item<CBitmapButton>(IDC_BTN_CLOSE)->click();
        clicks.stop();
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        // Checked without waiting: the worker must have ended by the time the close returns, as it
        // uses the page and the window.
        QVERIFY(!fx.Busy());
        QVERIFY(!fx.pPage->IsWorkerRunning());
        QVERIFY(fx.Requests(kFcZeroDrift).empty());
    }
};

QTEST_MAIN(TestTwoPoint)
#include "tst_twopoint.moc"
