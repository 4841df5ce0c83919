// Soak: the multi-instrument acquisition page over 8 simulated instruments whose replies fail at
// random (1 % silence, 1 % exception replies, 1 % split replies), with data files on, for a long
// run (10 minutes unless --minutes N, fractions allowed).
//
// Prints the cycles, the faults injected and those the tool saw (trace lines), the save events,
// the rows of every file against the rows due, resident memory after the warm-up and at the end,
// and a verdict. Exit status 1 when a row due is missing or memory grew beyond the tolerance.
//
// Rows due: the save period (1000 ms) is shorter than the shortest possible cycle (16 exchanges
// with a 100 ms reply wait each), so every cycle ends in one save event, and every save event
// writes one row to every file, also for a station whose reading failed (it keeps its last
// values). A failed reading ends the acquisition after its cycle, as the user would see it; the
// soak then starts again, appending to the same files.

#include "model/myproductorpara.h"
#include "app/quorveldlg.h"
#include "bench/processusage.h"
#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "pages/dlg_watchmulti.h"
#include "ui/messagerecorder.h"
#include "tests/support/simline.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStations = 8;
constexpr double kFaultProbability = 0.01;
// Longer than the 100 ms reply wait and shorter than the 250 ms poll pause: the tool reads the
// first half alone and has to wait for the rest.
constexpr int kSplitPauseMs = 150;
constexpr uint32_t kSeed = 20260315;
constexpr int kSavePeriodMs = 1000;
constexpr long kRssToleranceKb = 2048;
const char* const kFileName = "soak";
const char* const kReadFailures[] = {"读取电流和百分比参数错误!", "读取压力和温度参数错误!"};

// What the tool's trace shows: cycles (the first request of a cycle goes to the first station),
// resends, and the faults it met.
class CTraceCounter {
public:
    explicit CTraceCounter(int nFirstStation) {
        char szPrefix[32];
        std::snprintf(szPrefix, sizeof szPrefix, "●发:%02X 43", nFirstStation);
        m_strCycleStart = szPrefix;
    }

    void OnLine(ETraceKind eKind, std::string_view strText) {
        if (eKind == ETraceKind::SentFrame && strText.rfind(m_strCycleStart, 0) == 0)
            OnCycleStart();
        else if (eKind == ETraceKind::SentFrame && strText.rfind("●重发", 0) == 0)
            ++m_nResends;
        else if (strText == "超时,重试" || strText == "超时没有收到数据")
            ++m_nSilences;
        else if (strText.rfind("RE1:", 0) == 0 || strText.rfind("RE2:", 0) == 0)
            ++m_nExceptions;
        else if (strText == "Continue4")
            ++m_nSplits; // part of a reply came, the rest later
    }
    // A new acquisition run: its first cycle has no predecessor.
    void NewRun() {
        std::lock_guard lock(m_mutex);
        m_bHaveLast = false;
    }
    double ShortestCycleMs() const {
        std::lock_guard lock(m_mutex);
        return m_dShortestMs;
    }

    std::atomic<long> m_nCycles{0}, m_nResends{0}, m_nSilences{0}, m_nExceptions{0}, m_nSplits{0};

private:
    void OnCycleStart() {
        ++m_nCycles;
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (m_bHaveLast) {
            const double dMs = std::chrono::duration<double, std::milli>(now - m_tLastStart).count();
            m_dShortestMs = m_dShortestMs > 0 ? std::min(m_dShortestMs, dMs) : dMs;
        }
        m_tLastStart = now;
        m_bHaveLast = true;
    }

    std::string m_strCycleStart;
    mutable std::mutex m_mutex;
    Clock::time_point m_tLastStart;
    bool m_bHaveLast = false;
    double m_dShortestMs = 0; // 0 until two cycles of one run were seen
};

// The record numbers of a data file's rows, in file order.
std::vector<long> RecordNumbers(const QString& strPath) {
    std::vector<long> numbers;
    std::ifstream file(strPath.toStdString(), std::ios::binary);
    for (std::string strLine; std::getline(file, strLine);)
        if (!strLine.empty() && strLine[0] >= '0' && strLine[0] <= '9' && strLine.find(" ,") != std::string::npos)
            numbers.push_back(std::strtol(strLine.c_str(), nullptr, 10));
    return numbers;
}

