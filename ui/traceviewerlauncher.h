#pragma once
// Starts the trace viewer window (quorvel-traceview, installed next to this program) unless a viewer
// already listens on the trace channel. Used by the communication page's "调试信息" button and F12.

#include <QString>

class CTraceViewerLauncher {
public:
    // True when a viewer listens or one was started; false when the program could not be started.
    static bool Start();
    // The viewer program: beside the running executable, never looked up on PATH.
    static QString ProgramPath();
};
