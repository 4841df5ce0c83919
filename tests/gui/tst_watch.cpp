// Process monitoring page: the rings and their wrap, the sweep of the trend curves and their axis
// labels on computed points, the monitor job against the simulated instrument (unit code, failed
// reads, a station change under a running monitor, a silent instrument) and the start while another
// operation holds the line.

#include "model/myproductorpara.h"
#include "ui/meter.h"
#include "pages/dlg_watch.h"
#include "pages/trendcurve.h"
#include "tests/support/heartbeat.h"
#include "tests/support/holdline.h"
#include "tests/support/pagefixture.h"

#include <QCheckBox>
#include <QtTest>

namespace {
constexpr uint8_t kFcLiveValues = 0x41;
constexpr uint8_t kFcCurrent = 0x43;
constexpr int kStation = 3;

struct CWatchFixture : CPageFixture<CDlg_Watch> {
    explicit CWatchFixture(const std::vector<int>& stations = {kStation}) : CPageFixture(IDC_BTN_WATCH, stations) {}
    void Click(int nId) { QTest::mouseClick(Button(nId), Qt::LeftButton); }
    bool Enabled(int nId) const { return pPage->IsItemEnabled(nId); }
    int CountRequests(uint8_t byFc) { return static_cast<int>(Requests(byFc).size()); }
    // Waits until the instrument has received nCount requests with function code byFc.
    bool WaitForRequests(uint8_t byFc, int nCount, int nTimeoutMs = 3000) {
        QElapsedTimer clock;
        clock.start();
        while (CountRequests(byFc) < nCount && clock.elapsed() < nTimeoutMs)
            QTest::qWait(2);
        return CountRequests(byFc) >= nCount;
    }
    bool RingsEmpty() const {
        for (int q = 1; q <= 4; ++q)
            for (int i = 0; i < CDlg_Watch::kSlots; ++i)
                if (pPage->Data(q, i) != 0.0f)
                    return false;
        return true;
    }
};

std::vector<float> Ramp(float fFrom, float fStep) {
    std::vector<float> values(CTrendCurve::kSlots);
    for (int i = 0; i < CTrendCurve::kSlots; ++i)
        values[i] = fFrom + fStep * i;
    return values;
}
} // namespace

class TestWatch : public QObject {
    Q_OBJECT
private slots:
    void ringWrapsAfter150Readings() {
        CWatchFixture fx;
        CDlg_Watch& page = *fx.pPage;
        const int nEpoch = page.Epoch();
        int nHighest = 0;
        for (int i = 0; i < CDlg_Watch::kSlots; ++i) {
            QCOMPARE(page.Count(), i);
            page.StoreCycle(nEpoch, 4.0f + i, 100.0f + i, 200.0f + i, 20.0f + i);
            nHighest = std::max(nHighest, page.Count());
        }
        QCOMPARE(nHighest, 149);
        QCOMPARE(page.Count(), 0);
        page.StoreCycle(nEpoch, 9.5f, 555.0f, 666.0f, 1200.0f); // the 151st
        QCOMPARE(page.Count(), 1);
        QCOMPARE(page.Data(WATCH_PRESSURE, 0), 555.0f);
        QCOMPARE(page.Data(WATCH_CURRENT, 0), 9.5f);
        QCOMPARE(page.Data(WATCH_STATIC, 0), 666.0f);
        QCOMPARE(page.Data(WATCH_TEMPERATURE, 0), 1200.0f);
        QCOMPARE(page.Data(WATCH_PRESSURE, 1), 101.0f);
        // A temperature of 1200 reaches the meter unchanged, only the banner shows 0 for it.
        page.m_bRunning = true;
        page.DrawCurves();
        page.m_bRunning = false;
        QCOMPARE(page.Meter(WATCH_TEMPERATURE)->Value(), 1200.0);
        QCOMPARE(page.Meter(WATCH_TEMPERATURE)->ValueText(), QStringLiteral("1200.00"));
    }