struct CSoakResult {
    long nCycles = 0;
    int nRestarts = 0;
    long nRssStartKb = 0;
    long nRssEndKb = 0;
    double dShortestCycleMs = 0;
    QStringList otherBoxes;
    int nFailedReads = 0;
};

// Runs the page for dMinutes; restarts it after a failed reading.
CSoakResult RunAcquisition(double dMinutes, const QString& strFolder, CSimLine& line, CTraceCounter& trace) {
    CSoakResult result;
    CMessageRecorder boxes;
    CQuorvelDlg dlg;
    dlg.ShowPage(IDC_BTN_WATCHMULTI);
    auto* pPage = dlg.GetPage<CDlg_WatchMulti>(IDC_BTN_WATCHMULTI);
    pPage->SetCheck(CDlg_WatchMulti::IDC_CHECK_SAVE, true);
    pPage->OnCheckSaveData();
    pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FOLDER, strFolder);
    pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_FILENAME, QString::fromUtf8(kFileName));
    pPage->SetItemText(CDlg_WatchMulti::IDC_EDIT_SAVEPERIOD, QString::number(kSavePeriodMs));
    pPage->SetCheck(CDlg_WatchMulti::IDC_CHECK_NEWFILE, true);

    const auto tStart = Clock::now();
    const auto duration = std::chrono::duration<double, std::ratio<60>>(dMinutes);
    const auto tEnd = tStart + std::chrono::duration_cast<Clock::duration>(duration);
    const auto tWarm = tStart + std::chrono::duration_cast<Clock::duration>(
                                    std::min<std::chrono::duration<double>>(std::chrono::seconds(60), duration / 10));
    pPage->OnStartAcquire();
    bool bWarm = false;
    while (Clock::now() < tEnd) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
        line.Bus().ClearRequests(); // the simulator's own record is no part of what is measured
        if (!bWarm && Clock::now() >= tWarm) {
            result.nRssStartKb = ResidentKb();
            bWarm = true;
        }
        if (dlg.Jobs().m_bBusy)
            continue;
        // The job ended after a failed reading: the user stops and starts again.
        pPage->OnStopAcquire();
        trace.NewRun();
        ++result.nRestarts;
        pPage->OnStartAcquire();
        if (!dlg.Jobs().m_bBusy) {
            result.otherBoxes << QStringLiteral("(the acquisition did not start again)");
            break;
        }
    }
    pPage->OnStopAcquire();
    while (dlg.Jobs().m_bBusy)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    result.nRssEndKb = ResidentKb();
    if (!bWarm)
        result.nRssStartKb = result.nRssEndKb;
    result.nCycles = trace.m_nCycles;
    result.dShortestCycleMs = trace.ShortestCycleMs();
    for (const QString& strText : boxes.Texts()) {
        if (std::find(std::begin(kReadFailures), std::end(kReadFailures), strText.toStdString()) !=
            std::end(kReadFailures))
            ++result.nFailedReads;
        else
            result.otherBoxes << strText;
    }
    return result;
}

