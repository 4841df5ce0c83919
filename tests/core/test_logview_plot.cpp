// The log viewer's core: the min/max reduction that feeds the plot, the cursor statistics, slices of
// a night written back in the acquisition format, and the headless export's command line.

#include "model/acquirelogset.h"
#include "model/logtime.h"
#include "platform/gbk.h"
#include "tempfolder.h"
#include "tools/logview/core/clockrange.h"
#include "tools/logview/core/cursorstats.h"
#include "tools/logview/core/logviewcommand.h"
#include "tools/logview/core/nightgenerator.h"
#include "tools/logview/core/plotreduction.h"
#include "tools/logview/core/rowbreaks.h"
#include "tools/logview/core/sliceexport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

constexpr double kDay = 86400;
const double kStart = LogTime(2020, 3, 22, 0, 0, 0);

// A day at one second: a slow wave, a one-second spike, failed readings in short runs.
struct SDay {
    std::vector<double> times;
    std::vector<float> values;
    static constexpr std::size_t kSpike = 40000;
    SDay() {
        for (std::size_t i = 0; i < 86400; ++i) {
            times.push_back(kStart + static_cast<double>(i));
            values.push_back(100.0f + 10.0f * std::sin(static_cast<float>(i) / 3000.0f));
        }
        values[kSpike] = 1000.0f;
        for (std::size_t i = 5000; i < 86400; i += 7919)
            values[i] = values[i + 1] = NAN;
    }
};

bool Contains(const std::vector<SPlotPoint>& points, double t, float fValue) {
    return std::any_of(points.begin(), points.end(), [&](const SPlotPoint& p) {
        return p.t == t && (std::isnan(fValue) ? std::isnan(p.v) : p.v == fValue);
    });
}

std::tm At(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    return LogTimeToTm(LogTime(nYear, nMonth, nDay, nHour, nMinute, nSecond));
}

} // namespace

TEST(LogViewPlot, TheSpikeAndTheGapsSurviveEveryZoom) {
    const SDay day;
    CMinMaxPyramid pyramid;
    pyramid.Build(day.values);
    const SPlotSeries series{day.times, day.values, &pyramid};
    const SPlotSeries scanned{day.times, day.values, nullptr};
    const double tSpike = day.times[SDay::kSpike];
    struct SZoom {
        double tFrom, tTo;
        int nPixels;
    };
    const SZoom zooms[] = {
        {kStart, kStart + kDay, 1000},               // the whole day
        {kStart - 3600, kStart + kDay + 3600, 1913}, // wider than the data
        {tSpike - 1800, tSpike + 1800, 800},         // an hour
        {tSpike - 300, tSpike + 300, 600},           // ten minutes
        {tSpike - 50, tSpike + 50, 1000},            // fewer samples than columns: the samples themselves
        {tSpike - 0.5, tSpike + 7200.3, 333},        // the spike at the left edge
        {tSpike - 7200.7, tSpike, 1280},             // and at the right edge
    };
    std::vector<SPlotPoint> points, reference;
    for (const SZoom& zoom : zooms) {
        ReduceMinMax(series, zoom.tFrom, zoom.tTo, zoom.nPixels, points);
        EXPECT_TRUE(Contains(points, tSpike, 1000.0f)) << zoom.tFrom - kStart;
        EXPECT_LE(points.size(), 3u * zoom.nPixels + 2);
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                                   [](const SPlotPoint& a, const SPlotPoint& b) { return a.t < b.t; }));
        // Every failed reading in range breaks the line; nothing is drawn as zero.
        for (std::size_t i = 5000; i < 86400; i += 7919)
            if (day.times[i] >= zoom.tFrom && day.times[i] <= zoom.tTo) {
                EXPECT_TRUE(Contains(points, day.times[i], NAN)) << i;
            }
        EXPECT_FALSE(Contains(points, points.front().t, 0.0f));
        // The summary gives the same points as looking at every value.
        ReduceMinMax(scanned, zoom.tFrom, zoom.tTo, zoom.nPixels, reference);
        ASSERT_EQ(points.size(), reference.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            ASSERT_TRUE(points[i].t == reference[i].t &&
                        (points[i].v == reference[i].v || (std::isnan(points[i].v) && std::isnan(reference[i].v))))
                << i;
    }
    // Many series at once give what each gives alone.
    const std::vector<float> flipped = [&] {
        std::vector<float> values = day.values;
        std::reverse(values.begin(), values.end());
        return values;
    }();
    const SPlotSeries many[] = {series, {day.times, flipped, nullptr}, scanned};
    std::vector<std::vector<SPlotPoint>> all;
    ReduceMinMaxAll(many, kStart, kStart + kDay, 777, all);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ReduceMinMax(many[i], kStart, kStart + kDay, 777, points);
        EXPECT_EQ(all[i].size(), points.size()) << i;
        EXPECT_TRUE(std::equal(points.begin(), points.end(), all[i].begin(),
                               [](const SPlotPoint& a, const SPlotPoint& b) {
                                   return a.t == b.t && (a.v == b.v || (std::isnan(a.v) && std::isnan(b.v)));
                               }))
            << i;
    }
    // The lines reach the edges of a panned view: one sample beyond each end.
    ReduceMinMax(series, tSpike - 3000.5, tSpike + 3000.5, 500, points);
    EXPECT_EQ(points.front().t, tSpike - 3001);
    EXPECT_EQ(points.back().t, tSpike + 3001);
}

