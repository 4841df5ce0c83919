#include "tools/logview/core/plotreduction.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <thread>

namespace {
// A point with this value breaks the curve there.
constexpr double kGapValue = std::numeric_limits<double>::quiet_NaN();

// The first index in [iFrom, iLimit) whose time is tEnd or later. Rows come at a steady period, so
// the guess from the mean step is mostly right or one off; otherwise a galloping search from iFrom,
// which stays within the memory just read.
std::size_t ColumnEnd(std::span<const double> times, std::size_t iFrom, std::size_t iLimit, double tEnd, double dStep) {
    if (iFrom >= iLimit || times[iFrom] >= tEnd)
        return iFrom;
    const double dAhead = (tEnd - times[iFrom]) / dStep;
    std::size_t iGuess = iLimit;
    if (dAhead < static_cast<double>(iLimit - iFrom))
        iGuess = iFrom + static_cast<std::size_t>(dAhead);
    for (int nTry = 0; nTry < 2 && iGuess < iLimit && times[iGuess] < tEnd; ++nTry)
        ++iGuess;
    if (iGuess > iFrom && times[iGuess - 1] < tEnd && (iGuess == iLimit || times[iGuess] >= tEnd))
        return iGuess;
    std::size_t iBelow = iFrom, nStep = 1; // times[iBelow] < tEnd
    while (iBelow + nStep < iLimit && times[iBelow + nStep] < tEnd) {
        iBelow += nStep;
        nStep *= 2;
    }
    const auto first = times.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(std::min(iBelow + nStep, iLimit));
    return static_cast<std::size_t>(std::lower_bound(first + static_cast<std::ptrdiff_t>(iBelow + 1), last, tEnd) -
                                    first);
}

void AddSample(const SPlotSeries& series, std::size_t i, std::vector<SPlotPoint>& out) {
    out.push_back({series.times[i], static_cast<double>(series.values[i])});
}

// The gap before sample i (a break of the series), at the time of the sample before it.
void AddBreak(const SPlotSeries& series, std::size_t i, std::vector<SPlotPoint>& out) {
    out.push_back({series.times[i - 1], kGapValue});
}

// The minimum and the maximum of samples [iFrom, iTo) in time order, and their first failed reading.
void AddExtremes(const SPlotSeries& series, const CMinMaxPyramid& pyramid, std::size_t nSize, std::size_t iFrom,
                 std::size_t iTo, std::vector<SPlotPoint>& out) {
    const SRangeExtremes extremes = pyramid.Extremes(series.values.first(nSize), iFrom, iTo);
    std::array<std::size_t, 3> picks = {extremes.iMin, extremes.iMax, extremes.iFirstGap};
    // In time order (npos last).
    if (picks[0] > picks[1])
        std::swap(picks[0], picks[1]);
    if (picks[1] > picks[2])
        std::swap(picks[1], picks[2]);
    if (picks[0] > picks[1])
        std::swap(picks[0], picks[1]);
    for (std::size_t k = 0; k < picks.size(); ++k) {
        if (picks[k] == SRangeExtremes::npos || (k > 0 && picks[k] == picks[k - 1]))
            continue;
        // The values come with the extremes: no second look into the (long) column of values.
        const float fValue = picks[k] == extremes.iMin ? extremes.fMin : extremes.fMax;
        out.push_back({series.times[picks[k]], picks[k] == extremes.iFirstGap ? kGapValue : static_cast<double>(fValue)});
    }
}
} // namespace

void ReduceMinMax(const SPlotSeries& series, double tFrom, double tTo, int nPixels, std::vector<SPlotPoint>& out) {
    out.clear();
    const std::span<const double> times = series.times;
    const std::size_t nSize = std::min(times.size(), series.values.size());
    if (nSize == 0 || nPixels <= 0 || !(tTo > tFrom))
        return;
    const auto first = times.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(nSize);
    const auto i0 = static_cast<std::size_t>(std::lower_bound(first, last, tFrom) - first);
    const auto i1 = static_cast<std::size_t>(std::upper_bound(first, last, tTo) - first);
    const std::size_t iBefore = i0 > 0 ? i0 - 1 : i0;
    const std::size_t iAfter = i1 < nSize ? i1 + 1 : i1;
    const auto nColumns = static_cast<std::size_t>(nPixels);
    // The next break to draw: the first after the first sample drawn.
    auto itBreak = std::upper_bound(series.breaks.begin(), series.breaks.end(), iBefore);
    // Few enough samples to draw each of them.
    if (i1 - i0 <= 2 * nColumns) {
        out.reserve(iAfter - iBefore);
        for (std::size_t i = iBefore; i < iAfter; ++i) {
            if (itBreak != series.breaks.end() && *itBreak == i) {
                AddBreak(series, i, out);
                ++itBreak;
            }
            AddSample(series, i, out);
        }
        return;
    }
    static const CMinMaxPyramid kNoPyramid;
    const CMinMaxPyramid& pyramid = series.pPyramid ? *series.pPyramid : kNoPyramid;
    out.reserve(3 * nColumns + 2);
    if (iBefore < i0)
        AddSample(series, iBefore, out);
    const double dWidth = (tTo - tFrom) / static_cast<double>(nColumns);
    const double dStep = (times[i1 - 1] - times[i0]) / static_cast<double>(i1 - i0 - 1);
    // Wide columns end on a block of the summary, so that each is a few blocks and no loose values;
    // an edge moves by less than half a column, and every sample still lies in exactly one column.
    constexpr std::size_t kBlock = CMinMaxPyramid::kFanout;
    const bool bSnap = i1 - i0 >= 2 * kBlock * nColumns;
    std::size_t iColumn = i0;
    for (std::size_t c = 0; c < nColumns && iColumn < i1; ++c) {
        const double tEnd = tFrom + static_cast<double>(c + 1) * dWidth;
        std::size_t iEnd = c + 1 == nColumns ? i1 : ColumnEnd(times, iColumn, i1, tEnd, dStep);
        if (bSnap && iEnd < i1)
            iEnd = std::max(iEnd / kBlock * kBlock, iColumn);
        if (iEnd == iColumn)
            continue;
        // A column that holds breaks is drawn in parts, the gap between them: a wide column (snapped
        // to the summary's blocks) may hold the last rows before a stop and the first after it.
        std::size_t iPart = iColumn;
        for (; itBreak != series.breaks.end() && *itBreak < iEnd; ++itBreak) {
            if (*itBreak > iPart)
                AddExtremes(series, pyramid, nSize, iPart, *itBreak, out);
            AddBreak(series, *itBreak, out);
            iPart = *itBreak;
        }
        AddExtremes(series, pyramid, nSize, iPart, iEnd, out);
        iColumn = iEnd;
    }
    if (i1 < iAfter) {
        if (itBreak != series.breaks.end() && *itBreak == i1)
            AddBreak(series, i1, out);
        AddSample(series, i1, out);
    }
}

void ReduceMinMaxAll(std::span<const SPlotSeries> series, double tFrom, double tTo, int nPixels,
                     std::vector<std::vector<SPlotPoint>>& out) {
    out.resize(series.size());
    // Each thread takes the next series nobody has taken; every out[i] is written by one thread only.
    std::atomic<std::size_t> nNext{0};
    const auto work = [&] {
        for (std::size_t i; (i = nNext++) < series.size();)
            ReduceMinMax(series[i], tFrom, tTo, nPixels, out[i]);
    };
    std::jthread helper(work);
    work();
}
