#pragma once
// How an operation judges one device step: a step that failed while a stop was pending was ended by
// the stop, whatever result the engine gave it, and is no failure to tell the user about.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <string>

inline CCommResult StepResult(const COpContext& ctx, CCommResult result) {
    return !result.IsOk() && ctx.Stopped() ? COMM_STOPPED : result;
}

// Records a failed step whose message is a fixed text (none for a stop).
inline void FailWithText(COpOutcome& outcome, CCommResult failed, std::string strText) {
    outcome.result = failed;
    if (failed != COMM_STOPPED)
        outcome.Say(std::move(strText));
}
