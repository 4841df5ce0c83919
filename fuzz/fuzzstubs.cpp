// Link-time stand-ins for the fuzz build. The engine's reply waits and poll pauses return at once,
// so that the fuzzer explores the receive loop instead of sleeping (the scripted port decides what
// each poll finds, which keeps every run deterministic). No debug viewer is ever listening, so the
// trace lines are formatted but not looked up on the file system for each line.

#include "comm/jqtimer.h"
#include "platform/tracechannel.h"

void PauseMs(double) {}

bool TraceChannelSend(int, std::string_view) { return false; }

bool TraceChannelListening() { return false; }

std::string TraceChannelPath(bool) { return {}; }
