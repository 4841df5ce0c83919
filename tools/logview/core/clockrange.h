#pragma once
// Time ranges given as clock times ("--from 22:00 --to 06:00"), placed on the days of the data.

#include <optional>
#include <string_view>

// Seconds after midnight of "HH:MM" or "HH:MM:SS" (00:00 .. 23:59:59); none for anything else.
std::optional<int> ParseClockTime(std::string_view text);

struct SLogRange {
    double dFrom = 0;
    double dTo = 0;
};

// The range for clock times on data from dFirst to dLast (time values). from: the first time the data
// passes that clock time, or where it never does, that clock time on the day before the first row, its
// day or the day after, whichever range covers most of the data (the first row when not given);
// to: the first time it is that clock time after from, so 22:00 .. 06:00 spans midnight (the last row
// when not given).
SLogRange ResolveClockRange(std::optional<int> nFromSec, std::optional<int> nToSec, double dFirst, double dLast);
