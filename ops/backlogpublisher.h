#pragma once
// What every publishing of an acquisition's data rows shares, whatever its messages look like: a
// thread of its own, told of the run by events from any thread, so that the acquisition never waits
// for the broker; a connection made, kept and tried again after a pause that doubles up to a limit;
// rows handed out within a window of unacknowledged messages; the acknowledged rows kept in state
// files beside the data files; the status; and an end that still lets written rows go out.
//
// The data files are the backlog: each station's rows are read back from its file by a feed
// (CStationFeed), and a row leaves it only when the broker has acknowledged it (QoS 1).
//
// A derived class says how it connects, what it says first on a connection and last at the end, and
// how one row goes out. Its constructor calls Start last, and its destructor calls Finish first:
// the thread calls its members.

#include "ops/mqttclient.h"
#include "ops/mqttconfig.h"
#include "ops/mqttfeed.h"
#include "ops/mqttstate.h"
#include "platform/clock.h"

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the publishing goes, in a few words for a status line.
struct CPublishStatus {
    // Refused: the broker refused the login (the account is wrong), not an outage.
    enum class EState { Connecting, Connected, Away, Refused };
    EState eState = EState::Connecting;
    long long nWaiting = 0; // rows written and not yet acknowledged, as far as known
    std::string strReason;  // why the broker is away

    bool operator==(const CPublishStatus&) const = default;
};

// "MQTT 已连接", "MQTT 补发中, 剩余 120 行", "MQTT 未连接 (连接被拒绝), 待发 40 行",
// "MQTT 服务器拒绝登录 (用户名或密码错误), 请检查用户名与密码; 待补发 40 行", ...
std::string MqttStatusText(const CPublishStatus& status);

// Where the rows come from: the data files of one run (of one line).
struct CPublishPlan {
    std::string strFolder;
    std::string strFileName; // the common part of the file names
    std::vector<int> stations;
};

class CBacklogPublisher : protected CMqttClient::CHandler {
public:
    ~CBacklogPublisher() override = default;
    CBacklogPublisher(const CBacklogPublisher&) = delete;
    CBacklogPublisher& operator=(const CBacklogPublisher&) = delete;

    CPublishStatus Status() const;
    // Ends the publishing: rows already written still go out while the broker takes them within
    // dFlushMs, then the last words and the state files.
    void Finish(double dFlushMs = 3000);

protected:
    using Clock = std::chrono::steady_clock;
    // What the run told, for the publisher's thread.
    struct SEvent {
        enum class EKind { Opened, Rows, Header } eKind = EKind::Rows;
        std::string strLine;                // empty for a run without lines
        CPublishPlan plan;                  // Opened: the line's files...
        int nFirstRecordNo = 0;             // ...the number of its run's first row...
        double dRunStart = 0;               // ...and the time value when they were open
        std::array<long long, 33> failed{}; // Rows: each station's failed rounds so far
    };
    // One station of a line: its rows from its file, and the state file that keeps what of them the
    // broker acknowledged. A derived class may keep more of its own beside it.
    struct SFeed {
        virtual ~SFeed() = default;
        std::string strLine;
        std::unique_ptr<CStationFeed> feed;
        CPublishState* pState = nullptr;
    };
    // What is published at a clean end, as the broker would for a lost connection (the will).
    struct SLastWords {
        std::string strTopic;
        std::string strPayload;
        bool bRetain = false;
    };

    // strStateFileName: the state file of each line folder.
    CBacklogPublisher(const CMqttSettings& broker, std::string strStateFileName);
    // Starts the thread; the last step of the derived class's constructor.
    void Start();

    // Any thread.
    void FilesOpened(const std::string& strLine, const CPublishPlan& plan, int nFirstRecordNo);
    void RowsWritten(const std::string& strLine, const std::array<long long, 33>& failed);
    void HeaderWritten(const std::string& strLine);

    // The publisher's thread, from here on.
    // A station of a newly opened line, before its feed is attached.
    virtual std::unique_ptr<SFeed> NewFeed(const std::string& strLine, int nStation) = 0;
    // A client for a new connection, with the will it leaves.
    virtual std::unique_ptr<CMqttClient> NewClient() = 0;
    // Whether the connection still wants its greeting (a first message, or one asked for again).
    virtual bool WantsGreeting() const = 0;
    // The greeting; bAfterOutage: an earlier connection was lost or never came.
    virtual void Greet(bool bAfterOutage) = 0;
    // The connection is gone.
    virtual void ConnectionLost() = 0;
    // The feed's file got a header (its instrument's own, or the first read).
    virtual void NewHeader(SFeed& feed, std::vector<CHeaderValue> header) = 0;
    // Publishes the feed's next row (calling Handed); false when none went.
    virtual bool SendRow(SFeed& feed) = 0;
    virtual SLastWords LastWords() const = 0;

    CMqttClient& Client() { return *m_client; }
    const std::vector<std::unique_ptr<SFeed>>& Feeds() const { return m_feeds; }
    // The feed's row went out as message nMid: it is acknowledged with that message.
    void Handed(SFeed& feed, int nMid) { m_sent[nMid] = &feed; }
    // The feed's rows acknowledged with nMid go into its state file.
    void TakeAcks(SFeed& feed, int nMid);
    // Reads every feed's new rows; bReplay marks them as published late.
    void ReadFeeds(bool bReplay);

private:
    void Run();
    void TakeEvents();
    void Open(const SEvent& event);
    void Connect();
    void Lost(const std::string& strWhy);
    void ReadFeed(SFeed& feed, bool bReplay);
    void FindStarts();
    void SendRows();
    void Acknowledged(int nMid) override;
    void SaveState(bool bNow);
    void UpdateStatus();
    bool AllSent() const;
    void SayLastWords();
    void Post(SEvent event);

    const double m_dReconnectMs;
    const double m_dReconnectMaxMs;
    const std::string m_strStateFileName;

    // Shared with the other threads.
    mutable std::mutex m_mutex;
    std::vector<SEvent> m_events;
    CPublishStatus m_status;
    bool m_bFinish = false;
    double m_dFlushMs = 0;
    CWakeEvent m_wake;

    // The publisher's own thread.
    std::map<std::string, std::unique_ptr<CPublishState>> m_states; // by line folder
    std::vector<std::unique_ptr<SFeed>> m_feeds;
    std::unique_ptr<CMqttClient> m_client;
    bool m_bNewRows = false;      // rows were written since the feeds were last read
    std::map<int, SFeed*> m_sent; // message -> feed, for the rows in flight
    int m_nLastWordsMid = 0;      // the closing message until it is acknowledged
    std::string m_strReason;      // why the last connection ended or never came
    bool m_bRefused = false;      // the last attempt's login was refused
    Clock::time_point m_tNextAttempt{};
    Clock::time_point m_tConnectStarted{};
    Clock::time_point m_tStateSaved{};
    double m_dRetryMs;
    bool m_bStateDirty = false;
    std::thread m_thread;
};
