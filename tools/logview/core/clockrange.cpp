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

// The range starting at dFrom up to the first dTo clock time after it; a day when there is no dTo.
SLogRange RangeFrom(double dFrom, std::optional<int> nToSec) {
    if (!nToSec)
        return {dFrom, dFrom + kDaySec};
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
    SLogRange range = RangeFrom(dFirst, nToSec);
    if (nFromSec) {
        // The first time the data passes that clock time; where it never does (a night started after
        // midnight, asked from 22:00), the clock time on the day before, on the first row's day or after,
        // whichever range covers most of the data.
        double dBest = -kDaySec * 3;
        for (int nDay = -1; nDay <= 1; ++nDay) {
            const SLogRange candidate = RangeFrom(DayOf(dFirst) + nDay * kDaySec + *nFromSec, nToSec);
            if (candidate.dFrom >= dFirst && candidate.dFrom <= dLast) {
                range = candidate;
                break;
            }
            if (Overlap(candidate, dFirst, dLast) > dBest) {
                dBest = Overlap(candidate, dFirst, dLast);
                range = candidate;
            }
        }
    }
    if (!nToSec)
        range.dTo = dLast;
    return range;
}
