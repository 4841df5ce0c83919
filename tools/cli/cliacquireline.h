#pragma once
// One line of a multi-line acquisition: its own engine, thread and stop, running the same
// acquisition as a single-line run into <folder>/<name>/. A fault on this line (a pulled cable, a
// dead device server, every station silent) touches nothing of another line.

#include "comm/myserialcommunication.h"
#include "ops/mqttconfig.h"
#include "ops/sparkplugnode.h"
#include "tools/cli/cliconfig.h"
#include "tools/cli/clilog.h"
#include "tools/cli/clirowprinter.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// What every line of a run shares.
struct CLineCommon {
    std::string strFolder;
    int nIntervalMs = 1000;
    std::string strModel;
    std::optional<CMqttSettings> mqtt; // the topic base gets the line's name appended
    CSparkplugNode* pNode = nullptr;   // the run's Sparkplug edge node, if it is one
    long long nRounds = 0;             // each line ends after this many rounds; 0: no such end
    double dRunMs = 0;                 // ... or after this long
    bool bVerbose = false;
    ERowFormat eRowFormat = ERowFormat::Text; // the rows on standard output
};

class CAcquireLine {
public:
    // Starts the line's thread at once; fnChanged is called (on that thread) when the line has
    // opened or tried its port and when it has ended.
    CAcquireLine(CAcquireLineConfig config, const CLineCommon& common, std::function<void()> fnChanged);
    // Stops the line at once and waits for its end.
    ~CAcquireLine();
    CAcquireLine(const CAcquireLine&) = delete;
    CAcquireLine& operator=(const CAcquireLine&) = delete;

    // Ends the round in progress at once (the row being written is finished) and the run with it.
    void Stop();
    // Ends the run once the round in progress has been read and written.
    void EndAfterRound();

    const CAcquireLineConfig& Config() const { return m_config; }
    bool Tried() const { return m_bTried; }
    bool Ended() const { return m_bEnded; }
    // Asked to end after its round.
    bool Ending() const { return m_bEndAfterRound; }
    // The line's run could not start or ended on a data file failure.
    bool Failed() const { return m_bFailed; }
    // When the line last showed it is alive (started, tried its port, ended a round).
    std::chrono::steady_clock::time_point LastSign() const { return m_tLastSign.load(); }

private:
    class CLineSink;

    void Run();
    bool PrepareFolder(const std::string& strFolder);
    void OpenPort();
    void Sign() { m_tLastSign = std::chrono::steady_clock::now(); }
    void Say(ECliLevel eLevel, const std::string& strText) const;

    const CAcquireLineConfig m_config;
    const CLineCommon m_common;
    std::function<void()> m_fnChanged;
    CmySerialCommunication m_com;
    std::atomic<bool> m_bEndAfterRound{false};
    std::atomic<bool> m_bTried{false};
    std::atomic<bool> m_bEnded{false};
    std::atomic<bool> m_bFailed{false};
    std::atomic<std::chrono::steady_clock::time_point> m_tLastSign;
    std::thread m_thread; // last: starts once everything above is in place
};
