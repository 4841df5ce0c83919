#pragma once
// Ctrl+C and SIGTERM: the first one asks the running command to stop (a reply wait in progress ends
// at once, a repeat or acquisition ends its round and prints its summary).

#include "platform/clock.h"

// Blocks SIGINT and SIGTERM for the whole process and hands them to a watcher thread.
void InstallCliSignals();
bool CliStopRequested();
// Raised with the stop, so that a pause between rounds ends at once.
const CWakeEvent& CliStopEvent();
