#pragma once
// The instrument recovers its factory data. Asking the user first is the front end's business.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

// Progress 0..2; says "恢复数据成功!" or "恢复数据失败!", also in status pane 0 (nothing after a stop).
COpOutcome RecoverFactoryData(const COpContext& ctx);