// Two runs appended to one file, 04:41:30 and then 04:43:49, the first reading 55, the second 26: the
// line breaks over the stretch without rows at every zoom, also where one pixel column (snapped to the
// summary's blocks) holds the end of one run and the start of the next, and where a view ends or
// starts inside the stretch. Without the breaks the two runs are joined by a line (what the plot drew).
TEST(LogViewPlot, AStretchWithoutRowsIsAGap) {
    constexpr std::size_t kRun = 20000;
    const double tLastBefore = LogTime(2020, 3, 22, 4, 41, 30);
    const double tFirstAfter = LogTime(2020, 3, 22, 4, 43, 49);
    std::vector<double> times;
    std::vector<float> values;
    for (std::size_t i = 0; i < kRun; ++i) {
        times.push_back(tLastBefore - static_cast<double>(kRun - 1 - i));
        values.push_back(55.0f);
    }
    for (std::size_t i = 0; i < kRun; ++i) {
        times.push_back(tFirstAfter + static_cast<double>(i));
        values.push_back(26.0f);
    }
    EXPECT_EQ(BreakAfter(times), 5.0);
    CRowBreaks breaks;
    breaks.Update(times);
    ASSERT_EQ(std::vector<std::size_t>(breaks.Rows().begin(), breaks.Rows().end()), std::vector<std::size_t>{kRun});
    CMinMaxPyramid pyramid;
    pyramid.Build(values);
    struct SCase {
        const char* pszView;
        double tFrom, tTo;
        int nPixels;
        bool bGapInView;
    };
    const SCase cases[] = {
        {"whole, a column holds both runs", times.front(), times.back(), 100, true},
        {"whole, snapped columns", times.front(), times.back(), 1000, true},
        {"whole, unsnapped columns", times.front(), times.back(), 1500, true},
        {"sample by sample", tLastBefore - 100, tFirstAfter + 100, 1000, true},
        {"view ends in the stretch", tLastBefore - 5000, tLastBefore + 60, 100, true},
        {"view starts in the stretch", tLastBefore + 60, tFirstAfter + 5000, 100, true},
        {"gap at the right edge", tLastBefore - 10000, tFirstAfter + 10, 100, true},
        {"first run only", times.front(), tLastBefore - 10, 100, false},
    };
    // Two drawn points in a row, one from each run: the stretch drawn as a line.
    const auto Joined = [&](const std::vector<SPlotPoint>& points) {
        for (std::size_t k = 1; k < points.size(); ++k)
            if (!std::isnan(points[k - 1].v) && !std::isnan(points[k].v) && points[k - 1].t <= tLastBefore &&
                points[k].t >= tFirstAfter)
                return true;
        return false;
    };
    const auto Breaks = [](const std::vector<SPlotPoint>& points) {
        return std::count_if(points.begin(), points.end(), [](const SPlotPoint& p) { return std::isnan(p.v); });
    };
    std::vector<SPlotPoint> points;
    for (const SCase& c : cases)
        for (const CMinMaxPyramid* pPyramid : std::array<const CMinMaxPyramid*, 2>{&pyramid, nullptr}) {
            ReduceMinMax({times, values, pPyramid, breaks.Rows()}, c.tFrom, c.tTo, c.nPixels, points);
            EXPECT_FALSE(Joined(points)) << c.pszView;
            EXPECT_EQ(Breaks(points), c.bGapInView ? 1 : 0) << c.pszView;
            ReduceMinMax({times, values, pPyramid}, c.tFrom, c.tTo, c.nPixels, points);
            EXPECT_EQ(Joined(points), c.bGapInView) << c.pszView << ", no breaks";
            EXPECT_EQ(Breaks(points), 0) << c.pszView << ", no breaks";
        }
    EXPECT_EQ(BreakAfter(std::vector<double>{kStart}), 0.0);
}

