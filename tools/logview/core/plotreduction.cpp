#include "tools/logview/core/plotreduction.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void AddSample(const SPlotSeries& series, std::size_t i, std::vector<SPlotPoint>& out) {
    out.push_back({series.times[i], static_cast<double>(series.values[i])});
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
    // Few enough samples to draw each of them.
    if (i1 - i0 <= 2 * nColumns) {
        out.reserve(iAfter - iBefore);
        for (std::size_t i = iBefore; i < iAfter; ++i)
            AddSample(series, i, out);
        return;
    }
    static const CMinMaxPyramid kNoPyramid;
    const CMinMaxPyramid& pyramid = series.pPyramid ? *series.pPyramid : kNoPyramid;
    out.reserve(3 * nColumns + 2);
    if (iBefore < i0)
        AddSample(series, iBefore, out);
    const double dWidth = (tTo - tFrom) / static_cast<double>(nColumns);
    std::size_t iColumn = i0;
    for (std::size_t c = 0; c < nColumns && iColumn < i1; ++c) {
        const double tEnd = tFrom + static_cast<double>(c + 1) * dWidth;
        const std::size_t iEnd =
            c + 1 == nColumns ? i1
                              : static_cast<std::size_t>(std::lower_bound(first + iColumn, first + i1, tEnd) - first);
        if (iEnd == iColumn)
            continue;
        const SRangeExtremes extremes = pyramid.Extremes(series.values.first(nSize), iColumn, iEnd);
        std::array<std::size_t, 3> picks = {extremes.iMin, extremes.iMax, extremes.iFirstGap};
        std::sort(picks.begin(), picks.end());
        for (std::size_t k = 0; k < picks.size(); ++k) {
            if (picks[k] == SRangeExtremes::npos || (k > 0 && picks[k] == picks[k - 1]))
                continue;
            if (picks[k] == extremes.iFirstGap)
                out.push_back({times[picks[k]], kNaN});
            else
                AddSample(series, picks[k], out);
        }
        iColumn = iEnd;
    }
    if (i1 < iAfter)
        AddSample(series, i1, out);
}
