#pragma once
// Starts the trace viewer window (quorvel-traceview, installed next to this program) unless a viewer
// already listens on the trace channel. Used by the communication page's "调试信息" button and F12.

#include <QString>

class CTraceViewerLauncher {
public:
    // Starts the viewer; returns why it could not start (a viewer already listens, the private trace
    // folder is unsafe, the program did not start), empty when it started.
    static QString Start();
    // Starts the viewer, or says in a box why it could not.
    static void StartOrSay();
    // The viewer program: beside the running executable, never looked up on PATH.
    static QString ProgramPath();
};