std::optional<double> ParseMinutes(int argc, char** argv) {
    if (argc == 1)
        return 10.0;
    if (argc != 3 || std::string_view(argv[1]) != "--minutes")
        return std::nullopt;
    char* pEnd = nullptr;
    const double dMinutes = std::strtod(argv[2], &pEnd);
    if (*pEnd != '\0' || !(dMinutes > 0 && dMinutes <= 24 * 60))
        return std::nullopt;
    return dMinutes;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<double> minutes = ParseMinutes(argc, argv);
    if (!minutes) {
        std::fputs("usage: bench_gui_soak [--minutes N]   (default 10; fractions allowed)\n", stderr);
        return 64;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A working folder of our own: nothing the run writes lands in the caller's.
    QTemporaryDir work;
    const QString strOldDir = QDir::currentPath();
    QDir::setCurrent(work.path());
    const QString strFolder = work.filePath(QStringLiteral("data"));
    QDir().mkpath(strFolder);

    std::vector<int> stations(kStations);
    std::iota(stations.begin(), stations.end(), 1);
    CSimLine line(stations);
    theAppData = CmyProductorPara();
    theAppData.SetChanPinName(SimModelName(ESimModel::Transmitter));
    theAppData.ClearStationCache();
    for (int n : stations)
        theAppData.SetStationOnline(n);
    line.Bus().SetRandomFaults({kFaultProbability, kFaultProbability, kFaultProbability, kSplitPauseMs, kSeed});

    CTraceCounter trace(stations.front());
    SetDebugInfoSink([&trace](ETraceKind eKind, std::string_view strText) { trace.OnLine(eKind, strText); });
    const CSoakResult result = RunAcquisition(*minutes, strFolder, line, trace);
    SetDebugInfoSink(nullptr);
    const CSimRandomFaultCounts injected = line.Bus().RandomFaultCounts();

    // Rows: every file holds the record numbers 0, 1, 2, ... of every save event once, in order.
    const long nSaveEvents = theAppData.m_nRecordNo;
    const bool bEveryCycleSaves = result.dShortestCycleMs == 0 || result.dShortestCycleMs >= kSavePeriodMs;
    const long nRowsDue = bEveryCycleSaves ? result.nCycles : nSaveEvents;
    long nRowsTotal = 0;
    long nRowsLost = 0;
    long nRowsOutOfOrder = 0;
    std::printf("minutes=%.2f stations=%d seed=%u save_period_ms=%d\n", *minutes, kStations, kSeed, kSavePeriodMs);
    std::printf("cycles=%ld restarts_after_failed_reading=%d shortest_cycle_ms=%.1f\n", result.nCycles,
                result.nRestarts, result.dShortestCycleMs);
    std::printf("requests=%lld injected: silence=%lld exception=%lld split=%lld\n", injected.nRequests,
                injected.nSilence, injected.nException, injected.nSplit);
    std::printf("seen by the tool: silence=%ld exception=%ld split=%ld resends=%ld failed_reads=%d\n",
                trace.m_nSilences.load(), trace.m_nExceptions.load(), trace.m_nSplits.load(), trace.m_nResends.load(),
                result.nFailedReads);
    std::printf("save_events=%ld rows_due_per_file=%ld%s\n", nSaveEvents, nRowsDue,
                bEveryCycleSaves ? " (one per cycle)" : " (a cycle was shorter than the save period: per save event)");
    for (int n : stations) {
        const std::vector<long> numbers =
            RecordNumbers(QString::fromStdString(CAcquireFile::DataFileName(strFolder.toStdString(), kFileName, n)));
        long nOutOfOrder = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            nOutOfOrder += numbers[i] != static_cast<long>(i) ? 1 : 0;
        const long nRows = static_cast<long>(numbers.size());
        std::printf("  file %02d: rows=%ld lost=%ld out_of_order=%ld\n", n, nRows, std::max(0L, nRowsDue - nRows),
                    nOutOfOrder);
        nRowsTotal += nRows;
        nRowsLost += std::max(0L, nRowsDue - nRows);
        nRowsOutOfOrder += nOutOfOrder;
    }
    std::printf("rows_total=%ld rows_due_total=%ld\n", nRowsTotal, nRowsDue * kStations);
    const long nGrowthKb = result.nRssEndKb - result.nRssStartKb;
    std::printf("rss_kb_start=%ld rss_kb_end=%ld growth_kb=%ld (tolerance %ld)\n", result.nRssStartKb, result.nRssEndKb,
                nGrowthKb, kRssToleranceKb);
    for (const QString& strText : result.otherBoxes)
        std::printf("unexpected message: %s\n", strText.toUtf8().constData());

    const bool bRowsOk = nRowsLost == 0 && nRowsOutOfOrder == 0 && nRowsTotal == nRowsDue * kStations;
    const bool bMemoryOk = nGrowthKb <= kRssToleranceKb;
    const bool bOk = bRowsOk && bMemoryOk && result.otherBoxes.isEmpty() && result.nCycles > 0;
    std::printf("verdict=%s: %s, %s\n", bOk ? "PASS" : "FAIL",
                bRowsOk ? "no row lost that was due" : "ROWS LOST OR OUT OF ORDER",
                bMemoryOk ? "memory growth within tolerance" : "MEMORY GREW BEYOND TOLERANCE");
    QDir::setCurrent(strOldDir);
    return bOk ? 0 : 1;
}
