#include "tools/logview/core/clockrange.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {
constexpr double kDaySec = 86400;

// One or two digits at the front of text, dropped; -1 when there are none.
int TakeDigits(std::string_view& text, std::size_t nMaxDigits) {
    std::size_t nDigits = 0;
    while (nDigits < text.size() && nDigits < nMaxDigits && text[nDigits] >= '0' && text[nDigits] <= '9')
        ++nDigits;
    int nValue = -1;
    if (nDigits > 0)
        std::from_chars(text.data(), text.data() + nDigits, nValue);
    text.remove_prefix(nDigits);
    return nValue;
}

double DayOf(double dTime) {
    return std::floor(dTime / kDaySec) * kDaySec;
}

// The range starting at dFrom: up to the first dTo clock time after it, or to dLast.
SLogRange RangeFrom(double dFrom, std::optional<int> nToSec, double dLast) {
    if (!nToSec)
        return {dFrom, dLast};
    double dTo = DayOf(dFrom) + *nToSec;
    if (dTo <= dFrom)
        dTo += kDaySec;
    return {dFrom, dTo};
}

double Overlap(const SLogRange& range, double dFirst, double dLast) {
    return std::min(range.dTo, dLast) - std::max(range.dFrom, dFirst);
}
} // namespace

std::optional<int> ParseClockTime(std::string_view text) {
    const int nHour = TakeDigits(text, 2);
    if (nHour < 0 || nHour > 23 || !text.starts_with(':'))
        return std::nullopt;
    text.remove_prefix(1);
    const std::size_t nMinuteDigits = text.size();
    const int nMinute = TakeDigits(text, 2);
    if (nMinute < 0 || nMinute > 59 || nMinuteDigits - text.size() != 2)
        return std::nullopt;
    int nSecond = 0;
    if (text.starts_with(':')) {
        text.remove_prefix(1);
        const std::size_t nSecondDigits = text.size();
        nSecond = TakeDigits(text, 2);
        if (nSecond < 0 || nSecond > 59 || nSecondDigits - text.size() != 2)
            return std::nullopt;
    }
    if (!text.empty())
        return std::nullopt;
    return nHour * 3600 + nMinute * 60 + nSecond;
}

SLogRange ResolveClockRange(std::optional<int> nFromSec, std::optional<int> nToSec, double dFirst, double dLast) {
    if (!nFromSec)
        return RangeFrom(dFirst, nToSec, dLast);
    // A night that was started after midnight still means the evening before: of the clock time on the
    // first row's day and on the day before, the one whose range covers more of the data.
    const SLogRange sameDay = RangeFrom(DayOf(dFirst) + *nFromSec, nToSec, dLast);
    const SLogRange dayBefore = RangeFrom(DayOf(dFirst) - kDaySec + *nFromSec, nToSec, dLast);
    return Overlap(dayBefore, dFirst, dLast) > Overlap(sameDay, dFirst, dLast) ? dayBefore : sameDay;
}
