#include "ops/mqttpublisher.h"

#include "model/acquirefile.h"
#include "model/logtime.h"

#include <algorithm>

namespace {
// Rows handed to the connection and not yet acknowledged, over all stations.
constexpr std::size_t kWindow = 100;
constexpr double kConnectTimeoutMs = 5000;
constexpr double kStateSaveMs = 1000;
constexpr int kIdleWaitMs = 1000;
constexpr double kOfflineAckMs = 1000;

double MsUntil(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - std::chrono::steady_clock::now()).count();
}

std::chrono::steady_clock::time_point After(double dMs) {
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double, std::milli>(dMs));
}
} // namespace

std::string MqttStatusText(const CPublishStatus& status) {
    const std::string strWaiting = std::to_string(status.nWaiting);
    switch (status.eState) {
    case CPublishStatus::EState::Connecting:
        return "MQTT 正在连接";
    case CPublishStatus::EState::Connected:
        return status.nWaiting == 0 ? "MQTT 已连接" : "MQTT 补发中, 剩余 " + strWaiting + " 行";
    case CPublishStatus::EState::Refused:
        return "MQTT 服务器拒绝登录 (" + status.strReason + "), 请检查用户名与密码; 待补发 " + strWaiting + " 行";
    default:
        return "MQTT 未连接 (" + status.strReason + "), 待补发 " + strWaiting + " 行";
    }
}

CMqttPublisher::CMqttPublisher(CMqttSettings settings, CPublishPlan plan)
    : m_settings(std::move(settings)), m_plan(std::move(plan)), m_state(m_plan.strFolder),
      m_dRetryMs(m_settings.dReconnectMs), m_thread([this] { Run(); }) {}

CMqttPublisher::~CMqttPublisher() {
    Finish();
}

void CMqttPublisher::FilesOpened(int nFirstRecordNo) {
    // The run's first row is written after this moment, however late the publisher gets to it.
    const double dRunStart = LogTimeNow();
    std::lock_guard lock(m_mutex);
    m_events.push_back({true, false, nFirstRecordNo, dRunStart, {}});
    m_wake.Set();
}

void CMqttPublisher::RowsWritten(const std::array<long long, 33>& failed) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({false, false, 0, 0, failed});
    m_wake.Set();
}

void CMqttPublisher::HeaderWritten() {
    std::lock_guard lock(m_mutex);
    m_events.push_back({false, true, 0, 0, {}});
    m_wake.Set();
}

CPublishStatus CMqttPublisher::Status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void CMqttPublisher::Finish(double dFlushMs) {
    {
        std::lock_guard lock(m_mutex);
        m_bFinish = true;
        m_dFlushMs = dFlushMs;
        m_wake.Set();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CMqttPublisher::Run() {
    m_state.Load();
    std::optional<Clock::time_point> tFlushEnd;
    for (;;) {
        m_wake.Clear();
        {
            // Everything told before the finish is among the events taken next.
            std::lock_guard lock(m_mutex);
            if (m_bFinish && !tFlushEnd)
                tFlushEnd = After(m_dFlushMs);
        }
        TakeEvents();
        if (!m_client && MsUntil(m_tNextAttempt) <= 0)
            Connect();
        const bool bConnected = m_client && m_client->IsConnected();
        if (bConnected) {
            if (!m_bOnline)
                Connected();
            if (m_bNewRows)
                ReadFeeds(false);
            SendRows();
        } else if (m_bNewRows) {
            FindStarts();
        }
        SaveState(false);
        UpdateStatus();
        // At the end: what is written goes out while the broker takes it (or a connection being
        // made comes up in time); a broker away keeps the rest for the next run.
        if (tFlushEnd && (!m_client || AllSent() || MsUntil(*tFlushEnd) <= 0))
            break;
        if (!m_client) {
            SteadyClock().SleepUntil(m_tNextAttempt, m_wake);
            continue;
        }
        std::string strWhy;
        if (!m_client->Service(m_wake, kIdleWaitMs, strWhy))
            Lost(strWhy);
        else if (!m_client->IsConnected() && -MsUntil(m_tConnectStarted) > kConnectTimeoutMs)
            Lost("连接超时");
    }
    SayOffline();
    SaveState(true);
}

void CMqttPublisher::TakeEvents() {
    std::vector<SEvent> events;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_events);
    }
    for (const SEvent& event : events) {
        if (event.bOpened) {
            m_feeds.clear();
            for (int nStation : m_plan.stations) {
                const std::string strFile =
                    CAcquireFile::DataFileName("", m_plan.strFileName, nStation).substr(1); // without the folder
                m_feeds.push_back(std::make_unique<CStationFeed>(nStation, m_plan.strFolder, strFile,
                                                                 m_state.Acked(nStation), event.nFirstRecordNo,
                                                                 event.dRunStart));
            }
            m_bNewRows = true;
            continue;
        }
        // The file was put right under its feed: reading it again brings the header.
        m_bNewRows = true;
        if (event.bHeader)
            continue;
        for (const auto& feed : m_feeds)
            feed->RowWritten(event.failed[static_cast<std::size_t>(feed->Station())]);
        m_bNewRows = true;
    }
}

void CMqttPublisher::Connect() {
    m_client = std::make_unique<CMqttClient>(m_settings, Topic("status"), static_cast<CMqttClient::CHandler&>(*this));
    m_tConnectStarted = Clock::now();
    std::string strWhy;
    if (!m_client->Connect(strWhy))
        Lost(strWhy);
}

