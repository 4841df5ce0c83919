// The log viewer's core on a whole night: 32 stations at one row a second for 24 hours (86,400 rows
// each, a failed reading now and then, one spike per station), written by the acquisition writer.
// Prints: the time to open all files (two threads), the memory the columns and the min/max summaries
// take against the readings as floats, the time to summarise, and the reduction of all 32 x 4 series
// for the overview and for a 10-minute zoom (median of several redraws). Goals: open <= 3 s, memory
// <= 3 x the readings as floats, a redraw's reduction well inside 33 ms.
//
//   bench_logview [FOLDER]   FOLDER keeps the generated night between runs (default: a temporary one)

#include "bench/processusage.h"
#include "model/acquirelogset.h"
#include "model/logtime.h"
#include "tools/logview/core/minmaxpyramid.h"
#include "tools/logview/core/nightgenerator.h"
#include "tools/logview/core/plotreduction.h"
#include "tools/logview/core/rowbreaks.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr int kStations = 32;
constexpr int kRows = 86400;
constexpr int kPixels = 1920;
constexpr int kRedraws = 15;

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct STiming {
    double dWallMs;
    double dCpuMs;
};

// The median wall time of several runs and the median processor time of this thread.
std::string Figures(std::vector<STiming> timings) {
    std::vector<double> wall, cpu;
    for (const STiming& timing : timings) {
        wall.push_back(timing.dWallMs);
        cpu.push_back(timing.dCpuMs);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    char szText[64];
    std::snprintf(szText, sizeof szText, "%6.2f ms (processor %.2f ms)", wall[wall.size() / 2], cpu[cpu.size() / 2]);
    return szText;
}

SNightPlan Night(const std::string& strFolder) {
    SNightPlan plan;
    plan.strFolder = strFolder;
    plan.vecStations.clear();
    for (int n = 1; n <= kStations; ++n)
        plan.vecStations.push_back(n);
    plan.nRows = kRows;
    plan.tmStart = LogTimeToTm(LogTime(2020, 3, 22, 12, 0, 0));
    plan.nGapEvery = 997;
    plan.nSpikeRow = 50000;
    return plan;
}

// Whether the folder already holds the whole night (the last row of the last station is there).
bool HasNight(const SNightPlan& plan) {
    std::error_code ec;
    const std::string strLast = CAcquireFile::DataFileName(plan.strFolder, plan.strName, kStations);
    const std::uintmax_t nSize = std::filesystem::file_size(strLast, ec);
    return !ec && nSize > 60u * kRows;
}

// The time to reduce every series of the night for [tFrom, tTo]; the points made go to nPoints.
STiming ReduceAll(const std::vector<SPlotSeries>& series, double tFrom, double tTo, std::size_t& nPoints) {
    std::vector<SPlotPoint> points;
    nPoints = 0;
    const double dStart = NowMs(), dCpuStart = ThreadCpuMs();
    for (const SPlotSeries& one : series) {
        ReduceMinMax(one, tFrom, tTo, kPixels, points);
        nPoints += points.size();
    }
    return {NowMs() - dStart, ThreadCpuMs() - dCpuStart};
}

} // namespace

