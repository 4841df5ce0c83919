#pragma once
// Publishes an acquisition run's data rows to an MQTT broker, on a thread of its own: the
// acquisition only tells it that rows were written and never waits for the broker.
//
// Topics under the base B: B/status "online" / "offline" (retained; "offline" is also the last
// will), B/<station>/info the station's file header (retained, at every connection and whenever the
// header changes), B/<station>/reading one message per data row (QoS 1, like the others).
//
// The data files are the backlog: every row is read back from its file and leaves the queue only
// when the broker has acknowledged it; the last acknowledged row of each station is kept in the
// state file beside the data files (see CPublishState). After a lost connection, or a run that
// ended before the broker took everything, the rows still waiting go out first, in order and
// marked as a replay, and the live rows follow. A broker that cannot be reached is tried again
// every few seconds.
//
// Threads: FilesOpened, RowsWritten, Status and Finish may be called from any thread; everything
// else runs on the publisher's own thread.

#include "ops/mqttconfig.h"
#include "ops/mqttclient.h"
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

// Where the rows come from: the data files of one run.
struct CPublishPlan {
    std::string strFolder;
    std::string strFileName; // the common part of the file names
    std::vector<int> stations;
};

class CMqttPublisher : private CMqttClient::CHandler {
public:
    CMqttPublisher(CMqttSettings settings, CPublishPlan plan);
    ~CMqttPublisher() override;
    CMqttPublisher(const CMqttPublisher&) = delete;
    CMqttPublisher& operator=(const CMqttPublisher&) = delete;

    // The data files are open; nFirstRecordNo is the number of this run's first row.
    void FilesOpened(int nFirstRecordNo);
    // The rows of a save event were written; failed holds each station's failed rounds so far.
    void RowsWritten(const std::array<long long, 33>& failed);
    // A station's file got its instrument's header: its info message goes out with it.
    void HeaderWritten();
    CPublishStatus Status() const;
    // Ends the publishing: rows already written still go out while the broker takes them within
    // dFlushMs, then "offline" and the state file. Called by the destructor if not before.
    void Finish(double dFlushMs = 3000);

private:
    using Clock = std::chrono::steady_clock;
    struct SEvent {
        bool bOpened = false; // FilesOpened, else RowsWritten or (bHeader) HeaderWritten
        bool bHeader = false;
        int nFirstRecordNo = 0; // FilesOpened: the number of the run's first row...
        double dRunStart = 0;   // ...and the time value when the files were open
        std::array<long long, 33> failed{};
    };

    void Run();
    void TakeEvents();
    void Connect();
    void Connected();
    void Lost(const std::string& strWhy);
    void Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain);
    void ReadFeeds(bool bReplay);
    void ReadFeed(CStationFeed& feed, bool bReplay);
    void FindStarts();
    void SendRows();
    void Acknowledged(int nMid) override;
    void SaveState(bool bNow);
    void UpdateStatus();
    bool AllSent() const;
    void SayOffline();
    std::string Topic(const std::string& strLeaf) const { return m_settings.strTopicBase + "/" + strLeaf; }

    const CMqttSettings m_settings;
    const CPublishPlan m_plan;

    // Shared with the other threads.
    mutable std::mutex m_mutex;
    std::vector<SEvent> m_events;
    CPublishStatus m_status;
    bool m_bFinish = false;
    double m_dFlushMs = 0;
    CWakeEvent m_wake;

    // The publisher's own thread.
    CPublishState m_state;
    std::vector<std::unique_ptr<CStationFeed>> m_feeds;
    std::unique_ptr<CMqttClient> m_client;
    bool m_bOnline = false;              // "online" said on this connection
    bool m_bNewRows = false;             // rows were written since the feeds were last read
    std::map<int, CStationFeed*> m_sent; // message -> feed, for the rows in flight
    std::map<int, std::string> m_infos;  // station -> its header message, sent again at each connection
    int m_nOfflineMid = 0;               // the closing "offline" until it is acknowledged
    std::string m_strReason;
    bool m_bRefused = false; // the last attempt's login was refused
    Clock::time_point m_tNextAttempt{};
    Clock::time_point m_tConnectStarted{};
    Clock::time_point m_tStateSaved{};
    double m_dRetryMs;
    bool m_bStateDirty = false;
    std::thread m_thread; // last: starts once everything above is in place
};
