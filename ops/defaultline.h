#pragma once
// The default communication settings: station 2, 19200 baud, 8 data bits, even parity and one stop
// bit, set on the engine and the port opened again with them. Each step is named in status pane 0
// for a moment, so that the user can follow them.

#include "ops/opcontext.h"

inline constexpr int kDefaultStation = 2;
inline constexpr CSerialLineSettings kDefaultLine{19200, 8, 2, 0};

// True when the port opened again. Progress: 0..10.
bool UseDefaultLine(const COpContext& ctx);
