#include "ops/linescan.h"

#include "comm/baudtable.h"
#include "ops/stationsearch.h"
#include "platform/gbk.h"

#include <cstring>

namespace {
constexpr int kParities[] = {0, 1, 2}; // none, odd, even
constexpr int kStopBits[] = {0, 2};    // one, two

// The product type code of the station that answered; "?" when it says none.
std::string TypeCode(CmySerialCommunication& com) {
    uint8_t buf[32] = {};
    if (com.Modbus_Read_ProductIdentifyCode_CS(1, buf) != COMM_OK)
        return "?";
    const auto* pEnd = static_cast<const uint8_t*>(std::memchr(buf, 0, sizeof buf));
    const std::size_t nLen = pEnd != nullptr ? static_cast<std::size_t>(pEnd - buf) : sizeof buf;
    return GbkToUtf8(std::string_view(reinterpret_cast<const char*>(buf), nLen));
}
} // namespace

CLineScanOutcome ScanLines(const COpContext& ctx, const CLineScanSettings& settings,
                           const std::function<void(const CLineFound&)>& fnFound) {
    ctx.com.SetStationAddress(static_cast<uint8_t>(settings.nStation));
    CLineScanOutcome outcome;
    for (const CBaudCode& baud : kBaudCodes) {
        const int nBaud = baud.nBaudRate;
        for (int nParity : kParities) {
            for (int nStopBits : kStopBits) {
                if (ctx.Stopped()) {
                    outcome.result = COMM_STOPPED;
                    return outcome;
                }
                const CSerialLineSettings line{nBaud, 8, nParity, nStopBits};
                ctx.com.CloseSerialPort();
                ctx.com.LoadPortSettings(line);
                if (!ctx.com.OpenSerialPort())
                    continue; // the port cannot take this setting
                if (ctx.com.Modbus_Probe_Station_CS(settings.nTimeoutMs) != COMM_OK)
                    continue;
                const CLineFound& found =
                    outcome.found.emplace_back(line, ctx.com.GetReplyAddress(), TypeCode(ctx.com));
                fnFound(found);
            }
        }
    }
    if (outcome.found.empty())
        outcome.Say(kNoStationFound);
    return outcome;
}
