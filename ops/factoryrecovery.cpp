/*
 * Runs one recovery exchange with the addressed station and turns its result into an outcome, a
 * message and progress.
 */
#include "ops/factoryrecovery.h"

#include "ops/stepresult.h"

namespace {
constexpr double kShowEndMs = 50; // the full bar stays a moment before it empties
} // namespace

COpOutcome RecoverFactoryData(const COpContext& ctx) {
    COpOutcome outcome;
    ctx.progress.SetRange(0, 2);
    ctx.progress.SetPos(1);
    outcome.result = StepResult(ctx, ctx.com.Modbus_RecoverFactoryData_CS(ctx.station));
    // A stop skips the message only; the bar still fills and empties below.
    if (!outcome.Stopped()) {
        const char* pszResult = outcome.Ok() ? "恢复数据成功!" : "恢复数据失败!";
        outcome.Say(pszResult);
        ctx.progress.SetStatus(0, pszResult);
    }
    ctx.progress.SetPos(2);
    ctx.Pause(kShowEndMs);
    ctx.progress.SetPos(0);
    return outcome;
}
