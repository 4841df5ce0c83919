#pragma once
// What every device operation is handed: the engine it talks through, the stop token it watches, the
// clock its pauses run on and the sink its progress goes to. The window builds one per job, the
// command line one per run; tests build one on the in-memory line and a manual clock.

#include "comm/myserialcommunication.h"
#include "platform/clock.h"
#include "platform/stoptoken.h"

#include <string>
#include <string_view>

// Where an operation reports how far it has got while it runs: the progress bar, the status bar
// panes and the station it talks to. Called on the operation's own thread; the window passes the
// calls on to the user-interface thread, the command line ignores them or prints them. Messages for
// the user never go here: they travel in the outcome.
class COpProgress {
public:
    virtual ~COpProgress() = default;
    virtual void SetRange(int nLow, int nHigh) {}
    virtual void SetPos(int nPos) {}
    // Status bar pane nPane (0: what runs, 1..5 the panes the pages use), UTF-8.
    virtual void SetStatus(int nPane, std::string_view strText) {}
    // The station being talked to ("从机地址:%d").
    virtual void ShowStation(int nStation) {}
};

// A sink that drops everything.
COpProgress& NoProgress();

struct COpContext {
    CmySerialCommunication& com;
    CStopToken stop;
    CClock& clock;
    COpProgress& progress;
    // The station every command of the operation goes to; none: the engine's target station (the
    // window's current one). It travels with each request: nothing on the engine is set for it.
    CToStation station = kTargetStation;

    // The same context, its commands going to nStation.
    COpContext At(int nStation) const {
        COpContext ctx = *this;
        ctx.station = static_cast<uint8_t>(nStation);
        return ctx;
    }

    bool Stopped() const { return stop.StopRequested(); }
    // Pauses nMs on the clock; false when a stop ended the pause.
    bool Pause(double dMs) const { return stop.SleepMs(clock, dMs); }
};

// A context on com's own stop token and clock.
inline COpContext ContextOf(CmySerialCommunication& com, COpProgress& progress = NoProgress()) {
    return {com, com.StopToken(), com.Clock(), progress};
}
