/*
 * Converts between calendar time and a plain count of seconds using integer day arithmetic instead
 * of mktime, so that no time zone or summer time enters. LogTime goes through DaysFromCivil, and
 * LogTimeToTm goes back through CivilFromDays, its inverse; FormatLogTime builds on the latter.
 * The local zone matters in LogTimeNow alone.
 */
#include "model/logtime.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr long long kDaySec = 86400;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2020-03-22: era 5, yoe 20, doy 21, doe 7326, giving 730485 + 7326 - 719468 = 18343.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Takes the same steps backwards: 18343 gives era 5, doe 7326, yoe 20, doy 21 and mp 0, which is
// March 22, 2020.
void CivilFromDays(long long z, int& nYear, int& nMonth, int& nDay) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    nDay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    nYear = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (nMonth <= 2));
}
} // namespace

double LogTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    const long long nDays = DaysFromCivil(nYear, static_cast<unsigned>(nMonth), static_cast<unsigned>(nDay));
    // 2020-03-22 08:05:09 is 18343 * 86400 + 29109 = 1584864309.
    return static_cast<double>(nDays * kDaySec + nHour * 3600LL + nMinute * 60LL + nSecond);
}

double LogTime(const std::tm& tm) {
    return LogTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

double LogTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tmNow{};
    localtime_r(&now, &tmNow);
    return LogTime(tmNow);
}

std::tm LogTimeToTm(double dTime) {
    const auto nSec = static_cast<long long>(std::floor(dTime));
    long long nDays = nSec / kDaySec;
    long long nOfDay = nSec % kDaySec;
    // Division rounds towards zero, so times before 1970 need a step back: -1 becomes day -1,
    // second 86399, or 1969-12-31 23:59:59.
    if (nOfDay < 0) {
        nOfDay += kDaySec;
        --nDays;
    }
    // The weekday, day of the year and summer time fields stay 0.
    std::tm tm{};
    int nYear = 0, nMonth = 0, nDay = 0;
    CivilFromDays(nDays, nYear, nMonth, nDay);
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = static_cast<int>(nOfDay / 3600);
    tm.tm_min = static_cast<int>(nOfDay / 60 % 60);
    tm.tm_sec = static_cast<int>(nOfDay % 60);
    return tm;
}

double LogTimeOfDay(double dTime) {
    const double dOfDay = std::fmod(dTime, static_cast<double>(kDaySec));
    // fmod keeps the sign of dTime, hence the correction for times before 1970. Fractions of a
    // second are kept.
    return dOfDay < 0 ? dOfDay + kDaySec : dOfDay;
}

std::string FormatLogTime(double dTime) {
    const std::tm tm = LogTimeToTm(dTime);
    char szText[64];
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return szText;
}
