// Multi-instrument acquisition: how close one acquisition cycle over 32 simulated instruments
// (host wait 0) comes to the sum of the reply pauses the engine computes for its 64 exchanges,
// and how long one save event takes for 32 data files.
//
// Prints the figures; targets: cycle / pauses <= 1.05, save event < 5 ms.

#include "model/acquirefile.h"
#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "pages/dlg_watchmulti.h"
#include "ui/messagerecorder.h"
#include "tests/support/simline.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStations = 32;
// Two exchanges per station make 64 a cycle; BenchCycle uses this number as the stride that cuts
// the flat log into cycles.
constexpr int kExchangesPerCycle = 2 * kStations;
constexpr int kCycles = 3;

// Every try the engine sends, with its time and the pause computed for it.
struct CTryLog {
    // The sink appends while BenchCycle polls the size, so both take this lock.
    std::mutex mutex;
    // Grows in step with pauses: entry i of both lists belongs to the same try, so one index range
    // selects both.
    std::vector<Clock::time_point> times;
    std::vector<int> pauses;
    int nResends = 0;
};

void BenchCycle() {
    CMessageRecorder boxes;
    std::vector<int> stations(kStations);
    std::iota(stations.begin(), stations.end(), 1);
    CSimLine line(stations);
    theAppData.SetChanPinName(SimModelName(ESimModel::Transmitter));
    theAppData.ClearStationCache();
    for (int n : stations)
        theAppData.SetStationOnline(n);

    CTryLog log;
    SetDebugInfoSink([&log](ETraceKind eKind, std::string_view strText) {
        // The send line follows the computation of the try's pause.
        if (eKind != ETraceKind::SentFrame || strText.rfind("●", 0) != 0)
            return;
        std::lock_guard lock(log.mutex);
        log.times.push_back(Clock::now());
        log.pauses.push_back(theSCom.GetReplyWaitMs());
        // A try with the mark but without the plain send prefix is a resend. It still takes an
        // entry in both lists, so the slices below are whole cycles when this count is 0.
        if (strText.rfind("●发:", 0) != 0)
            ++log.nResends;
    });
    {
        // The inner scope destroys the dialog before the sink is removed and the log is read.
        CQuorvelDlg dlg;
        dlg.ShowPage(IDC_BTN_WATCHMULTI);
        auto* pPage = dlg.GetPage<CDlg_WatchMulti>(IDC_BTN_WATCHMULTI);
        pPage->OnStartAcquire();
        // 64 * 4 + 1 = 257 tries: cycle 0 is skipped, cycles 1 to 3 are measured, and cycle 3 ends
        // where the try after it starts, at index 256.
        const std::size_t nWanted = static_cast<std::size_t>(kExchangesPerCycle * (kCycles + 1) + 1);
        for (;;) {
            QCoreApplication::processEvents();
            QThread::msleep(20);
            // Taken after the sleep, so the sink is never kept waiting for those 20 ms. A recorded
            // message also ends the wait, because the wanted tries may then not come.
            std::lock_guard lock(log.mutex);
            if (log.times.size() >= nWanted || boxes.Count() > 0)
                break;
        }
        pPage->OnStopAcquire();
        // The job needs events handled until it is idle; only then may the dialog go out of scope.
        while (dlg.Jobs().m_bBusy)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The sink refers to the local log, so it has to be removed before this function returns.
    SetDebugInfoSink(nullptr);
    if (boxes.Count() > 0) {
        std::printf("acquisition failed: %s\n", boxes.LastText().toUtf8().constData());
        return;
    }
    std::printf("32 instruments, host wait 0, %d resends\n", log.nResends);
    // The first cycle begins after the pacing sleep; cycles 2.. run back to back.
    for (int nCycle = 1; nCycle <= kCycles; ++nCycle) {
        const std::size_t nFirst = static_cast<std::size_t>(nCycle * kExchangesPerCycle);
        const std::size_t nNext = nFirst + kExchangesPerCycle;
        // Measured from the first try of one cycle to the first try of the next, so the last reply
        // of the cycle is included. Cycle 1 runs from index 64 to 128.
        const double dCycleMs = std::chrono::duration<double, std::milli>(log.times[nNext] - log.times[nFirst]).count();
        // The end is exclusive: the pause of try nNext belongs to the following cycle.
        const int nPauseMs = std::accumulate(log.pauses.begin() + static_cast<long>(nFirst),
                                             log.pauses.begin() + static_cast<long>(nNext), 0);
        std::printf("cycle %d: %.1f ms, pauses of its 64 exchanges %d ms, ratio %.4f\n", nCycle, dCycleMs, nPauseMs,
                    dCycleMs / nPauseMs);
    }
}

void BenchSaveEvent() {
    // Declared before files, so it is destroyed after it and the directory is removed last.
    QTemporaryDir folder;
    theAppData.SetChanPinName("压力开关");
    std::vector<CmyProductorPara> para(kStations + 1);
    // One element more than there are stations, which makes the station numbers 1 to 32 valid
    // indexes.
    std::vector<SLiveReading> readings(kStations + 1, SLiveReading{12.345f, 25.5f, 101.3f, 12.0f});
    std::vector<int> stations(kStations);
    std::iota(stations.begin(), stations.end(), 1);
    CAcquireFile files;
    const auto tOpen = Clock::now();
    if (files.OpenDataFiles(folder.path().toStdString(), "bench", true, stations, para) != CAcquireFile::ACQ_OK) {
        std::printf("open failed: %s\n", files.ErrorText().c_str());
        return;
    }
    const double dOpenMs = std::chrono::duration<double, std::milli>(Clock::now() - tOpen).count();
    constexpr int kEvents = 500;
    std::vector<double> times;
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    // Converted once before the loop, so the timed part holds nothing but WriteDataRows.
    localtime_r(&now, &tmNow);
    for (int i = 0; i < kEvents; ++i) {
        const auto t0 = Clock::now();
        files.WriteDataRows(readings, tmNow);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    const double dMeanMs = std::accumulate(times.begin(), times.end(), 0.0) / kEvents;
    const auto nSlow = std::count_if(times.begin(), times.end(), [](double dMs) { return dMs >= 5.0; });
    // The percentiles are read by position and need sorted times: of 500 events, index 250 gives
    // the median and index 495 the 99 % figure, with four events above it.
    std::sort(times.begin(), times.end());
    std::printf("32 files: opening with headers %.2f ms; save event mean %.3f ms, median %.3f ms, 99%% %.3f ms, "
                "max %.3f ms, %ld of %d events at 5 ms or more\n",
                dOpenMs, dMeanMs, times[kEvents / 2], times[kEvents * 99 / 100], times.back(), static_cast<long>(nSlow),
                kEvents);
}

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when QApplication is constructed, so the default has to be
    // set before; a value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSaveEvent();
    if (argc < 2 || std::string_view(argv[1]) != "--files-only")
        BenchCycle();
    return 0;
}
