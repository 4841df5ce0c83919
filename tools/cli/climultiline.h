#pragma once
// acquire --config FILE: every line of the file acquired at once, each on its own engine and thread,
// until the end given, SIGINT or SIGTERM. SIGHUP reads the file again: lines whose settings are
// unchanged go on, the others end after their round in progress and start anew; a file that no
// longer holds keeps the old settings and says why. Under systemd the service manager is told when
// every line has been opened or tried, and kept informed through the watchdog.

#include "tools/cli/clicommand.h"

class CCliSignals;

// The options that may go with --config; the file itself is read by the run, before any port.
CExitCode CheckAcquireConfig(const CCliOptions& opt);
CExitCode RunAcquireConfig(const CCliOptions& opt, CCliSignals& signals);
