/*
 * Sends one reset request to the context's station; any result that is not Ok gets the failure
 * text.
 */
#include "ops/instrumentreset.h"

#include "ops/stepresult.h"

COpOutcome ResetInstrument(const COpContext& ctx) {
    ctx.progress.SetRange(0, 2);
    ctx.progress.SetPos(1);
    COpOutcome outcome;
    const CCommResult result = ctx.com.Modbus_ResetProduct_CS(ctx.station);
    outcome.result = StepResult(ctx, result);
    outcome.Say(outcome.Ok() ? "变送器复位成功!" : "变送器复位失败!");
    return outcome;
}