    void sweepParts_data() {
        QTest::addColumn<int>("nCount");
        QTest::addColumn<int>("nBrightSlots");
        QTest::addColumn<int>("nDimFirst");
        QTest::newRow("just wrapped") << 0 << 0 << 10;
        QTest::newRow("count 100") << 100 << 100 << 110;
        QTest::newRow("count 145") << 145 << 145 << -1;
    }
    void sweepParts() {
        QFETCH(int, nCount);
        QFETCH(int, nBrightSlots);
        QFETCH(int, nDimFirst);
        const CTrendCurve curve(590, 480, 12, 100.0f, 0.0f, 50.0f);
        const std::vector<float> values = Ramp(5.0f, 0.5f);
        const CCurveSweep sweep = curve.Sweep(values.data(), nCount);

        // Bright: the pen starts at the left margin, then slot by slot up to the newest reading.
        QCOMPARE(int(sweep.bright.size()), nBrightSlots + 1);
        QCOMPARE(sweep.bright[0], (CCurvePoint{40, curve.Point(0, values[0]).nY}));
        for (int i = 0; i < nBrightSlots; ++i)
            QCOMPARE(sweep.bright[i + 1], curve.Point(i, values[i]));
        // Gap of 10 slots, then dim to the last slot.
        QCOMPARE(sweep.nDimFirstSlot, nDimFirst);
        const int nDimSlots = nDimFirst < 0 ? 0 : CTrendCurve::kSlots - nDimFirst;
        QCOMPARE(int(sweep.dim.size()), nDimSlots);
        for (int k = 0; k < nDimSlots; ++k)
            QCOMPARE(sweep.dim[k], curve.Point(nDimFirst + k, values[nDimFirst + k]));
    }

    void scaleFitsGridLines() {
        const CTrendCurve curve(590, 480, 12, 100.0f, 0.0f, 50.0f);
        QCOMPARE(curve.XScale(), 550.0f / 150.0f);
        QCOMPARE(curve.Point(150, 0.0f).nX, 590);
        QCOMPARE(curve.Point(7, 50.0f).nY, 240); // half the height
        QVERIFY(qAbs(curve.Point(0, 100.0f).nY - curve.GridY(1)) <= 1);
        QVERIFY(qAbs(curve.Point(0, 0.0f).nY - curve.GridY(11)) <= 1);
        QVERIFY(curve.Point(0, 130.0f).nY < curve.GridY(1)); // outside the range: outside the lines
        QCOMPARE(curve.GridX(0), 40);
        QCOMPARE(curve.GridX(9), 40 + 495);
    }

    void emptyRangeDrawsFlat() {
        // Upper = lower (a static pressure range never read): no division by zero, a flat line in the middle.
        const CTrendCurve curve(290, 240, 12, 50.0f, 50.0f, 50.0f);
        QCOMPARE(curve.YScale(), 0.0f);
        const std::vector<float> values = Ramp(-100.0f, 3.0f);
        for (const CCurvePoint& pt : curve.Sweep(values.data(), 150).bright)
            QCOMPARE(pt.nY, 120);
        const auto labels = CTrendCurve::Labels(WATCH_STATIC, 12, 50.0f, 50.0f);
        QVERIFY(std::all_of(labels.begin(), labels.end(), [](const std::string& s) { return s == "50.0"; }));
    }

    void meterWithoutRangeScalesItself_data() {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("dMin");
        QTest::addColumn<double>("dMax");
        QTest::newRow("static pressure 3.56") << QList<double>{3.56} << 0.0 << 5.0;
        QTest::newRow("grows, never shrinks") << QList<double>{3.56, 12.0, 1.0} << 0.0 << 20.0;
        QTest::newRow("negative") << QList<double>{-0.3} << -0.5 << 0.0;
        QTest::newRow("both sides") << QList<double>{150.0, -7.0} << -10.0 << 200.0;
        QTest::newRow("zero") << QList<double>{0.0} << 0.0 << 1.0;
        QTest::newRow("no value yet: a scale, not zeros") << QList<double>{} << 0.0 << 1.0;
    }
    void meterWithoutRangeScalesItself() {
        QFETCH(QList<double>, values);
        QFETCH(double, dMin);
        QFETCH(double, dMax);
        CMeter meter;
        meter.SetRange(0, 0); // a static pressure range never read
        for (double dValue : values)
            meter.SetValue(dValue);
        QCOMPARE(meter.Min(), dMin);
        QCOMPARE(meter.Max(), dMax);
        QVERIFY(meter.NeedleFraction() >= 0.0 && meter.NeedleFraction() <= 1.0);
        meter.SetRange(-1, 1); // a range read later is kept as given
        meter.SetValue(3);
        QCOMPARE(meter.Max(), 1.0);
    }

