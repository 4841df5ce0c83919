#pragma once
// An engine set up from the command line: port, line, station, waits and the verbose trace.

#include "tools/cli/clioptions.h"

class CCliReport;
class CmySerialCommunication;

// Port (COMn, a line URL or a device path), line settings, station, host wait, full wait, network
// allowance; with --verbose every trace line of the engine goes to standard error.
void PrepareEngine(CmySerialCommunication& com, const CCliOptions& opt);
// Opens theSCom's port; on failure says "串口打开失败,请检查!" and the reason on standard error.
bool OpenPortOrReport(CCliReport& report);
