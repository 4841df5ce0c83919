/*
 * Writes a made-up night of readings through CAcquireFile. GenerateNight checks the stations and
 * gives each its header data, opens the data files, then writes one row per period, asking
 * NightReading for the values and NightRowTime for the time. Readings are computed from the plan,
 * station and row alone, without random numbers, so the same arguments give the same reading
 * again.
 */
#include "tools/logview/core/nightgenerator.h"

#include "model/logtime.h"

#include <array>

namespace {
// A value on a 1/8 grid, so that "%10.3f" writes it exactly.
float Eighths(int nEighths) {
    return static_cast<float>(nEighths) / 8.0f;
}

// A plausible instrument for the header block.
CmyProductorPara NightInstrument(int nStation) {
    CmyProductorPara para;
    para.m_strTypeCode = "PT-" + std::to_string(100 + nStation) + "压力变送器";
    para.m_strProductNo = "SN2020" + std::to_string(1000 + nStation);
    para.m_fSensorHigh = 2500;
    para.m_fSensorLow = -100;
    para.m_fRangeHigh = 1600;
    para.m_fRangeLow = 0;
    para.m_fSetPoint1 = 120;
    para.m_fResetPoint1 = 100;
    para.m_nOutMode1 = 1;
    para.m_fSetPoint2 = 80;
    para.m_fResetPoint2 = 90;
    para.m_nOutMode2 = 2;
    return para;
}
} // namespace

SLiveReading NightReading(const SNightPlan& plan, int nStation, int nRow) {
    SLiveReading reading;
    // Station 1, row 10: (70 + 13) % 256 = 83 eighths, or 10.375, so the pressure is 800 + 10.375
    // + 1 = 811.375.
    reading.fPressure = 800.0f + Eighths((nRow * 7 + nStation * 13) % 256) + static_cast<float>(nStation);
    reading.fCurrent = 4.0f + Eighths((nRow / 10 + nStation) % 128);
    reading.fStaticPressure = 50.0f + Eighths((nRow / 60) % 64);
    reading.fTemperature = 20.0f + Eighths((nRow / 300 + nStation) % 40);
    // Set before the gaps, so a gap on the same row still removes the spike when the pressure is
    // the part that fails.
    if (nRow == plan.nSpikeRow)
        reading.fPressure = plan.fSpike;
    // A failed current read empties the current; a failed pressure read the other three.
    if (plan.nGapEvery > 0 && (nRow + nStation) % plan.nGapEvery == 0) {
        // With nGapEvery 100, station 1 fails at rows 99, 199 and so on: 99 / 100 is 0 and empties
        // the current, 199 / 100 is 1 and empties the other three.
        if ((nRow / plan.nGapEvery) % 2 == 0) {
            reading.fCurrent.reset();
        } else {
            reading.fPressure.reset();
            reading.fStaticPressure.reset();
            reading.fTemperature.reset();
        }
    }
    return reading;
}

std::tm NightRowTime(const SNightPlan& plan, int nRow) {
    return LogTimeToTm(LogTime(plan.tmStart) + static_cast<double>(nRow) * plan.nPeriodSec);
}

bool GenerateNight(const SNightPlan& plan, std::string& strError) {
    // Indexed by station number, so slot 0 stays unused; the range check below has to come before
    // the indexing.
    std::array<CmyProductorPara, MAX_STATION + 1> para;
    for (int nStation : plan.vecStations) {
        if (nStation < 1 || nStation > MAX_STATION) {
            strError = "station " + std::to_string(nStation) + " is not 1..32";
            return false;
        }
        para[static_cast<std::size_t>(nStation)] = NightInstrument(nStation);
    }
    CAcquireFile files;
    if (files.OpenDataFiles(plan.strFolder, plan.strName, true, plan.vecStations, para) != CAcquireFile::ACQ_OK) {
        strError = files.ErrorFile() + ": " + files.ErrorText();
        return false;
    }
    std::array<SLiveReading, MAX_STATION + 1> readings;
    for (int nRow = 0; nRow < plan.nRows; ++nRow) {
        for (int nStation : plan.vecStations)
            readings[static_cast<std::size_t>(nStation)] = NightReading(plan, nStation, nRow);
        if (files.WriteDataRows(readings, NightRowTime(plan, nRow)) != CAcquireFile::ACQ_OK) {
            strError = files.ErrorFile() + ": " + files.ErrorText();
            return false;
        }
    }
    return true;
}
