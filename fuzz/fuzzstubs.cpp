// Link-time stand-ins for the fuzz build: no debug viewer is ever listening, so the trace lines are
// formatted but not looked up on the file system for each line. (The engine's waits need no stand-in:
// the target runs them on a manual clock.)

#include "platform/tracechannel.h"

bool TraceChannelSend(int, std::string_view) {
    return false;
}

bool TraceChannelListening() {
    return false;
}

std::string TraceChannelPath(bool) {
    return {};
}
