/*
 * Reads or writes the single parameter READ_CDLY. Both directions run their exchange through
 * DelayExchange, which moves the bar and filters the result, then set the outcome's text and
 * return the bar to 0 on success and failure alike.
 */
#include "ops/productdelay.h"

#include "ops/stepresult.h"

#include <cmath>

namespace {
// The bar of a delay command: 1 and 2 before the exchange, 3 after it, 4 when it succeeded.
template <class TExchange> CCommResult DelayExchange(const COpContext& ctx, TExchange exchange) {
    ctx.progress.SetRange(0, 5);
    ctx.progress.SetPos(1);
    ctx.progress.SetPos(2);
    // The exchange runs inside this call, so the positions before it show while the instrument is
    // awaited.
    const CCommResult result = StepResult(ctx, exchange());
    ctx.progress.SetPos(3);
    if (result.IsOk())
        ctx.progress.SetPos(4);
    return result;
}
} // namespace

CProductDelayOutcome ReadProductDelay(const COpContext& ctx) {
    CProductDelayOutcome outcome;
    float fDelay = 0;
    const CCommResult result =
        DelayExchange(ctx, [&] { return ctx.com.Modbus_Read_Para_CS(READ_CDLY, &fDelay, ctx.station); });
    // 12.7 becomes 12, and -0.4 truncates to -0, which the addition turns into 0.
    if (result.IsOk())
        outcome.dDelayMs = std::trunc(static_cast<double>(fDelay)) + 0.0; // + 0.0: no "-0"
    else
        outcome.Fail(result, "读出参数 通讯延时 错误.\n 错误原因:");
    ctx.progress.SetPos(0);
    return outcome;
}

COpOutcome WriteProductDelay(const COpContext& ctx, unsigned nDelayMs) {
    COpOutcome outcome;
    // A float holds whole numbers exactly only up to 16777216; larger delays may be rounded.
    const CCommResult result = DelayExchange(
        ctx, [&] { return ctx.com.Modbus_Write_Para_CS(READ_CDLY, static_cast<float>(nDelayMs), ctx.station); });
    if (result.IsOk())
        outcome.Say("通讯延时参数写入成功!");
    else
        outcome.Fail(result, "写入参数 通讯延时 错误.\n 错误原因:");
    ctx.progress.SetPos(0);
    return outcome;
}
