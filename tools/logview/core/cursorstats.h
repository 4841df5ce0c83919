#pragma once
// What the cursor panel shows for one series and two cursor times.

#include <cstddef>
#include <span>

struct SCursorStats {
    double dValue1 = 0;     // value at the first cursor: the last sample at or before it (NaN: none, or failed)
    double dValue2 = 0;     // the same at the second cursor
    double dDeltaT = 0;     // second cursor - first cursor, seconds
    double dDeltaValue = 0; // dValue2 - dValue1 (NaN when either is)
    double dMin = 0;        // over the samples between the cursors (NaN when none read well)
    double dMax = 0;
    double dAverage = 0;
    std::size_t nSamples = 0; // samples between the cursors, failed ones included
    std::size_t nFailed = 0;  // failed readings (empty fields) between the cursors
};

// The row a cursor at dTime stands on, whose value it shows: the last row at or before dTime;
// times.size() when dTime is before the first row.
std::size_t CursorRow(std::span<const double> times, double dTime);

// Cursor times may come in any order; "between" takes the samples from the earlier to the later
// cursor, both ends included.
SCursorStats CursorStats(std::span<const double> times, std::span<const float> values, double dCursor1,
                         double dCursor2);
