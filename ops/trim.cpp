/*
 * Polls the live pressure and ADC count and sends the zero-drift command when the front end asks
 * for one. RunTrimPoller looks for a requested trim before each poll, so a request waits for at
 * most the poll under way. A trim, a failed reading or a stop ends the loop, and the caller starts
 * it again if bGoesOn is set.
 */
#include "ops/trim.h"

#include "ops/stepresult.h"

namespace {

const char* SuccessText(int nMode) {
    switch (nMode) {
    case TRIM_PV_CLEAR:
        return "PV清零成功!";
    case TRIM_ZERO:
        return "零点微调成功!";
    default:
        return "满点微调成功!";
    }
}

const char* FailureText(CCommResult result) {
    if (result == COMM_DEV_TRIM_RANGE_ERROR)
        return "偏差超出微调范围，微调失败！";
    if (result == COMM_DEV_NOT_CALIBRATED)
        return "产品未校准，微调失败!";
    return "微调失败!";
}

} // namespace

CTrimPollOutcome PollTrimReading(const COpContext& ctx) {
    CTrimPollOutcome outcome;
    if (!ctx.Pause(kTrimPollMs)) {
        outcome.result = COMM_STOPPED;
        return outcome;
    }
    const CCommResult result =
        ctx.com.Modbus_ReadNow_PressureAndADC_CS(&outcome.reading.fPressure, &outcome.reading.nAdc, ctx.station);
    // StepResult turns a read that failed under a pending stop into COMM_STOPPED, which
    // FailWithText stores without a message.
    if (result != COMM_OK)
        FailWithText(outcome, StepResult(ctx, result), "压力和压力AD读取错误!");
    return outcome;
}

COpOutcome TrimZeroDrift(const COpContext& ctx, int nMode) {
    COpOutcome outcome;
    const CCommResult result = ctx.com.Modbus_Set_ZeroDriftState_CS(static_cast<uint8_t>(nMode), ctx.station);
    if (result == COMM_OK)
        outcome.Say(SuccessText(nMode));
    else
        FailWithText(outcome, StepResult(ctx, result), FailureText(result));
    return outcome;
}

CTrimPollerOutcome RunTrimPoller(const COpContext& ctx, const CTrimPollerHooks& hooks) {
    CTrimPollerOutcome outcome;
    for (;;) {
        if (const std::optional<int> nMode = hooks.fnTakeTrim()) {
            // Only the base part is assigned, leaving bGoesOn to the next line; a trim that
            // succeeds under a pending stop keeps its message but does not go on.
            static_cast<COpOutcome&>(outcome) = TrimZeroDrift(ctx, *nMode);
            outcome.bGoesOn = outcome.Ok() && !ctx.Stopped();
            break;
        }
        CTrimPollOutcome poll = PollTrimReading(ctx);
        if (!poll.Ok()) {
            static_cast<COpOutcome&>(outcome) = std::move(poll);
            break;
        }
        hooks.fnReading(poll.reading);
        if (ctx.Stopped()) {
            outcome.result = COMM_STOPPED;
            break;
        }
    }
    ctx.progress.SetPos(0);
    return outcome;
}
