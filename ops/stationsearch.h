#pragma once
// The search for the instruments on the line: every station from 1 up to the largest one searched
// is asked for its station parameter, normally with two tries of the full reply wait each, in a
// quick search with one probe of a short time-out.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* kNoStationFound = "没有检测到仪表!";

struct CStationSearchSettings {
    int nMaxStation = 32;    // the last station asked (station 1 is always asked, 32 at most)
    int nQuickTimeoutMs = 0; // the quick search's reply wait; 0: a normal search
    bool Quick() const { return nQuickTimeoutMs > 0; }
};

// Stations that answered, in the order found. The result is COMM_OK when every station was asked,
// COMM_STOPPED after a stop, or the failed send that ended the search: a lost or closed port, on
// which no station can answer. The messages: none after a stop, else why it ended or that nothing
// answered; a quick search with unusable replies also says it tried each station once and
// suggests the normal search, which tries again.
struct CStationSearchOutcome : COpOutcome {
    std::vector<int> found;
    int nGarbled = 0; // stations whose last reply was there but unusable (bad CRC, foreign, cut short)
    int nReached = 0; // the last station asked, or being asked when the search ended
};

// Told of each station as it answers: the station and how many have answered so far, it included.
using CStationFound = std::function<void(int nStation, int nFoundCount)>;

// The quick search's word on nGarbled unusable replies: it asked each station once; the normal
// search asks again.
std::string QuickSearchGarbledText(int nGarbled);

// Each probe names its station; the engine's target station is left alone. Progress: 0..66, two
// steps a station.
CStationSearchOutcome SearchStations(const COpContext& ctx, const CStationSearchSettings& settings,
                                     const CStationFound& fnFound);