// The breaks of a log that grows row by row, or is read anew shorter, are those of the whole log read
// at once; the first steps set the period (ten-second rows at the start, then one-second rows).
TEST(LogViewPlot, BreaksFollowAGrowingLog) {
    std::vector<double> times;
    for (int i = 0; i < 3000; ++i)
        times.push_back(kStart + (i < 3 ? 10.0 * i : 20.0 + (i - 2)) + (i >= 700 ? 60 : 0) + (i >= 2500 ? 7 : 0));
    const std::span<const double> all(times);
    CRowBreaks grown;
    for (std::size_t n : {0u, 1u, 2u, 4u, 699u, 701u, 1000u, 1001u, 1002u, 2600u, 3000u, 800u, 3000u}) {
        grown.Update(all.first(n));
        CRowBreaks once;
        once.Update(all.first(n));
        const double dBreakAfter = BreakAfter(all.first(n));
        std::vector<std::size_t> expected;
        for (std::size_t i = 1; i < n; ++i)
            if (dBreakAfter > 0 && times[i] - times[i - 1] > dBreakAfter)
                expected.push_back(i);
        EXPECT_EQ(std::vector<std::size_t>(grown.Rows().begin(), grown.Rows().end()), expected) << n;
        EXPECT_EQ(std::vector<std::size_t>(once.Rows().begin(), once.Rows().end()), expected) << n;
    }
    // Against the period of one second the first two steps are breaks too.
    EXPECT_EQ(std::vector<std::size_t>(grown.Rows().begin(), grown.Rows().end()),
              (std::vector<std::size_t>{1, 2, 700, 2500}));
}

// A summary grown row by row, and one built at once, find what looking at every value finds: the
// first minimum, the first maximum (the wave's crests repeat values) and the first failed reading.
TEST(LogViewPlot, ThePyramidFollowsAGrowingSeries) {
    const SDay day;
    const std::span<const float> all(day.values);
    const CMinMaxPyramid scan; // summarises nothing: every value is looked at
    CMinMaxPyramid grown;
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 255u, 4097u, 40001u, 86400u}) {
        grown.Extend(all.first(n));
        ASSERT_EQ(grown.Size(), n);
        CMinMaxPyramid built;
        built.Build(all.first(n));
        for (std::size_t i0 : {std::size_t{0}, n / 3, n / 2 + 7}) {
            const SRangeExtremes expected = scan.Extremes(all.first(n), i0, n);
            for (const CMinMaxPyramid* pPyramid : {&grown, &built}) {
                const SRangeExtremes got = pPyramid->Extremes(all.first(n), i0, n);
                EXPECT_EQ(got.iMin, expected.iMin) << n << " " << i0;
                EXPECT_EQ(got.iMax, expected.iMax) << n << " " << i0;
                EXPECT_EQ(got.iFirstGap, expected.iFirstGap) << n << " " << i0;
            }
        }
    }
    EXPECT_LT(grown.MemoryBytes(), day.values.size() * sizeof(float) / 4);
}