int main(int argc, char** argv) {
    const bool bTemporary = argc < 2;
    std::string strFolder =
        bTemporary ? (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string() : std::string(argv[1]);
    if (bTemporary && ::mkdtemp(strFolder.data()) == nullptr)
        return 1;
    std::filesystem::create_directories(strFolder);
    theAppData.SetChanPinName("压力开关");
    const SNightPlan plan = Night(strFolder);
    if (!HasNight(plan)) {
        const double dStart = NowMs();
        std::string strError;
        if (!GenerateNight(plan, strError)) {
            std::fprintf(stderr, "generating the night failed: %s\n", strError.c_str());
            return 1;
        }
        std::printf("generated %d stations x %d rows in %.1f s\n", kStations, kRows, (NowMs() - dStart) / 1000);
    }

    const long nRssBefore = ResidentKb();
    CAcquireLogSet set;
    int nProgressCalls = 0;
    const double dOpenStart = NowMs();
    set.Load({strFolder}, CStopToken(), [&](std::uint64_t, std::uint64_t) { ++nProgressCalls; });
    const double dOpenMs = NowMs() - dOpenStart;
    std::uint64_t nBytes = 0;
    std::size_t nRows = 0, nColumnBytes = 0;
    for (const CAcquireLog& log : set.Logs()) {
        nBytes += std::filesystem::file_size(log.m_strPath);
        nRows += log.Rows();
        nColumnBytes += log.MemoryBytes();
    }
    std::printf("open: %zu files, %.1f MB, %zu rows in %.0f ms (%d progress reports, %zu messages)\n",
                set.Logs().size(), nBytes / 1e6, nRows, dOpenMs, nProgressCalls, set.Messages().size());

    const double dSummaryStart = NowMs();
    std::vector<CMinMaxPyramid> pyramids(set.Logs().size() * kLogQuantityCount);
    std::vector<CRowBreaks> breaks(set.Logs().size());
    std::vector<SPlotSeries> series, scanned;
    std::size_t nPyramidBytes = 0;
    for (std::size_t n = 0; n < set.Logs().size(); ++n)
        for (int q = 0; q < kLogQuantityCount; ++q) {
            const CAcquireLog& log = set.Logs()[n];
            CMinMaxPyramid& pyramid = pyramids[n * kLogQuantityCount + q];
            pyramid.Build(log.Values(static_cast<ELogQuantity>(q)));
            nPyramidBytes += pyramid.MemoryBytes();
            breaks[n].Update(log.Times());
            series.push_back({log.Times(), log.Values(static_cast<ELogQuantity>(q)), &pyramid, breaks[n].Rows()});
            scanned.push_back({log.Times(), log.Values(static_cast<ELogQuantity>(q)), nullptr, breaks[n].Rows()});
        }
    const double dSummaryMs = NowMs() - dSummaryStart;
    const double dFloats = static_cast<double>(nRows) * kLogQuantityCount * sizeof(float);
    std::printf("memory: columns %.1f MB + summaries %.1f MB = %.2f x the readings as floats (%.1f MB); "
                "resident growth %.1f MB\n",
                nColumnBytes / 1e6, nPyramidBytes / 1e6, (nColumnBytes + nPyramidBytes) / dFloats, dFloats / 1e6,
                (ResidentKb() - nRssBefore) / 1e3);
    std::printf("summaries of %zu series: %.1f ms\n", series.size(), dSummaryMs);

    double dFirst = 0, dLast = 0;
    set.TimeSpan(dFirst, dLast);
    std::size_t nPoints = 0;
    std::vector<STiming> overview, zoom, plain;
    for (int i = 0; i < kRedraws; ++i) {
        overview.push_back(ReduceAll(series, dFirst, dLast, nPoints));
        plain.push_back(ReduceAll(scanned, dFirst, dLast, nPoints));
    }
    const std::size_t nOverviewPoints = nPoints;
    // Ten-minute windows panned across the night.
    for (int i = 0; i < kRedraws; ++i) {
        const double tFrom = dFirst + (dLast - dFirst - 600) * i / kRedraws;
        zoom.push_back(ReduceAll(series, tFrom, tFrom + 600, nPoints));
    }
    std::printf("reduction for %d pixels, all %zu series, median of %d redraws:\n", kPixels, series.size(), kRedraws);
    std::printf("  overview     %s, %zu points; without the summaries %s\n", Figures(overview).c_str(), nOverviewPoints,
                Figures(plain).c_str());
    std::printf("  10-min zoom  %s, %zu points\n", Figures(zoom).c_str(), nPoints);
    std::vector<double> shared;
    std::vector<std::vector<SPlotPoint>> all;
    for (int i = 0; i < kRedraws; ++i) {
        const double dStart = NowMs();
        ReduceMinMaxAll(series, dFirst, dLast, kPixels, all);
        shared.push_back(NowMs() - dStart);
    }
    std::sort(shared.begin(), shared.end());
    std::printf("  overview on two threads %6.2f ms\n", shared[shared.size() / 2]);

    const double dFollowStart = NowMs();
    set.Follow();
    std::printf("follow with nothing new: %.2f ms\n", NowMs() - dFollowStart);
    if (bTemporary)
        std::filesystem::remove_all(strFolder);
    return 0;
}
