#pragma once
// The local channel that carries debug trace lines to the viewer program (quorvel-trace).
// One message per line, in order; with no viewer listening a send costs nothing.
//
// The channel is a Unix datagram socket: $QUORVEL_TRACE_SOCKET when set, else quorvel-trace.sock in
// $XDG_RUNTIME_DIR, else trace.sock in the private folder /tmp/quorvel-<uid>. A message is the kind
// (a native int), the sender's process id and the line's sequence number (two native 32-bit
// unsigned), then the GBK text and its terminating zero, then the sending program's name and its
// zero (viewers that stop at the text's zero read these messages as before; a message without the
// name comes from an older sender). Every line offered to a connected viewer takes the next number,
// so a gap tells the viewer how many lines were dropped.

#include <cstdint>
#include <string>
#include <string_view>

struct CTraceHeader {
    int nKind;
    uint32_t nSender;   // process id of the sending program
    uint32_t nSequence; // per sender
};

// Sends (kind, text); the text travels as GBK followed by one zero byte, so its byte count is
// length + 1. Returns false at once when no viewer listens. Never blocks for long.
bool TraceChannelSend(int nKind, std::string_view gbkText);

// True when a viewer listens now, so a caller can skip preparing a line nobody reads.
bool TraceChannelListening();

// The socket path; empty when the private folder is not safe (owned by another user, open to
// others, or not a folder). With bCreateFolder the folder is created first (mode 0700).
std::string TraceChannelPath(bool bCreateFolder);
