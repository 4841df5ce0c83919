#pragma once
// scan: finds the line settings of an unknown instrument.

#include "tools/cli/clicommand.h"

CExitCode CheckScan(const CCliOptions& opt);
CExitCode RunScan(const CCliOptions& opt, CCliReport& report);
