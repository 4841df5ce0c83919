#pragma once
// The acquisition as one Sparkplug B edge node: one connection for every line of the run, each
// line's station a device ("<line>-<station>", or "<station>" for a run without lines).
//
// Topics spBv1.0/<group>/NBIRTH|NDEATH|NCMD/<node> and spBv1.0/<group>/DBIRTH|DDATA|DDEATH/<node>/<device>.
// At each connection: the node's birth with the birth/death number the connection's last will (the
// node's death) carries, then each station's birth before its first data, then a data message per
// row. Every message but the death carries the sequence number 0..255, one more each time (a birth
// starts again at 0). A command "Node Control/Rebirth" = true is answered with the births again on
// the same connection. A station silent for kAbsentAfterRounds rows in a row is dead (its death
// message); its first answer again brings its birth.
//
// As for the JSON topics, the data files are the backlog and a row leaves it when the broker has
// acknowledged it (QoS 1); the acknowledged rows are kept per line folder in its own state file.
// Rows the broker missed (an outage, a run that ended before the broker took them) go out after the
// births, marked historical, with their own time stamps.
//
// Threads: FilesOpened, RowsWritten, HeaderWritten, Status and Finish may be called from any thread;
// everything else runs on the node's own thread.

#include "ops/mqttclient.h"
#include "ops/mqttfeed.h"
#include "ops/mqttpublisher.h"
#include "ops/mqttstate.h"
#include "ops/sparkplugconfig.h"
#include "ops/sparkplugpayload.h"
#include "platform/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSparkplugNode : private CMqttClient::CHandler {
public:
    static constexpr const char* kStateFileName = "quorvel-sparkplug.state";
    // The birth/death number of the next connection, kept across runs.
    static constexpr const char* kBdSeqFileName = "quorvel-sparkplug.bdseq";

    // strFolder: where the birth/death number is kept; nLines and nStations go into the node's birth.
    CSparkplugNode(CSparkplugSettings settings, std::string strFolder, int nLines, int nStations);
    ~CSparkplugNode() override;
    CSparkplugNode(const CSparkplugNode&) = delete;
    CSparkplugNode& operator=(const CSparkplugNode&) = delete;

    // A line's data files are open (strLine empty for a run without lines); nFirstRecordNo is the
    // number of its run's first row.
    void FilesOpened(const std::string& strLine, const CPublishPlan& plan, int nFirstRecordNo);
    void RowsWritten(const std::string& strLine, const std::array<long long, 33>& failed);
    void HeaderWritten(const std::string& strLine);
    CPublishStatus Status() const;
    // Ends the node: rows written still go out while the broker takes them within dFlushMs, then
    // the node's death and the state files. Called by the destructor if not before.
    void Finish(double dFlushMs = 3000);

private:
    using Clock = std::chrono::steady_clock;
    struct SEvent {
        enum class EKind { Opened, Rows, Header } eKind = EKind::Rows;
        std::string strLine;
        CPublishPlan plan;
        int nFirstRecordNo = 0;
        double dRunStart = 0;
        std::array<long long, 33> failed{};
    };
    struct SDevice {
        std::string strLine;
        std::string strName;
        std::unique_ptr<CStationFeed> feed;
        CPublishState* pState = nullptr;
        std::vector<CHeaderValue> header;
        std::uint64_t nAliasBase = 0;
        bool bBorn = false;  // its birth went out since the node's last birth
        bool bDead = false;  // absent: its death went out
        int nSilentRows = 0; // live rows without a value in a row
    };

    void Run();
    void TakeEvents();
    void Open(const SEvent& event);
    void Connect();
    void Born();
    void Lost(const std::string& strWhy);
    void Publish(const std::string& strTopic, CSparkplugPayload payload);
    std::string NodeTopic(const char* pszKind) const;
    std::string DeviceTopic(const char* pszKind, const SDevice& device) const;
    void ReadFeeds(bool bReplay);
    void ReadFeed(SDevice& device, bool bReplay);
    void FindStarts();
    void SendRows();
    // Sends (or, for a dead station, passes over) the device's next row; false when none went.
    bool SendRow(SDevice& device);
    void Pass(SDevice& device);
    void TakeAcks(SDevice& device, int nMid);
    void Acknowledged(int nMid) override;
    void Received(const std::string& strTopic, const std::string& strPayload) override;
    void SaveState(bool bNow);
    void UpdateStatus();
    bool AllSent() const;
    void SayDeath();

    const CSparkplugSettings m_settings;
    const std::string m_strFolder;
    const int m_nLines;
    const int m_nStations;

    // Shared with the other threads.
    mutable std::mutex m_mutex;
    std::vector<SEvent> m_events;
    CPublishStatus m_status;
    bool m_bFinish = false;
    double m_dFlushMs = 0;
    CWakeEvent m_wake;

    // The node's own thread.
    std::map<std::string, std::unique_ptr<CPublishState>> m_states; // by line folder
    std::vector<std::unique_ptr<SDevice>> m_devices;
    std::map<std::string, std::uint64_t> m_aliasBases; // by device name, for the whole run
    std::unique_ptr<CMqttClient> m_client;
    bool m_bBorn = false;    // the node's birth went out on this connection
    bool m_bRebirth = false; // a rebirth was asked for
    bool m_bNewRows = false;
    std::uint64_t m_nBdSeq = 0;
    std::uint8_t m_nSeq = 0;
    int m_nPassed = -2;             // the stand-in message numbers of rows passed over
    std::map<int, SDevice*> m_sent; // message -> device, for the rows in flight
    int m_nDeathMid = 0;
    std::string m_strReason;
    bool m_bRefused = false;
    Clock::time_point m_tNextAttempt{};
    Clock::time_point m_tConnectStarted{};
    Clock::time_point m_tStateSaved{};
    double m_dRetryMs;
    bool m_bStateDirty = false;
    std::thread m_thread; // last: starts once everything above is in place
};
