#pragma once
// The change of an instrument's own station or line settings: the new values are written to the
// station the engine addresses, the instrument is reset there so that it takes them, and the port
// is closed and opened again with the new settings.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <optional>
#include <string>
#include <vector>

struct CLineChange {
    int nBaudCode = 1;    // as the instrument numbers its baud rates
    int nBaudRate = 9600; // the port's rate for that code
    int nParity = 0;      // 0 none, 1 odd, 2 even
    int nStopIndex = 0;   // 0 one stop bit, 1 two
};

struct CStationChange {
    int nStation = 1;
    std::string strStationText; // as the user gave it, for the trace
};

// What the instrument took, also when a later step failed; the result of the step that ended the
// change (COMM_OK: reset and reopened). Messages: the failed step's, or the success; none after a
// stop.
struct CCommChangeOutcome : COpOutcome {
    std::optional<int> nBaudCode;
    std::optional<int> nParity;
    std::optional<int> nStopIndex;
    std::optional<int> nStation;
    int nAddressed = 0; // the station the change was sent to (0: the broadcast address)
};

// What the tool knows of the stations on the line: those found, in the order found, and those known
// to answer (found, or set online by hand), ascending.
struct CStationList {
    std::vector<int> found;
    std::vector<int> online;
};

// The list after the instrument at nFrom took the station nTo: nTo takes nFrom's place among the found
// (once: it is not listed twice when it was found already) and answers now, nFrom no longer does. An
// instrument no search found stays out of the found list. After a change sent to the broadcast
// address the instrument that took it is not known: nTo answers, nothing is taken away.
CStationList FollowStationChange(CStationList list, int nFrom, int nTo);

// Writes the station; after the reset the engine addresses the new station. Progress: 0..5.
CCommChangeOutcome ChangeStation(const COpContext& ctx, const CStationChange& change);
// Writes baud rate, parity and stop bits, each set on the engine as the instrument takes it, and
// tells the new settings in status pane 3 ("COM3:9600,偶,"). Progress: 0..5.
CCommChangeOutcome ChangeLineSettings(const COpContext& ctx, const CLineChange& change);
