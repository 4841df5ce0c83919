#pragma once
// params: the parameters of a product model, for reading and writing them by name. No port.

#include "tools/cli/clicommand.h"

CExitCode CheckParams(const CCliOptions& opt);
CExitCode RunParams(const CCliOptions& opt, CCliReport& report);
