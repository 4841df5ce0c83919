/*
 * Turns each station's run of silent rounds into the way it is read next. BeginRound must open a
 * round, since ReadOf relies on its probe choice and Record on its start time. Record then updates
 * the counters that later rounds are judged by.
 */
#include "ops/stationpresence.h"

void CStationPresence::BeginRound(CClock::TimePoint tNow) {
    m_tRound = tNow;
    m_nProbe = 0;
    for (int n = 1; n <= MAX_STATION; ++n) {
        const SStation& station = Of(n);
        // On equal due times the lower station number wins; the others stay due for later rounds.
        if (station.tAbsentSince && station.tNextProbe <= tNow &&
            (m_nProbe == 0 || station.tNextProbe < Of(m_nProbe).tNextProbe))
            m_nProbe = n;
    }
}

EStationRead CStationPresence::ReadOf(int nStation) const {
    const SStation& station = Of(nStation);
    if (station.tAbsentSince)
        return nStation == m_nProbe ? EStationRead::Brief : EStationRead::Skip;
    return station.nSilentRounds > 0 ? EStationRead::Brief : EStationRead::Full;
}

void CStationPresence::Record(int nStation, bool bHeard) {
    SStation& station = Of(nStation);
    if (bHeard) {
        if (station.tAbsentSince)
            station.dAbsentBeforeMs += MsBetween(*station.tAbsentSince, m_tRound);
        station.nSilentRounds = 0;
        station.tAbsentSince.reset();
        return;
    }
    ++station.nSilentRounds;
    if (!station.tAbsentSince && station.nSilentRounds >= kAbsentAfterRounds)
        station.tAbsentSince = m_tRound;
    // Counted from the round's start: silent in a round begun at 50000 ms, due again at 60000 with
    // the default period.
    if (station.tAbsentSince)
        station.tNextProbe = m_tRound + MsDuration(m_dProbeMs);
}

double CStationPresence::AbsentMs(int nStation, CClock::TimePoint tNow) const {
    const SStation& station = Of(nStation);
    return station.dAbsentBeforeMs + (station.tAbsentSince ? MsBetween(*station.tAbsentSince, tNow) : 0.0);
}
