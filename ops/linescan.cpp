/*
 * Tries the combinations of baud rate, parity and stop bits in nested loops, with 8 data bits
 * throughout. For each one the port is closed, loaded with the setting, opened and probed. An
 * answer is recorded with its type code and handed to the caller before the next setting is tried.
 */
#include "ops/linescan.h"

#include "comm/baudtable.h"
#include "ops/productinfo.h"
#include "ops/stationsearch.h"

#include <iterator>

namespace {
constexpr int kScanParities[] = {0, 1, 2}; // none, odd, even
constexpr int kStopBits[] = {0, 2};    // one, two

// The product type code of the station that answered; "?" when it says none.
std::string TypeCode(const COpContext& ctx) {
    const CIdentBlockOutcome block = ReadIdentBlock(ctx, kIdentTypeCode);
    return block.Ok() ? block.vecTexts.front() : "?";
}
} // namespace

CLineScanOutcome ScanLines(const COpContext& lineCtx, const CLineScanSettings& settings,
                           const std::function<void(const CLineFound&)>& fnFound) {
    const COpContext ctx = lineCtx.At(settings.nStation);
    CLineScanOutcome outcome;
    // Each baud rate gives 3 × 2 = 6 settings.
    outcome.nSettings = static_cast<int>(std::size(kBaudCodes) * std::size(kScanParities) * std::size(kStopBits));
    for (const CBaudCode& baud : kBaudCodes) {
        const int nBaud = baud.nBaudRate;
        for (int nParity : kScanParities) {
            for (int nStopBits : kStopBits) {
                // Tested before the count goes up, so nTried leaves out a setting not begun. What
                // was found so far stays in the outcome.
                if (ctx.Stopped()) {
                    outcome.result = COMM_STOPPED;
                    return outcome;
                }
                ++outcome.nTried;
                const CSerialLineSettings line{nBaud, 8, nParity, nStopBits};
                outcome.lastLine = line;
                ctx.com.CloseSerialPort();
                ctx.com.LoadPortSettings(line);
                if (!ctx.com.OpenSerialPort())
                    continue; // the port cannot take this setting
                if (ctx.com.Modbus_Probe_Station_CS(settings.nTimeoutMs, ctx.station) != COMM_OK)
                    continue;
                // The reference points into the vector, whose elements may move when it grows, so
                // fnFound must copy what it wants to keep.
                const CLineFound& found = outcome.found.emplace_back(line, ctx.com.GetReplyAddress(), TypeCode(ctx));
                fnFound(found);
            }
        }
    }
    if (outcome.found.empty())
        outcome.Say(kNoStationFound);
    return outcome;
}
