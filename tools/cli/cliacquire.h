#pragma once
// acquire: unattended multi-instrument acquisition into the acquisition page's data files.

#include "tools/cli/clicommand.h"

CExitCode CheckAcquire(const CCliOptions& opt);
CExitCode RunAcquire(const CCliOptions& opt, CCliReport& report);