TEST(LogViewPlot, CursorStatistics) {
    const std::vector<double> times = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<float> values = {1, 2, NAN, 4, 5, NAN, NAN, 8, 9, 10};
    struct SCase {
        double c1, c2;
        double v1, v2, dMin, dMax, dAverage;
        std::size_t nSamples, nFailed;
    };
    const SCase cases[] = {
        {1.5, 7.2, 2, 8, 4, 8, 17.0 / 3, 6, 3},  // between the samples: the one before each cursor
        {7.2, 1.5, 8, 2, 4, 8, 17.0 / 3, 6, 3},  // either order
        {-3, 0, NAN, 1, 1, 1, 1, 1, 0},          // before the first sample: no value
        {5, 6.5, NAN, NAN, NAN, NAN, NAN, 2, 2}, // only failed readings
        {3, 3, 4, 4, 4, 4, 4, 1, 0},
    };
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-9; };
    for (const SCase& c : cases) {
        const SCursorStats stats = CursorStats(times, values, c.c1, c.c2);
        EXPECT_TRUE(same(stats.dValue1, c.v1) && same(stats.dValue2, c.v2)) << c.c1 << " " << c.c2;
        EXPECT_TRUE(same(stats.dDeltaT, c.c2 - c.c1) && same(stats.dDeltaValue, c.v2 - c.v1)) << c.c1;
        EXPECT_TRUE(same(stats.dMin, c.dMin) && same(stats.dMax, c.dMax) && same(stats.dAverage, c.dAverage)) << c.c1;
        EXPECT_EQ(stats.nSamples, c.nSamples) << c.c1;
        EXPECT_EQ(stats.nFailed, c.nFailed) << c.c1;
    }
}

class LogViewNight : public ::testing::Test {
protected:
    void SetUp() override {
        theAppData.SetChanPinName("温度/液位/压力变送器");
        m_plan.strFolder = m_night.Path();
        m_plan.vecStations = {2, 7};
        m_plan.nRows = 4 * 3600;
        m_plan.nPeriodSec = 1;
        m_plan.tmStart = At(2020, 3, 22, 22, 30, 0);
        m_plan.nGapEvery = 97;
        m_plan.nSpikeRow = 5000;
        std::string strError;
        ASSERT_TRUE(GenerateNight(m_plan, strError)) << strError;
        ASSERT_TRUE(m_set.Load({m_night.Path()}));
        ASSERT_EQ(m_set.Logs().size(), 2u);
    }

    CTempFolder m_night, m_out;
    SNightPlan m_plan;
    CAcquireLogSet m_set;
};

TEST_F(LogViewNight, CursorsAcrossMidnightCountTheFailedReadings) {
    const CAcquireLog& log = m_set.Logs()[0];
    const double t1 = LogTime(2020, 3, 22, 23, 50, 0), t2 = LogTime(2020, 3, 23, 0, 20, 0);
    const SCursorStats stats = CursorStats(log.Times(), log.Values(ELogQuantity::Pressure), t1, t2);
    EXPECT_EQ(stats.nSamples, 1801u);
    std::size_t nFailed = 0;
    for (int nRow = 80 * 60; nRow <= 110 * 60; ++nRow)
        nFailed += !NightReading(m_plan, 2, nRow).fPressure.has_value();
    EXPECT_EQ(stats.nFailed, nFailed);
    EXPECT_GT(nFailed, 0u);
    EXPECT_EQ(stats.dMax, m_plan.fSpike); // row 5000 is 23:53:20
    EXPECT_EQ(stats.dDeltaT, 1800);
}

TEST_F(LogViewNight, ASliceReadsBackWithTheHeaderByteForByte) {
    const CAcquireLog& source = m_set.Logs()[1];
    const double dFrom = LogTime(2020, 3, 22, 23, 59, 30), dTo = LogTime(2020, 3, 23, 0, 0, 29);
    const std::string strTarget = m_out.File("slice.csv");
    const SSliceOutcome outcome = WriteSlice(source.m_strPath, dFrom, dTo, strTarget);
    ASSERT_TRUE(outcome.bOk);
    EXPECT_EQ(outcome.nRows, 60u);
    EXPECT_EQ(outcome.vecWritten, std::vector<std::string>{strTarget});

    CAcquireLogSet slice;
    ASSERT_TRUE(slice.Load({strTarget}));
    EXPECT_TRUE(slice.Messages().empty());
    ASSERT_EQ(slice.Logs().size(), 1u);
    const CAcquireLog& log = slice.Logs()[0];
    EXPECT_EQ(log.m_strHeaderGbk, source.m_strHeaderGbk);
    ASSERT_EQ(log.Rows(), 60u);
    EXPECT_EQ(log.m_vecTime.front(), dFrom);
    EXPECT_EQ(log.m_vecTime.back(), dTo);
    // The rows exactly as they stand in the source.
    const std::string strSlice = ReadBytes(strTarget);
    EXPECT_NE(ReadBytes(source.m_strPath).find(strSlice.substr(source.m_strHeaderGbk.size())), std::string::npos);

    // Never over a source file.
    const std::string strBefore = ReadBytes(source.m_strPath);
    const SSliceOutcome refused = WriteSlice(source.m_strPath, dFrom, dTo, source.m_strPath);
    EXPECT_FALSE(refused.bOk);
    EXPECT_EQ(refused.vecMessages.at(0).strText, "导出文件不能是源文件本身，未写入");
    EXPECT_EQ(ReadBytes(source.m_strPath), strBefore);
}

