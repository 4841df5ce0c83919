#pragma once
// backup FILE / restore FILE: an instrument's parameter set in the tool's own parameter file (the
// file the main window's open and save buttons use).

#include "tools/cli/clicommand.h"

CExitCode CheckBackup(const CCliOptions& opt);
CExitCode CheckRestore(const CCliOptions& opt);
CExitCode RunBackup(const CCliOptions& opt, CCliReport& report);
CExitCode RunRestore(const CCliOptions& opt, CCliReport& report);
