/*
 * Both functions send their Modbus commands to the context's station, pass each result through
 * StepResult and return failures with their text in the outcome.
 */
#include "ops/outputdebug.h"

#include "ops/stepresult.h"

COpOutcome SetFixedOutput(const COpContext& ctx, float fValue) {
    COpOutcome outcome;
    const CCommResult result = StepResult(ctx, ctx.com.Modbus_SetFixedOutput_CS(fValue, ctx.station));
    if (!result.IsOk())
        FailWithText(outcome, result, "固定电流输出异常！");
    return outcome;
}

COpOutcome SwitchOutputs(const COpContext& ctx, const std::vector<CSwitchCommand>& commands) {
    COpOutcome outcome;
    for (const CSwitchCommand& command : commands) {
        // The stop test comes before each exchange, so a stop raised early leaves even the first
        // command unsent. An empty list returns the default outcome.
        if (ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
            break;
        }
        const CCommResult result =
            StepResult(ctx, command.bValid ? ctx.com.Modbus_SetOutputOn_CS(command.nChannel, ctx.station)
                                           : ctx.com.Modbus_SetOutputOff_CS(command.nChannel, ctx.station));
        if (!result.IsOk())
            FailWithText(outcome, result, "写入参数异常！");
    }
    return outcome;
}
