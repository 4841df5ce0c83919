#pragma once
// raw HEX...: a hand-made frame through the engine, its reply in hex with a CRC verdict.

#include "tools/cli/clicommand.h"

CExitCode CheckRaw(const CCliOptions& opt);
CExitCode RunRaw(const CCliOptions& opt, CCliReport& report);
