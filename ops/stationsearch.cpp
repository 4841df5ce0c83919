#include "ops/stationsearch.h"

#include "model/myproductorpara.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kProgressEnd = 66;
// The quick search's hint when nothing answered its short waits.
constexpr const char* kQuickNothing = "快速搜索没有检测到仪表!\n\n响应延时较长的仪表(最长600毫秒)需要更长的超时时间，"
                                      "请加大超时时间或取消\"快速搜索\"后使用普通搜索。";
constexpr const char* kQuickGarbled = "快速搜索对每个工位号只询问一次：有 %d 个工位号的应答有误(校验错、长度不对或"
                                      "来自别的工位号)，这些仪表可能没有找到。请取消\"快速搜索\"后使用普通搜索。";

// A whole reply came back but was unusable (bad CRC, not the one asked for): a noisy line, not an
// empty station. A short reply is not counted: the quick probe's silence ends the same way.
bool Garbled(CCommResult result) {
    return result == COMM_CRC_ERROR || result == COMM_UNKNOWN || result == COMM_WRONG_STATION;
}

// The port is closed (never opened, or dropped with its device): nothing on the line can answer.
bool LineLost(CCommResult result) {
    return result == COMM_PORT_CLOSED;
}
} // namespace

CStationSearchOutcome SearchStations(const COpContext& ctx, const CStationSearchSettings& settings,
                                     const CStationFound& fnFound) {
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
        outcome.nReached = nStation;
        // Each probe names its station: the engine's target station is never touched.
        const uint8_t byStation = static_cast<uint8_t>(nStation);
        for (int nAttempt = 0; nAttempt < nAttempts; ++nAttempt) {
            const CCommResult reply = settings.Quick()
                                          ? ctx.com.Modbus_Probe_Station_CS(settings.nQuickTimeoutMs, byStation)
                                          : ctx.com.Modbus_Read_Para_CS(READ_DE, nullptr, byStation);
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
            if (nAttempt == nAttempts - 1 && Garbled(reply))
                ++outcome.nGarbled;
        }
    }
    if (outcome.Ok() && outcome.found.empty())
        outcome.Say(settings.Quick() ? kQuickNothing : kNoStationFound);
    if (outcome.Ok() && settings.Quick() && outcome.nGarbled > 0)
        outcome.Say(QuickSearchGarbledText(outcome.nGarbled));
    ctx.progress.SetPos(0);
    return outcome;
}

std::string QuickSearchGarbledText(int nGarbled) {
    char szText[512];
    std::snprintf(szText, sizeof szText, kQuickGarbled, nGarbled);
    return szText;
}