// A slice between cursors starts at the row cursor 1 stands on (the value the cursor panel shows),
// also between two rows; a slice from a time typed in starts at that time. Only the logs given are
// written: one log to the name itself, several under the acquisition's naming.
TEST_F(LogViewNight, ASliceBetweenCursorsStartsAtCursor1sRow) {
    const double t2330 = LogTime(2020, 3, 22, 23, 30, 0);
    const double tFirst = LogTime(2020, 3, 22, 22, 30, 0);
    struct SCase {
        const char* pszWhat;
        double dFrom;
        ESliceStart eStart;
        double dFirstRow;
    };
    const SCase cases[] = {
        {"cursor on a row", t2330, ESliceStart::AtCursorRow, t2330},
        {"cursor between rows", t2330 + 0.6, ESliceStart::AtCursorRow, t2330},
        {"cursor before the first row", tFirst - 30, ESliceStart::AtCursorRow, tFirst},
        {"time typed between rows", t2330 + 0.6, ESliceStart::AtTime, t2330 + 1},
    };
    const CAcquireLog& second = m_set.Logs()[1];
    for (const SCase& c : cases) {
        for (const std::vector<const CAcquireLog*>& logs :
             {std::vector<const CAcquireLog*>{&second}, {&m_set.Logs()[0], &second}}) {
            std::filesystem::remove_all(m_out.Path());
            std::filesystem::create_directory(m_out.Path());
            const SSliceOutcome outcome = ExportSlices(logs, c.dFrom, t2330 + 60.5, m_out.File("slice"), c.eStart);
            ASSERT_TRUE(outcome.bOk) << c.pszWhat;
            const std::set<std::string> expected = logs.size() == 1
                                                       ? std::set<std::string>{"slice"}
                                                       : std::set<std::string>{"slice_02#.CSV", "slice_07#.CSV"};
            EXPECT_EQ(m_out.Names(), expected) << c.pszWhat;
            for (const std::string& strFile : outcome.vecWritten) {
                CAcquireLogSet slice;
                ASSERT_TRUE(slice.Load({strFile})) << c.pszWhat;
                EXPECT_EQ(slice.Logs().at(0).Times().front(), c.dFirstRow) << c.pszWhat << " " << strFile;
                EXPECT_EQ(slice.Logs().at(0).Times().back(), t2330 + 60) << c.pszWhat << " " << strFile;
            }
        }
    }
}

TEST_F(LogViewNight, ExportFromTheCommandLine) {
    // A copy of one station's file under the same name in another folder.
    CTempFolder other;
    std::filesystem::copy_file(m_night.File("20200322_02#.CSV"), other.File("20200322_02#.CSV"));
    struct SCase {
        std::vector<std::string> args;
        int nExit;
        std::vector<std::string> written; // file names in m_out
        std::size_t nRowsEach;
    };
    const SCase cases[] = {
        // 23:00 .. 01:00 across midnight, under the acquisition's naming.
        {{"--export-csv", m_out.File("night"), "--from", "23:00", "--to", "01:00", m_night.Path()},
         0,
         {"night_02#.CSV", "night_07#.CSV"},
         7201},
        // Into a folder under the sources' names; to the end of the data.
        {{"--export-csv", m_out.Path(), "--from", "02:00:00", m_night.Path()},
         0,
         {"20200322_02#.CSV", "20200322_07#.CSV"},
         1800},
        // One file to one file.
        {{"--to", "22:30:09", "--export-csv", m_out.File("one.CSV"), m_night.File("20200322_07#.CSV")},
         0,
         {"one.CSV"},
         10},
        // Two files of one name into a folder: the second gets a name of its own.
        {{"--export-csv", m_out.Path(), "--to", "22:30:04", m_night.File("20200322_02#.CSV"),
          other.File("20200322_02#.CSV")},
         0,
         {"20200322_02#.CSV", "2-20200322_02#.CSV"},
         5},
        // Into the sources' own folder: refused, the sources untouched.
        {{"--export-csv", m_night.Path(), "--to", "22:30:04", m_night.Path()}, 1, {}, 0},
        {{"--export-csv", m_out.File("x"), "--from", "25:00", m_night.Path()}, 2, {}, 0},
        {{"--export-csv", m_out.File("x")}, 2, {}, 0},
        {{"--export-csv", m_out.File("x"), m_night.File("missing")}, 1, {}, 0},
    };
    const std::string strSource = ReadBytes(m_night.File("20200322_07#.CSV"));
    for (const SCase& c : cases) {
        std::filesystem::remove_all(m_out.Path());
        std::filesystem::create_directory(m_out.Path());
        std::ostringstream out, err;
        const SLogViewCommand command = ParseLogViewCommand(c.args);
        EXPECT_EQ(RunCsvExport(command, out, err), c.nExit) << c.args[1] << err.str();
        std::set<std::string> expected(c.written.begin(), c.written.end());
        EXPECT_EQ(m_out.Names(), expected) << err.str();
        for (const std::string& strName : c.written) {
            CAcquireLogSet slice;
            slice.Load({m_out.File(strName)});
            ASSERT_EQ(slice.Logs().size(), 1u);
            EXPECT_EQ(slice.Logs()[0].Rows(), c.nRowsEach) << strName;
        }
        EXPECT_EQ(ReadBytes(m_night.File("20200322_07#.CSV")), strSource);
    }
}

