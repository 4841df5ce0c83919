#pragma once
// The instrument's response delay (READ_CDLY, milliseconds): how long it waits before it replies.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

struct CProductDelayOutcome : COpOutcome {
    // The integer part of the value the instrument sent; a double, since the instrument may send
    // any float.
    double dDelayMs = 0;
};

// Progress 0..5; a failure says "读出参数 通讯延时 错误.\n 错误原因:" and the result's text.
CProductDelayOutcome ReadProductDelay(const COpContext& ctx);
// Progress 0..5; says "通讯延时参数写入成功!", or "写入参数 通讯延时 错误.\n 错误原因:" and the result's text.
COpOutcome WriteProductDelay(const COpContext& ctx, unsigned nDelayMs);