void CMqttPublisher::Connected() {
    m_bOnline = true;
    m_bRefused = false;
    m_dRetryMs = m_settings.dReconnectMs;
    Publish(Topic("status"), "online", true);
    // The headers again, since a broker without persistence has forgotten its retained messages;
    // the rows written while the broker was away go out as a replay.
    for (const auto& [nStation, strInfo] : m_infos)
        Publish(Topic(std::to_string(nStation) + "/info"), strInfo, true);
    ReadFeeds(!m_strReason.empty());
}

void CMqttPublisher::Lost(const std::string& strWhy) {
    m_bRefused = m_client && m_client->CredentialsRefused();
    m_client.reset();
    m_bOnline = false;
    m_sent.clear();
    for (const auto& feed : m_feeds)
        feed->Rewind();
    m_strReason = strWhy;
    m_tNextAttempt = After(m_dRetryMs);
    m_dRetryMs = std::min(m_dRetryMs * 2, m_settings.dReconnectMaxMs);
    SaveState(true);
}

void CMqttPublisher::Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain) {
    int nMid = 0;
    m_client->Publish(strTopic, strPayload, bRetain, nMid);
}

void CMqttPublisher::ReadFeeds(bool bReplay) {
    m_bNewRows = false;
    for (const auto& feed : m_feeds)
        ReadFeed(*feed, bReplay);
}

void CMqttPublisher::ReadFeed(CStationFeed& feed, bool bReplay) {
    feed.Read(bReplay);
    if (const std::optional<CAckedRow> marker = feed.TakeStartMarker()) {
        m_state.SetAcked(feed.Station(), *marker);
        m_bStateDirty = true;
    }
    if (std::optional<std::vector<CHeaderValue>> header = feed.TakeNewHeader()) {
        std::string& strInfo = m_infos[feed.Station()];
        strInfo = InfoPayload(feed.Station(), *header);
        if (m_bOnline)
            Publish(Topic(std::to_string(feed.Station()) + "/info"), strInfo, true);
    }
}

void CMqttPublisher::FindStarts() {
    // While the broker is away the rows stay in the files; only where each station's backlog begins
    // is found, so that the state file names it even if the broker never comes.
    for (const auto& feed : m_feeds)
        if (feed->Skipping())
            ReadFeed(*feed, !m_strReason.empty());
}

void CMqttPublisher::SendRows() {
    // Station by station in turn, each in its own order, as long as the window has room.
    for (bool bSent = true; bSent && m_sent.size() < kWindow;) {
        bSent = false;
        for (const auto& feed : m_feeds) {
            const std::optional<CPublishedRow> row = feed->Next();
            int nMid = 0;
            if (!row || m_sent.size() >= kWindow ||
                !m_client->Publish(Topic(std::to_string(row->nStation) + "/reading"), ReadingPayload(*row), false,
                                   nMid))
                continue;
            feed->Sent(nMid);
            m_sent[nMid] = feed.get();
            bSent = true;
        }
    }
}

void CMqttPublisher::Acknowledged(int nMid) {
    if (nMid == m_nOfflineMid)
        m_nOfflineMid = 0;
    const auto it = m_sent.find(nMid);
    if (it == m_sent.end())
        return; // status or header
    for (const CAckedRow& row : it->second->Acknowledged(nMid)) {
        m_state.SetAcked(it->second->Station(), row);
        m_bStateDirty = true;
    }
    m_sent.erase(it);
}

void CMqttPublisher::SaveState(bool bNow) {
    if (!m_bStateDirty || (!bNow && -MsUntil(m_tStateSaved) < kStateSaveMs))
        return;
    m_bStateDirty = !m_state.Save();
    m_tStateSaved = Clock::now();
}

bool CMqttPublisher::AllSent() const {
    return !m_bNewRows &&
           std::all_of(m_feeds.begin(), m_feeds.end(), [](const auto& feed) { return feed->Waiting() == 0; });
}

void CMqttPublisher::UpdateStatus() {
    CPublishStatus status;
    if (m_client && m_client->IsConnected()) {
        status.eState = CPublishStatus::EState::Connected;
        for (const auto& feed : m_feeds)
            status.nWaiting += static_cast<long long>(feed->Replays());
    } else {
        status.eState = m_strReason.empty() ? CPublishStatus::EState::Connecting
                        : m_bRefused        ? CPublishStatus::EState::Refused
                                            : CPublishStatus::EState::Away;
        status.strReason = m_strReason;
        for (const auto& feed : m_feeds)
            status.nWaiting += static_cast<long long>(feed->Waiting() + feed->Unread());
    }
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void CMqttPublisher::SayOffline() {
    if (!m_client || !m_client->IsConnected())
        return;
    int nMid = 0;
    m_client->Publish(Topic("status"), "offline", true, nMid);
    const Clock::time_point tEnd = After(kOfflineAckMs);
    std::string strWhy;
    m_nOfflineMid = nMid;
    m_wake.Clear(); // nothing more is told: the wait is for the broker alone
    while (m_nOfflineMid != 0 && MsUntil(tEnd) > 0 && m_client->Service(m_wake, 50, strWhy)) {
    }
    m_client->Disconnect();
}
