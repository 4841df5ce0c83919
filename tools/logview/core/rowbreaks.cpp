#include "tools/logview/core/rowbreaks.h"

#include <algorithm>

namespace {
// The steps a usual row period is taken from.
constexpr std::size_t kPeriodSteps = 1000;
} // namespace

double BreakAfter(std::span<const double> times) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < times.size() && steps.size() < kPeriodSteps; ++i)
        steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    return 5 * std::max(steps[steps.size() / 2], 1.0);
}

void CRowBreaks::Update(std::span<const double> times) {
    if (times.size() == m_nRows)
        return;
    // Until a log has all its period steps, a new row can change the period itself.
    if (times.size() < m_nRows || m_nRows <= kPeriodSteps) {
        m_dBreakAfter = BreakAfter(times);
        m_nRows = 0;
        m_vecRows.clear();
    }
    for (std::size_t i = std::max<std::size_t>(m_nRows, 1); i < times.size(); ++i)
        if (m_dBreakAfter > 0 && times[i] - times[i - 1] > m_dBreakAfter)
            m_vecRows.push_back(i);
    m_nRows = times.size();
}
