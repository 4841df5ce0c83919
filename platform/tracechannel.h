#pragma once
// The local channel that carries debug trace lines to the viewer program (quorvel-trace).
// One message per line, in order; with no viewer listening a send costs nothing.

#include <string_view>

// Sends (kind, text); the text travels as GBK followed by one zero byte, so its byte count is
// length + 1. Returns false at once when no viewer listens. Never blocks for long.
bool TraceChannelSend(int nKind, std::string_view gbkText);
