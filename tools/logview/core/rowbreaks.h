#pragma once
// Where a log's line breaks because acquisition stopped (two runs appended to one file, a pause):
// the rows that came more than five usual row periods after the row before, so that the stretch
// without rows is drawn as a gap, never as a straight line from the last value to the next. Kept up
// to date with a log that grows: only the new rows are looked at.

#include <cstddef>
#include <span>
#include <vector>

// A break length for a log's times: five times its usual row period (the median of its first steps),
// so that a stop of acquisition shows as a gap, a late row does not; 0 for fewer than two rows.
double BreakAfter(std::span<const double> times);

class CRowBreaks {
public:
    // Brings the breaks up to date with times: the new rows of a grown log; everything again for a
    // log read anew (fewer rows) or one whose first steps still set its usual period.
    void Update(std::span<const double> times);
    // The rows a break comes before, ascending.
    std::span<const std::size_t> Rows() const { return m_vecRows; }

private:
    double m_dBreakAfter = 0;
    std::size_t m_nRows = 0; // rows looked at
    std::vector<std::size_t> m_vecRows;
};
