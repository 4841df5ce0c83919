// Process monitor figures: the time of one full redraw (four small panes and four meters), and
// while one simulated instrument is monitored the CPU use of the tool, the cycle period (from the
// arrival times of the current reads at the instrument) and the resident memory.
//
//     bench_gui_watch                 # a short run (30 s of monitoring)
//     bench_gui_watch --seconds 600   # the 10-minute run
//     bench_gui_watch --shots DIR     # also saves the window in the all and single modes

#include "bench/processusage.h"
#include "ui/meter.h"
#include "pages/dlg_watch.h"
#include "ui/messagerecorder.h"
#include "tests/gui/guitestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr uint8_t kFcCurrent = 0x43;
constexpr int kRedraws = 300;

double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop for nMs milliseconds.
void RunFor(int nMs) {
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The arrival times of the instrument's current reads.
class CCycleClock {
public:
    void Note(const std::vector<uint8_t>& request) {
        if (request.size() > 1 && request[1] == kFcCurrent) {
            std::lock_guard lock(m_mutex);
            m_times.push_back(std::chrono::steady_clock::now());
        }
    }
    std::vector<double> PeriodsMs() {
        std::lock_guard lock(m_mutex);
        std::vector<double> periods;
        for (size_t i = 1; i < m_times.size(); ++i)
            periods.push_back(std::chrono::duration<double, std::milli>(m_times[i] - m_times[i - 1]).count());
        return periods;
    }

private:
    std::mutex m_mutex;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

double MeasureRedrawMs(CDlg_Watch& page) {
    QRegion region; // the panes and meters shown (hidden ones are skipped)
    for (int q = 0; q <= 4; ++q)
        if (page.CurvePane(q)->isVisible())
            region += page.CurvePane(q)->geometry();
    for (int q = 1; q <= 4; ++q)
        region += page.Meter(q)->geometry();
    std::vector<double> times;
    for (int n = 0; n < kRedraws; ++n) {
        QElapsedTimer clock;
        clock.start();
        page.DrawCurves();
        page.repaint(region); // one paint pass and one flush, as after the redraw timer

        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return Median(times);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int nSeconds = 30;
    QString strShots; // folder for pictures of the page while it monitors
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            nSeconds = std::max(2, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--shots") == 0)
            strShots = QString::fromLocal8Bit(argv[i + 1]);
    }
    QApplication app(argc, argv);

    CGuiTestBench bench({1});
    CCycleClock cycles;
    theSCom.SetPortOpener([&](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
        auto pPort = std::make_shared<CMemoryPort>([&](const std::vector<uint8_t>& request) {
            cycles.Note(request);
            return bench.m_bus.HandleRequest(request);
        });
        return std::make_unique<CSharedMemoryPort>(pPort);
    });
    theSCom.SetStationAddress(1);
    // The ranges as the parameter page would have read them from the instrument.
    theAppData.m_fRangeLow = bench.m_bus.Param(1, READ_SLL);
    theAppData.m_fRangeHigh = bench.m_bus.Param(1, READ_SLH);
    theAppData.m_fStaticLow = bench.m_bus.Param(1, READ_SPL);
    theAppData.m_fStaticHigh = bench.m_bus.Param(1, READ_SPH);
    CMessageRecorder boxes;
    CQuorvelDlg& dlg = bench.MainDlg();
    dlg.ShowPage(IDC_BTN_WATCH);
    auto* pPage = dlg.GetPage<CDlg_Watch>(IDC_BTN_WATCH);
    if (pPage == nullptr) {
        std::fprintf(stderr, "no monitoring page in this build\n");
        return 1;
    }
    pPage->Item<QCheckBox>(CDlg_Watch::IDC_CHECK_ALL)->setChecked(true);
    pPage->OnCheckAllMonitor();

    // Redraw with full rings (100 new readings, the rest older), as while monitoring.
    const int nEpoch = pPage->Epoch();
    for (int i = 0; i < 250; ++i)
        pPage->StoreCycle(nEpoch, 12 + 6 * std::sin(i / 9.0), 50 + 40 * std::sin(i / 13.0), 5 + std::sin(i / 5.0),
                          25 + 10 * std::sin(i / 20.0));
    pPage->m_bRunning = true;
    std::printf("redraw_ms_median=%.3f\n", MeasureRedrawMs(*pPage));
    pPage->Item<QCheckBox>(CDlg_Watch::IDC_CHECK_ALL)->setChecked(false);
    pPage->OnCheckAllMonitor();
    std::printf("redraw_single_ms_median=%.3f\n", MeasureRedrawMs(*pPage));
    pPage->m_bRunning = false;

    // Monitoring one instrument in the all-curves mode, with the banner timer running, from empty rings.
    pPage->RefreshPage();
    pPage->Item<QCheckBox>(CDlg_Watch::IDC_CHECK_ALL)->setChecked(true);
    pPage->OnStartMonitor();
    QTimer trim; // the simulator's own request record is not the tool's memory
    QObject::connect(&trim, &QTimer::timeout, [&] { bench.m_bus.ClearRequests(); });
    trim.start(5000);
    RunFor(5000); // warm-up: caches, first cycles
    const long nRssStart = ResidentKb();
    const double dCpuStart = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(nSeconds * 1000);
    const double dCpuPercent = 100.0 * (CpuSeconds() - dCpuStart) / (wall.nsecsElapsed() / 1e9);
    const long nRssEnd = ResidentKb();
    if (!strShots.isEmpty()) {
        dlg.grab().save(strShots + QStringLiteral("/watch_all.png"));
        pPage->Item<QCheckBox>(CDlg_Watch::IDC_CHECK_ALL)->setChecked(false);
        pPage->OnCheckAllMonitor();
        RunFor(1200);
        dlg.grab().save(strShots + QStringLiteral("/watch_single.png"));
    }
    pPage->OnStopMonitor();
    while (dlg.Jobs().m_bBusy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const std::vector<double> periods = cycles.PeriodsMs();
    std::printf("monitor_seconds=%d\n", nSeconds + 5);
    std::printf("cpu_percent=%.2f\n", dCpuPercent);
    std::printf("cycles=%zu\n", periods.size() + 1);
    std::printf("cycle_ms_median=%.2f\n", Median(periods));
    if (!periods.empty())
        std::printf("cycle_ms_min=%.2f\ncycle_ms_max=%.2f\n", *std::min_element(periods.begin(), periods.end()),
                    *std::max_element(periods.begin(), periods.end()));
    std::printf("rss_kb_start=%ld\nrss_kb_end=%ld\n", nRssStart, nRssEnd);
    std::printf("messages=%d\n", boxes.Count());
    return 0;
}
