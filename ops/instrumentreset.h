#pragma once
// The reset of the addressed instrument: it restarts, taking the station and line settings written
// to it before.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

// The reset's result, and one message whether it succeeded or not ("变送器复位成功!" or
// "变送器复位失败!"): the window shows it and keeps it in the status bar. Progress: 0..2, 1 while
// the reset runs.
COpOutcome ResetInstrument(const COpContext& ctx);
