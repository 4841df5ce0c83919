#include "ops/stationsearch.h"

#include "model/myproductorpara.h"

#include <algorithm>

namespace {
constexpr int kProgressEnd = 66;
// The quick search's hint when nothing answered its short waits.
constexpr const char* kQuickNothing = "快速搜索没有检测到仪表!\n\n响应延时较长的仪表(最长600毫秒)需要更长的超时时间，"
                                      "请加大超时时间或取消\"快速搜索\"后使用普通搜索。";

// The port is closed (never opened, or dropped with its device): nothing on the line can answer.
bool LineLost(CCommResult result) {
    return result == COMM_PORT_CLOSED;
}

// Restores the engine's station address however the search ends.
class CAddressKeeper {
public:
    explicit CAddressKeeper(CmySerialCommunication& com) : m_com(com), m_byAddress(com.GetStationAddress()) {}
    ~CAddressKeeper() { m_com.SetStationAddress(m_byAddress); }
    CAddressKeeper(const CAddressKeeper&) = delete;
    CAddressKeeper& operator=(const CAddressKeeper&) = delete;

private:
    CmySerialCommunication& m_com;
    uint8_t m_byAddress;
};
} // namespace

CStationSearchOutcome SearchStations(const COpContext& ctx, const CStationSearchSettings& settings,
                                     const CStationFound& fnFound) {
    const CAddressKeeper keeper(ctx.com);
    const int nLast = std::clamp(settings.nMaxStation, 1, MAX_STATION);
    // A quick search gives each station one short try instead of two full ones.
    const int nAttempts = settings.Quick() ? 1 : 2;
    ctx.progress.SetRange(0, kProgressEnd);
    ctx.progress.SetPos(0);
    CStationSearchOutcome outcome;
    int nProgress = 0;
    for (int nStation = 1; nStation <= nLast && outcome.Ok(); ++nStation) {
        if (ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
            break;
        }
        ctx.com.SetStationAddress(static_cast<uint8_t>(nStation));
        for (int nAttempt = 0; nAttempt < nAttempts; ++nAttempt) {
            const CCommResult reply = settings.Quick() ? ctx.com.Modbus_Probe_Station_CS(settings.nQuickTimeoutMs)
                                                       : ctx.com.Modbus_Read_Para_CS(READ_DE, nullptr);
            ctx.progress.SetPos(nProgress);
            nProgress += 2 / nAttempts;
            if (reply == COMM_OK) {
                outcome.found.push_back(nStation);
                fnFound(nStation, static_cast<int>(outcome.found.size()));
                break;
            }
            if (ctx.Stopped()) {
                outcome.result = COMM_STOPPED;
                break;
            }
            if (LineLost(reply)) {
                outcome.Fail(reply, "搜索仪表异常!\n 错误原因:");
                break;
            }
        }
    }
    if (outcome.Ok() && outcome.found.empty())
        outcome.Say(settings.Quick() ? kQuickNothing : kNoStationFound);
    ctx.progress.SetPos(0);
    return outcome;
}
