/*
 * Works out the cursor figures by binary search, so times must be in ascending order. CursorRow
 * finds the row under a cursor, ValueAt turns it into a value, and CursorStats adds one pass over
 * the rows between the two cursors. NaN stands both for a failed reading and for a figure that
 * can't be given.
 */
#include "tools/logview/core/cursorstats.h"

#include <algorithm>
#include <limits>

namespace {
constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// The value of the last sample at or before dTime; NaN before the first sample.
double ValueAt(std::span<const double> times, std::span<const float> values, double dTime) {
    const std::size_t iRow = CursorRow(times, dTime);
    return iRow < times.size() ? static_cast<double>(values[iRow]) : kNoFigure;
}
} // namespace

std::size_t CursorRow(std::span<const double> times, double dTime) {
    // Times 10, 20, 20, 30 and a cursor at 20 give position 3, so row 2, the later of the equal
    // times.
    const auto it = std::upper_bound(times.begin(), times.end(), dTime);
    return it == times.begin() ? times.size() : static_cast<std::size_t>(it - times.begin()) - 1;
}

SCursorStats CursorStats(std::span<const double> times, std::span<const float> values, double dCursor1,
                         double dCursor2) {
    // Cut to the shorter span so that a row found in times is also a valid index into values.
    times = times.first(std::min(times.size(), values.size()));
    SCursorStats stats;
    stats.dValue1 = ValueAt(times, values, dCursor1);
    stats.dValue2 = ValueAt(times, values, dCursor2);
    stats.dDeltaT = dCursor2 - dCursor1;
    stats.dDeltaValue = stats.dValue2 - stats.dValue1;
    const auto i0 = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), std::min(dCursor1, dCursor2)) - times.begin());
    const auto i1 = static_cast<std::size_t>(
        std::upper_bound(times.begin(), times.end(), std::max(dCursor1, dCursor2)) - times.begin());
    double dMin = std::numeric_limits<double>::infinity(), dMax = -dMin, dSum = 0;
    for (std::size_t i = i0; i < i1; ++i) {
        const double dValue = values[i];
        // Only NaN differs from itself; adding one would turn the whole sum into NaN.
        if (dValue != dValue) {
            ++stats.nFailed;
            continue;
        }
        dMin = std::min(dMin, dValue);
        dMax = std::max(dMax, dValue);
        dSum += dValue;
    }
    stats.nSamples = i1 > i0 ? i1 - i0 : 0;
    const std::size_t nGood = stats.nSamples - stats.nFailed;
    stats.dMin = nGood > 0 ? dMin : kNoFigure;
    stats.dMax = nGood > 0 ? dMax : kNoFigure;
    stats.dAverage = nGood > 0 ? dSum / static_cast<double>(nGood) : kNoFigure;
    return stats;
}
