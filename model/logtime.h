#pragma once
// Time values of the acquisition logs: seconds of the wall clock the rows were written in, counted
// from 1970-01-01 00:00 of that clock, no time zone applied. A night reads 22:00 .. 06:00 whatever zone
// or summer time the viewing machine has, and a row after midnight simply carries the next day.

#include <ctime>
#include <string>

// The time value of a calendar date and clock time (no range check).
double LogTime(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
double LogTime(const std::tm& tm);
// The time value of the local wall clock now (whole seconds).
double LogTimeNow();
// The calendar date and clock time of a time value (whole seconds, rounded down).
std::tm LogTimeToTm(double dTime);
// The seconds since the midnight before dTime (0 .. 86399.x).
double LogTimeOfDay(double dTime);
// "2020-03-22 08:05:09".
std::string FormatLogTime(double dTime);
