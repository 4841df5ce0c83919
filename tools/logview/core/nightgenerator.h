#pragma once
// A night of acquisition files made by the acquisition writer itself, for tests and the benchmark:
// every station's file with its header block, one row per period, a failed reading now and then
// (empty fields) and a one-row spike. Values are multiples of 1/8, so they read back exactly.

#include "model/acquirefile.h"

#include <ctime>
#include <string>
#include <vector>

struct SNightPlan {
    std::string strFolder;
    std::string strName = "20200322";
    std::vector<int> vecStations = {1, 2, 3}; // 1..32
    int nRows = 100;
    std::tm tmStart{}; // time of the first row (a row per nPeriodSec after it)
    int nPeriodSec = 1;
    int nGapEvery = 0;      // every nGapEvery-th row of a station has failed readings (0: none)
    int nSpikeRow = -1;     // the row whose pressure spikes (-1: none)
    float fSpike = 1000.0f; // the spike's pressure
};

// The readings of a station's row in the night of plan.
SLiveReading NightReading(const SNightPlan& plan, int nStation, int nRow);
// The time of a row, as a calendar time.
std::tm NightRowTime(const SNightPlan& plan, int nRow);
// Writes the files; false with the system's text in strError when the writer refused.
bool GenerateNight(const SNightPlan& plan, std::string& strError);
