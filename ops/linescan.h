#pragma once
// The scan for the line settings of an unknown instrument: every baud rate the instruments offer,
// every parity and both stop bits, one short probe each.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <functional>
#include <string>
#include <vector>

struct CLineScanSettings {
    int nTimeoutMs = 150; // the reply wait of each probe
    int nStation = 0;     // the station asked; 0: whichever instrument answers
};

// A setting an instrument answered at: the station it answered as and its product type code
// (identification block 1; "?" when that read failed).
struct CLineFound {
    CSerialLineSettings line;
    int nStation = 0;
    std::string strTypeCode;
};

// The settings answered at, in scan order. Nothing found: "没有检测到仪表!", unless a stop ended
// the scan (COMM_STOPPED).
struct CLineScanOutcome : COpOutcome {
    std::vector<CLineFound> found;
    int nTried = 0;               // the settings tried, the last one perhaps cut short by a stop
    int nSettings = 0;            // every setting the scan tries
    CSerialLineSettings lastLine; // the last setting tried
};

// Reopens the engine's port at each setting (a setting the port cannot take is passed over) and
// leaves it at the last one. Every request goes to settings.nStation; the engine's target station is
// left alone. fnFound is told of each setting as it answers.
CLineScanOutcome ScanLines(const COpContext& ctx, const CLineScanSettings& settings,
                           const std::function<void(const CLineFound&)>& fnFound);
