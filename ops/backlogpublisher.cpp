#include "ops/backlogpublisher.h"

#include "model/acquirefile.h"
#include "model/logtime.h"

#include <algorithm>

namespace {
// Rows handed to the connection and not yet acknowledged, over all stations.
constexpr std::size_t kWindow = 100;
constexpr double kConnectTimeoutMs = 5000;
constexpr double kStateSaveMs = 1000;
constexpr int kIdleWaitMs = 1000;
constexpr double kLastWordsAckMs = 1000;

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

CBacklogPublisher::CBacklogPublisher(const CMqttSettings& broker, std::string strStateFileName)
    : m_dReconnectMs(broker.dReconnectMs), m_dReconnectMaxMs(broker.dReconnectMaxMs),
      m_strStateFileName(std::move(strStateFileName)), m_dRetryMs(broker.dReconnectMs) {}

void CBacklogPublisher::Start() {
    m_thread = std::thread([this] { Run(); });
}

void CBacklogPublisher::FilesOpened(const std::string& strLine, const CPublishPlan& plan, int nFirstRecordNo) {
    // The run's first row is written after this moment, however late the thread gets to it.
    Post({SEvent::EKind::Opened, strLine, plan, nFirstRecordNo, LogTimeNow(), {}});
}

void CBacklogPublisher::RowsWritten(const std::string& strLine, const std::array<long long, 33>& failed) {
    Post({SEvent::EKind::Rows, strLine, {}, 0, 0, failed});
}

void CBacklogPublisher::HeaderWritten(const std::string& strLine) {
    Post({SEvent::EKind::Header, strLine, {}, 0, 0, {}});
}

void CBacklogPublisher::Post(SEvent event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_wake.Set();
}

CPublishStatus CBacklogPublisher::Status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void CBacklogPublisher::Finish(double dFlushMs) {
    {
        std::lock_guard lock(m_mutex);
        m_bFinish = true;
        m_dFlushMs = dFlushMs;
        m_wake.Set();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CBacklogPublisher::Run() {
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
        if (m_client && m_client->IsConnected()) {
            if (WantsGreeting()) {
                m_bRefused = false;
                m_dRetryMs = m_dReconnectMs;
                Greet(!m_strReason.empty());
            }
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
    SayLastWords();
    SaveState(true);
}

void CBacklogPublisher::TakeEvents() {
    std::vector<SEvent> events;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_events);
    }
    for (const SEvent& event : events) {
        // A header event needs only this: reading the file again, put right under its feed, brings it.
        m_bNewRows = true;
        if (event.eKind == SEvent::EKind::Opened)
            Open(event);
        else if (event.eKind == SEvent::EKind::Rows)
            for (const auto& pFeed : m_feeds)
                if (pFeed->strLine == event.strLine)
                    pFeed->feed->RowWritten(event.failed[static_cast<std::size_t>(pFeed->feed->Station())]);
    }
}

// The line's stations (again, after a reload), each fed from its file.
void CBacklogPublisher::Open(const SEvent& event) {
    std::erase_if(m_sent, [&](const auto& sent) { return sent.second->strLine == event.strLine; });
    std::erase_if(m_feeds, [&](const auto& pFeed) { return pFeed->strLine == event.strLine; });
    std::unique_ptr<CPublishState>& pState = m_states[event.plan.strFolder];
    if (!pState) {
        pState = std::make_unique<CPublishState>(event.plan.strFolder, m_strStateFileName);
        pState->Load();
    }
    for (int nStation : event.plan.stations) {
        std::unique_ptr<SFeed> pFeed = NewFeed(event.strLine, nStation);
        pFeed->strLine = event.strLine;
        const std::string strFile =
            CAcquireFile::DataFileName("", event.plan.strFileName, nStation).substr(1); // without the folder
        pFeed->feed = std::make_unique<CStationFeed>(nStation, event.plan.strFolder, strFile, pState->Acked(nStation),
                                                     event.nFirstRecordNo, event.dRunStart);
        pFeed->pState = pState.get();
        m_feeds.push_back(std::move(pFeed));
    }
}

void CBacklogPublisher::Connect() {
    m_client = NewClient();
    m_tConnectStarted = Clock::now();
    std::string strWhy;
    if (!m_client->Connect(strWhy))
        Lost(strWhy);
}

void CBacklogPublisher::Lost(const std::string& strWhy) {
    m_bRefused = m_client && m_client->CredentialsRefused();
    m_client.reset();
    ConnectionLost();
    m_sent.clear();
    for (const auto& pFeed : m_feeds)
        pFeed->feed->Rewind();
    m_strReason = strWhy;
    m_tNextAttempt = After(m_dRetryMs);
    m_dRetryMs = std::min(m_dRetryMs * 2, m_dReconnectMaxMs);
    SaveState(true);
}

void CBacklogPublisher::ReadFeeds(bool bReplay) {
    m_bNewRows = false;
    for (const auto& pFeed : m_feeds)
        ReadFeed(*pFeed, bReplay);
}

void CBacklogPublisher::ReadFeed(SFeed& feed, bool bReplay) {
    feed.feed->Read(bReplay);
    if (const std::optional<CAckedRow> marker = feed.feed->TakeStartMarker()) {
        feed.pState->SetAcked(feed.feed->Station(), *marker);
        m_bStateDirty = true;
    }
    if (std::optional<std::vector<CHeaderValue>> header = feed.feed->TakeNewHeader())
        NewHeader(feed, std::move(*header));
}

void CBacklogPublisher::FindStarts() {
    // While the broker is away the rows stay in the files; only where each station's backlog begins
    // is found, so that the state file names it even if the broker never comes.
    for (const auto& pFeed : m_feeds)
        if (pFeed->feed->Skipping())
            ReadFeed(*pFeed, !m_strReason.empty());
}

void CBacklogPublisher::SendRows() {
    // Station by station in turn, each in its own order, as long as the window has room.
    for (bool bSent = true; bSent && m_sent.size() < kWindow;) {
        bSent = false;
        for (const auto& pFeed : m_feeds)
            bSent = (m_sent.size() < kWindow && SendRow(*pFeed)) || bSent;
    }
}

void CBacklogPublisher::TakeAcks(SFeed& feed, int nMid) {
    for (const CAckedRow& row : feed.feed->Acknowledged(nMid)) {
        feed.pState->SetAcked(feed.feed->Station(), row);
        m_bStateDirty = true;
    }
}

void CBacklogPublisher::Acknowledged(int nMid) {
    if (nMid == m_nLastWordsMid)
        m_nLastWordsMid = 0;
    const auto it = m_sent.find(nMid);
    if (it == m_sent.end())
        return; // not a row: a greeting, a header, a birth or death
    TakeAcks(*it->second, nMid);
    m_sent.erase(it);
}

void CBacklogPublisher::SaveState(bool bNow) {
    if (!m_bStateDirty || (!bNow && -MsUntil(m_tStateSaved) < kStateSaveMs))
        return;
    bool bSaved = true;
    for (const auto& [strFolder, pState] : m_states)
        bSaved = pState->Save() && bSaved;
    m_bStateDirty = !bSaved;
    m_tStateSaved = Clock::now();
}

bool CBacklogPublisher::AllSent() const {
    return !m_bNewRows &&
           std::all_of(m_feeds.begin(), m_feeds.end(), [](const auto& pFeed) { return pFeed->feed->Waiting() == 0; });
}

void CBacklogPublisher::UpdateStatus() {
    CPublishStatus status;
    if (m_client && m_client->IsConnected()) {
        status.eState = CPublishStatus::EState::Connected;
        for (const auto& pFeed : m_feeds)
            status.nWaiting += static_cast<long long>(pFeed->feed->Replays());
    } else {
        status.eState = m_strReason.empty() ? CPublishStatus::EState::Connecting
                        : m_bRefused        ? CPublishStatus::EState::Refused
                                            : CPublishStatus::EState::Away;
        status.strReason = m_strReason;
        for (const auto& pFeed : m_feeds)
            status.nWaiting += static_cast<long long>(pFeed->feed->Waiting() + pFeed->feed->Unread());
    }
    std::lock_guard lock(m_mutex);
    m_status = status;
}

// Leaving in good order: the last words are said and the broker's acknowledgement awaited briefly.
void CBacklogPublisher::SayLastWords() {
    if (!m_client || !m_client->IsConnected())
        return;
    const SLastWords words = LastWords();
    int nMid = 0;
    m_client->Publish(words.strTopic, words.strPayload, words.bRetain, nMid);
    const Clock::time_point tEnd = After(kLastWordsAckMs);
    std::string strWhy;
    m_nLastWordsMid = nMid;
    m_wake.Clear(); // nothing more is told: the wait is for the broker alone
    while (m_nLastWordsMid != 0 && MsUntil(tEnd) > 0 && m_client->Service(m_wake, 50, strWhy)) {
    }
    m_client->Disconnect();
}
