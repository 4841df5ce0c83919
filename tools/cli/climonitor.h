#pragma once
// quorvel-cli monitor: listens to a bus another master drives and shows every frame decoded.

#include "tools/cli/clicommand.h"

CExitCode CheckMonitor(const CCliOptions& opt);
CExitCode RunMonitor(const CCliOptions& opt, CCliReport& report);
