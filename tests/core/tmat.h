#pragma once
// A broken-down local time for the tests of the data files and what is made from them.

#include <ctime>

inline std::tm At(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    tm.tm_sec = nSecond;
    return tm;
}