    void axisLabels_data() {
        QTest::addColumn<int>("nQuantity");
        QTest::addColumn<float>("fLow");
        QTest::addColumn<float>("fHigh");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pressure 0..100") << int(WATCH_PRESSURE) << 0.0f << 100.0f
                                         << QStringList{"100.0", "90.0", "80.0", "70.0", "60.0", "50.0",
                                                        "40.0",  "30.0", "20.0", "10.0", "0.0"};
        QTest::newRow("static -0.5..0.5")
            << int(WATCH_STATIC) << -0.5f << 0.5f
            << QStringList{"0.5", "0.4", "0.3", "0.2", "0.1", "0.0", "-0.1", "-0.2", "-0.3", "-0.4", "-0.5"};
        QTest::newRow("current") << int(WATCH_CURRENT) << 0.0f << 0.0f << QStringList{"20", "16", "12", "8", "4", "0"};
        QTest::newRow("temperature") << int(WATCH_TEMPERATURE) << 0.0f << 0.0f
                                     << QStringList{"360", "320", "280", "240", "200", "160",
                                                    "120", "80",  "40",  "0",   "-40"};
    }
    void axisLabels() {
        QFETCH(int, nQuantity);
        QFETCH(float, fLow);
        QFETCH(float, fHigh);
        QFETCH(QStringList, expected);
        QStringList labels;
        for (const std::string& label : CTrendCurve::Labels(nQuantity, CTrendCurve::Divisions(nQuantity), fLow, fHigh))
            labels << QString::fromStdString(label);
        QCOMPARE(labels, expected);
    }

    void unitCodeIsLimited_data() {
        QTest::addColumn<float>("fDeviceCode");
        QTest::addColumn<int>("nStored");
        QTest::newRow("35 -> 28") << 35.0f << 28;
        QTest::newRow("negative -> 0") << -3.0f << 0;
        QTest::newRow("7.9 -> 7") << 7.9f << 7;
    }
    void unitCodeIsLimited() {
        QFETCH(float, fDeviceCode);
        QFETCH(int, nStored);
        CWatchFixture fx;
        fx.line.Bus().SetParam(kStation, READ_DOUT_KPA, fDeviceCode);
        theAppData.m_nPressUnit = 99;
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_COMPARE_WITH_TIMEOUT(theAppData.m_nPressUnit, nStored, 2000);
        fx.Click(CDlg_Watch::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 3000);
        QCOMPARE(fx.boxes.Count(), 0);
    }

    // A static pressure range never read: the meter scales itself, and the static pressure pane of
    // "全部监控" labels its axis on the meter's scale, before the first value and after.
    void staticPaneFollowsTheMetersScale() {
        CWatchFixture fx;
        theAppData.m_fStaticLow = theAppData.m_fStaticHigh = 0;
        fx.pPage->RefreshPage();
        fx.pPage->SetCheck(CDlg_Watch::IDC_CHECK_ALL, true);
        fx.pPage->OnCheckAllMonitor();
        fx.pPage->DrawCurves();
        std::vector<std::string> labels = fx.pPage->AxisLabels(WATCH_STATIC);
        QCOMPARE(labels.front(), std::string("1.0"));
        QCOMPARE(labels.back(), std::string("0.0"));
        fx.pPage->Meter(WATCH_STATIC)->SetValue(3.56);
        fx.pPage->DrawCurves();
        labels = fx.pPage->AxisLabels(WATCH_STATIC);
        QCOMPARE(labels.front(), std::string("5.0"));
        QCOMPARE(labels.back(), std::string("0.0"));
        QCOMPARE(fx.pPage->m_fMax[WATCH_STATIC], 5.0f);
    }

