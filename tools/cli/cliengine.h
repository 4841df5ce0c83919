#pragma once
// theSCom set up from the command line: port, line, station, waits and the verbose trace.

#include "tools/cli/clioptions.h"

class CCliReport;

// Port (COMn, a line URL or a device path), line settings, station, host wait, full wait, network
// allowance; with --verbose every trace line of the engine goes to standard error.
void PrepareEngine(const CCliOptions& opt);
// Opens the port; on failure says "串口打开失败,请检查!" and the reason on standard error.
bool OpenPortOrReport(CCliReport& report);
