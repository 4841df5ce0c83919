#pragma once
// The acquisition's rule for silent stations, so that a dead instrument costs the others nothing. A
// station silent in its last round is read briefly (a silent try ends the read at its reply
// deadline); after kAbsentAfterRounds silent rounds in a row it is absent: it is asked once every
// probe period instead of every round, at most one absent station per round, and its file keeps
// its rows with empty values. The first answer makes it present again, read in full from the next
// round on. The page and the command line both run their acquisition through this rule.

#include "model/myproductorpara.h"
#include "platform/clock.h"

#include <array>
#include <optional>

inline constexpr int kAbsentAfterRounds = 3;
inline constexpr double kAbsentProbeMs = 10000;

// How one station is read in one round.
enum class EStationRead {
    Full,  // every try and silence poll
    Brief, // a silent try ends the read, and a silent read ends the station's round
    Skip,  // absent, not its turn to be probed: not asked at all
};

class CStationPresence {
public:
    explicit CStationPresence(double dProbeMs = kAbsentProbeMs) : m_dProbeMs(dProbeMs) {}

    // The round starting at tNow: chooses the absent station to probe in it, if one is due (the one
    // waiting longest). Probes fall due a probe period after the start of the round that asked last.
    void BeginRound(CClock::TimePoint tNow);
    EStationRead ReadOf(int nStation) const;
    // What station nStation did in this round: bHeard when any of its reads got a reply. A station
    // not read (a lost port, a stop) is not recorded.
    void Record(int nStation, bool bHeard);

    bool IsAbsent(int nStation) const { return Of(nStation).tAbsentSince.has_value(); }
    // How long the station has been absent in all, up to tNow.
    double AbsentMs(int nStation, CClock::TimePoint tNow) const;

private:
    struct SStation {
        int nSilentRounds = 0;
        std::optional<CClock::TimePoint> tAbsentSince;
        CClock::TimePoint tNextProbe{};
        double dAbsentBeforeMs = 0; // earlier absences
    };
    const SStation& Of(int nStation) const { return m_stations.at(static_cast<std::size_t>(nStation)); }
    SStation& Of(int nStation) { return m_stations.at(static_cast<std::size_t>(nStation)); }

    double m_dProbeMs;
    std::array<SStation, MAX_STATION + 1> m_stations{};
    CClock::TimePoint m_tRound{}; // when this round began
    int m_nProbe = 0;             // the absent station probed in this round; 0: none
};
