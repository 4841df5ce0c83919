#pragma once
// Listening to a bus that another master drives: every byte read from a listen-only line (or read
// back from a capture file) is framed, paired and counted, and each frame handed to a sink as it
// completes. Nothing is ever written to the line.

#include "ops/busstats.h"
#include "platform/stoptoken.h"

#include <chrono>
#include <string>

class CListenLine;
struct CBusCapture;

struct CBusMonitorSettings {
    CBusLine line;
    std::string strSavePath;       // the raw bytes with their arrival times; empty: not kept
    CClock::Duration duration{};   // 0: until stopped
    CClock::Duration statsEvery{}; // statistics in between; 0: only at the end
};

class CBusMonitorSink {
public:
    virtual ~CBusMonitorSink() = default;
    // A frame, or a request named unanswered; tWall is the wall-clock time of the frame's first byte.
    virtual void Event(const CBusEvent& event, std::chrono::system_clock::time_point tWall) = 0;
    // The counts so far (bFinal: at the end).
    virtual void Statistics(const CBusStats& stats, bool bFinal) = 0;
};

enum class EBusMonitorEnd { Stopped, TimeUp, Replayed, LineFailed, SaveFailed };

struct CBusMonitorOutcome {
    EBusMonitorEnd eEnd = EBusMonitorEnd::Stopped;
    CBusStats stats;
    std::string strError; // LineFailed, SaveFailed: what happened (UTF-8)
};

// Listens until the stop token is raised, the duration is up, or the line fails.
CBusMonitorOutcome ListenBus(CListenLine& line, const CBusMonitorSettings& settings, const CStopToken& stop,
                             CClock& clock, CBusMonitorSink& sink);
// Frames a capture as it was heard, as fast as it can; statsEvery counts in the capture's time.
CBusMonitorOutcome ReplayBus(const CBusCapture& capture, CClock::Duration statsEvery, CBusMonitorSink& sink);