    // The banner's values are live while the monitor runs; after it they are shown greyed.
    void bannerValuesAreLiveOnlyWhileTheMonitorRuns() {
        CWatchFixture fx;
        QVERIFY(!fx.dlg.BannerLive());
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.dlg.BannerLive(), 3000);
        fx.Click(CDlg_Watch::IDC_BTN_STOP);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.BannerLive(), 3000);
    }

    void stationChangeStopsAndClears() {
        CWatchFixture fx({kStation, 5});
        fx.line.Bus().SetParam(kStation, READ_CDLY, 40); // a cycle takes a while
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(fx.pPage->Count() >= 1, 3000);
        // Change the station while the next cycle is on the line.
        QVERIFY(fx.WaitForRequests(kFcCurrent, 2));
        theSCom.SetStationAddress(5);
        fx.pPage->RefreshPage();

        QVERIFY(!fx.pPage->m_bRunning);
        QVERIFY(!fx.Enabled(CDlg_Watch::IDC_BTN_STOP));
        QCOMPARE(fx.pPage->GetItemText(CDlg_Watch::IDC_STATIC_STATION), QStringLiteral("当前工位号:5"));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 3000);
        QVERIFY(fx.Enabled(CDlg_Watch::IDC_BTN_START));
        // The cycle that was running belongs to the old station: the stop ends it after the
        // exchange on the line, and it does not reach the cleared rings.
        QCOMPARE(fx.CountRequests(kFcLiveValues), 1);
        QCOMPARE(fx.pPage->Count(), 0);
        QVERIFY(fx.RingsEmpty());
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QCOMPARE(fx.boxes.Count(), 0);
    }

    void failedCurrentReadEndsAfterItsCycle() {
        CWatchFixture fx;
        fx.line.Bus().Modify(kStation, [](CSimInstrument& instrument) { instrument.HoldPressure(42.5f); });
        fx.line.Bus().AddException(kStation, kFcCurrent, 4);
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 3000);

        QCOMPARE(fx.boxes.Texts(), QStringList{QStringLiteral("读取电流和静压参数错误!")});
        // The cycle went on to the pressure read and stored its slot; then the worker ended.
        const auto requests = fx.line.Bus().Requests();
        QCOMPARE(requests.back()[1], kFcLiveValues);
        QCOMPARE(fx.CountRequests(kFcLiveValues), 1);
        QCOMPARE(fx.pPage->Count(), 1);
        QCOMPARE(fx.pPage->Data(WATCH_PRESSURE, 0), 42.5f);
        QVERIFY(fx.dlg.BannerTexts()[0].startsWith(QStringLiteral("42.5000")));
        QCOMPARE(fx.dlg.GetStatusText(2), QStringLiteral("从机地址:3"));
        QVERIFY(!fx.pPage->m_bRunning);
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QTRY_VERIFY(fx.Enabled(CDlg_Watch::IDC_BTN_START));
        QVERIFY(!fx.Enabled(CDlg_Watch::IDC_BTN_STOP));
    }

    void startWhileLineIsHeldIsRefusedSilently() {
        CWatchFixture fx;
        CHoldLine hold(fx.dlg.Jobs());
        QVERIFY(hold.Held());
        // The start button waits for the line.
        QVERIFY(!fx.Enabled(CDlg_Watch::IDC_BTN_START));
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QVERIFY(!fx.Enabled(CDlg_Watch::IDC_BTN_STOP));
        // The handler itself starts nothing, yet switches the page and keeps drawing empty grids.
        fx.pPage->OnStartMonitor();
        QTest::qWait(150);
        QCOMPARE(fx.boxes.Count(), 0);
        QVERIFY(fx.line.Bus().Requests().empty());
        QVERIFY(!fx.pPage->m_bRunning);
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QVERIFY(fx.Enabled(CDlg_Watch::IDC_BTN_STOP));
        QVERIFY(fx.pPage->IsTimerRunning(CDlg_Watch::TIMER_REDRAW));
        hold.Release();
        QVERIFY(fx.line.Bus().Requests().empty());
    }

    // A silent instrument: the window keeps running through the reply waits, the unit read fails
    // with its message, and the job ends with no flag left set.
    void silentInstrumentKeepsTheWindowRunning() {
        CWatchFixture fx;
        fx.line.Bus().AddFault(kStation, CSimFault{ESimFault::Silence});
        CHeartbeat beat;
        fx.Click(CDlg_Watch::IDC_BTN_START);
        QVERIFY(fx.dlg.Jobs().m_bMonitoring);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.dlg.Jobs().m_bBusy, 10000);
        QVERIFY2(beat.LongestGapMs() < 500, qPrintable(QString::number(beat.LongestGapMs())));
        QCOMPARE(fx.boxes.Count(), 1);
        QVERIFY(fx.boxes.LastText().startsWith(QStringLiteral("读取压力输出单位参数异常！")));
        QVERIFY(!fx.dlg.Jobs().m_bMonitoring);
        QVERIFY(!fx.pPage->m_bRunning);
        // The page keeps its running look until "停止监控".
        QVERIFY(fx.Enabled(CDlg_Watch::IDC_BTN_STOP));
        QVERIFY(!fx.Enabled(CDlg_Watch::IDC_BTN_START));
        fx.Click(CDlg_Watch::IDC_BTN_STOP);
        QVERIFY(fx.Enabled(CDlg_Watch::IDC_BTN_START));
    }
};

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