TEST(LogViewCommand, ClockTimesAndRanges) {
    const std::pair<const char*, std::optional<int>> times[] = {
        {"22:00", 79200}, {"6:05", 21900}, {"06:05:09", 21909}, {"24:00", {}}, {"12:60", {}},
        {"12:5", {}},     {"12:05:", {}},  {"1205", {}},        {"", {}},      {"12:05x", {}},
    };
    for (const auto& [szText, nSec] : times)
        EXPECT_EQ(ParseClockTime(szText), nSec) << szText;

    const double dDay = LogTime(2020, 3, 22, 0, 0, 0);
    struct SCase {
        std::optional<int> nFrom, nTo;
        double dFirst, dLast, dFrom, dTo;
    };
    const SCase cases[] = {
        {{}, {}, dDay + 100, dDay + 200, dDay + 100, dDay + 200},
        {79200, 21600, dDay + 72000, dDay + kDay + 36000, dDay + 79200, dDay + kDay + 21600},    // 22:00 .. 06:00
        {3600, 7200, dDay + 72000, dDay + kDay + 36000, dDay + kDay + 3600, dDay + kDay + 7200}, // 01:00 next day
        {79200, 21600, dDay + 1800, dDay + 36000, dDay - kDay + 79200, dDay + 21600}, // started after midnight
        {{}, 7200, dDay + 72000, dDay + kDay + 36000, dDay + 72000, dDay + kDay + 7200},
        {36000, {}, dDay + 3600, dDay + 72000, dDay + 36000, dDay + 72000},
        {7200, {}, dDay + 81000, dDay + kDay + 9000, dDay + kDay + 7200, dDay + kDay + 9000}, // 02:00 in the night
    };
    for (const SCase& c : cases) {
        const SLogRange range = ResolveClockRange(c.nFrom, c.nTo, c.dFirst, c.dLast);
        EXPECT_EQ(range.dFrom, c.dFrom) << FormatLogTime(c.dFirst);
        EXPECT_EQ(range.dTo, c.dTo) << FormatLogTime(c.dFirst);
    }

    const SLogViewCommand command =
        ParseLogViewCommand({"--export-png", "a.png", "--from", "22:00", "--to", "06:00", "d", "--", "--e"});
    EXPECT_EQ(command.eMode, SLogViewCommand::EMode::ExportPng);
    EXPECT_EQ(command.strOut, "a.png");
    EXPECT_EQ(command.nFromSec, 79200);
    EXPECT_EQ(command.nToSec, 21600);
    EXPECT_EQ(command.vecPaths, (std::vector<std::string>{"d", "--e"}));
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--export-png", "a.png", "--export-csv", "b", "d"}, {"--from"}, {"--bogus", "d"}, {"--export-csv", "b"}})
        EXPECT_FALSE(ParseLogViewCommand(bad).strError.empty()) << bad[0];
    EXPECT_EQ(ParseLogViewCommand({"d1", "d2"}).eMode, SLogViewCommand::EMode::Window);
}
