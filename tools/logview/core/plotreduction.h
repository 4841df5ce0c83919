#pragma once
// The points to draw for one series on a plot nPixels wide: per pixel column (a wide one ends on a
// block of the series' summary, within half a column) the minimum and the maximum in time order, so that a one-second
// spike is drawn at any zoom, and a failed reading as a break in the line (a NaN point), never as zero; so is a stretch
// without rows. Where the range holds no more samples than columns, the samples themselves. One sample beyond each end
// of the range is included, so the line reaches the edges while panning. Our own, in front of the plotting library, so
// that it could be replaced.
// A column holding the end of a stretch without rows is drawn as two parts, one either side of the
// break.

#include "tools/logview/core/minmaxpyramid.h"

#include <span>
#include <vector>

// Laid out as the plotting library's (key, value) pair, so it can be copied over in one go.
struct SPlotPoint {
    double t;
    double v;
};

// One series: times ascending, values with NaN for failed readings, the pyramid built over values.
struct SPlotSeries {
    std::span<const double> times;
    std::span<const float> values;
    const CMinMaxPyramid* pPyramid = nullptr; // null: the values are scanned (slower, same points)
    // The rows after a stop of acquisition, ascending (CRowBreaks): the line breaks before each, also
    // inside a pixel column; none: never.
    std::span<const std::size_t> breaks{};
};

// Fills out with the points to draw for [tFrom, tTo] on nPixels columns (out is cleared first).
void ReduceMinMax(const SPlotSeries& series, double tFrom, double tTo, int nPixels, std::vector<SPlotPoint>& out);

// ReduceMinMax for every series at once (out[i] for series[i]), the work shared between this thread and
// one more: a redraw of a whole night of many stations then takes half the time on two cores.
void ReduceMinMaxAll(std::span<const SPlotSeries> series, double tFrom, double tTo, int nPixels,
                     std::vector<std::vector<SPlotPoint>>& out);
