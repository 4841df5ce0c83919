/*
 * Declares the checks and runs of the single-instrument commands in two shapes: a check takes the
 * options alone and needs no port, a run also takes the report it writes to and returns the exit
 * code.
 */
#pragma once
// The single-instrument commands: parameters, live values, identification, actions and the search.

#include "tools/cli/clicommand.h"

CExitCode CheckRead(const CCliOptions& opt);
CExitCode CheckLiveRead(const CCliOptions& opt); // live, current, adc
CExitCode CheckWrite(const CCliOptions& opt);
CExitCode CheckIdentBlock(const CCliOptions& opt);
CExitCode CheckZeroMode(const CCliOptions& opt);
CExitCode CheckOutput(const CCliOptions& opt);
CExitCode CheckFixed(const CCliOptions& opt);
CExitCode CheckSearch(const CCliOptions& opt);

// The runs that take arguments parse opt.args again without refusing anything, so the matching
// check has to have passed; theSCom's port has to be open as well.
CExitCode RunRead(const CCliOptions& opt, CCliReport& report);
CExitCode RunWrite(const CCliOptions& opt, CCliReport& report);
CExitCode RunLive(const CCliOptions& opt, CCliReport& report);
CExitCode RunCurrent(const CCliOptions& opt, CCliReport& report);
CExitCode RunAdc(const CCliOptions& opt, CCliReport& report);
CExitCode RunIdent(const CCliOptions& opt, CCliReport& report);
CExitCode RunZero(const CCliOptions& opt, CCliReport& report);
CExitCode RunReset(const CCliOptions& opt, CCliReport& report);
CExitCode RunRecover(const CCliOptions& opt, CCliReport& report);
CExitCode RunOutputOn(const CCliOptions& opt, CCliReport& report);
CExitCode RunOutputOff(const CCliOptions& opt, CCliReport& report);
CExitCode RunFixed(const CCliOptions& opt, CCliReport& report);
CExitCode RunSearch(const CCliOptions& opt, CCliReport& report);
