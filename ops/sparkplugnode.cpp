#include "ops/sparkplugnode.h"

#include "model/acquirefile.h"
#include "model/logtime.h"
#include "ops/sparkplugmetrics.h"
#include "ops/stationpresence.h"

#include <algorithm>
#include <fstream>

namespace {
// Rows handed to the connection and not yet acknowledged, over all stations.
constexpr std::size_t kWindow = 100;
constexpr double kConnectTimeoutMs = 5000;
constexpr double kStateSaveMs = 1000;
constexpr int kIdleWaitMs = 1000;
constexpr double kDeathAckMs = 1000;
// The birth/death number and the sequence number wrap after 255.
constexpr std::uint64_t kSeqModulo = 256;

double MsUntil(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - std::chrono::steady_clock::now()).count();
}

std::chrono::steady_clock::time_point After(double dMs) {
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double, std::milli>(dMs));
}

std::uint64_t LoadBdSeq(const std::string& strPath) {
    std::ifstream in(strPath);
    std::uint64_t nBdSeq = 0;
    return in >> nBdSeq ? nBdSeq % kSeqModulo : 0;
}

void SaveBdSeq(const std::string& strPath, std::uint64_t nBdSeq) {
    const std::string strTemp = strPath + ".tmp";
    if (std::ofstream(strTemp) << nBdSeq << "\n")
        std::rename(strTemp.c_str(), strPath.c_str());
}

bool HasValue(const CPublishedRow& row) {
    return std::any_of(row.values.begin(), row.values.end(), [](const auto& value) { return value.has_value(); });
}
} // namespace

CSparkplugNode::CSparkplugNode(CSparkplugSettings settings, std::string strFolder, int nLines, int nStations)
    : m_settings(std::move(settings)), m_strFolder(std::move(strFolder)), m_nLines(nLines), m_nStations(nStations),
      m_dRetryMs(m_settings.broker.dReconnectMs), m_thread([this] { Run(); }) {}

CSparkplugNode::~CSparkplugNode() {
    Finish();
}

void CSparkplugNode::FilesOpened(const std::string& strLine, const CPublishPlan& plan, int nFirstRecordNo) {
    // The run's first row is written after this moment, however late the node gets to it.
    SEvent event{SEvent::EKind::Opened, strLine, plan, nFirstRecordNo, LogTimeNow(), {}};
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_wake.Set();
}

void CSparkplugNode::RowsWritten(const std::string& strLine, const std::array<long long, 33>& failed) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({SEvent::EKind::Rows, strLine, {}, 0, 0, failed});
    m_wake.Set();
}

void CSparkplugNode::HeaderWritten(const std::string& strLine) {
    std::lock_guard lock(m_mutex);
    m_events.push_back({SEvent::EKind::Header, strLine, {}, 0, 0, {}});
    m_wake.Set();
}

CPublishStatus CSparkplugNode::Status() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void CSparkplugNode::Finish(double dFlushMs) {
    {
        std::lock_guard lock(m_mutex);
        m_bFinish = true;
        m_dFlushMs = dFlushMs;
        m_wake.Set();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CSparkplugNode::Run() {
    std::optional<Clock::time_point> tFlushEnd;
    for (;;) {
        m_wake.Clear();
        {
            std::lock_guard lock(m_mutex);
            if (m_bFinish && !tFlushEnd)
                tFlushEnd = After(m_dFlushMs);
        }
        TakeEvents();
        if (!m_client && MsUntil(m_tNextAttempt) <= 0)
            Connect();
        if (m_client && m_client->IsConnected()) {
            if (!m_bBorn || m_bRebirth)
                Born();
            if (m_bNewRows)
                ReadFeeds(false);
            SendRows();
        } else if (m_bNewRows) {
            FindStarts();
        }
        SaveState(false);
        UpdateStatus();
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
    SayDeath();
    SaveState(true);
}

void CSparkplugNode::TakeEvents() {
    std::vector<SEvent> events;
    {
        std::lock_guard lock(m_mutex);
        events.swap(m_events);
    }
    for (const SEvent& event : events) {
        m_bNewRows = true;
        if (event.eKind == SEvent::EKind::Opened)
            Open(event);
        else if (event.eKind == SEvent::EKind::Rows)
            for (const auto& pDevice : m_devices)
                if (pDevice->strLine == event.strLine)
                    pDevice->feed->RowWritten(event.failed[static_cast<std::size_t>(pDevice->feed->Station())]);
    }
}

// The line's stations (again, after a reload) as devices, each fed from its file.
void CSparkplugNode::Open(const SEvent& event) {
    std::erase_if(m_sent, [&](const auto& sent) { return sent.second->strLine == event.strLine; });
    std::erase_if(m_devices, [&](const auto& pDevice) { return pDevice->strLine == event.strLine; });
    std::unique_ptr<CPublishState>& pState = m_states[event.plan.strFolder];
    if (!pState) {
        pState = std::make_unique<CPublishState>(event.plan.strFolder, kStateFileName);
        pState->Load();
    }
    for (int nStation : event.plan.stations) {
        auto pDevice = std::make_unique<SDevice>();
        pDevice->strLine = event.strLine;
        pDevice->strName = (event.strLine.empty() ? "" : event.strLine + "-") + std::to_string(nStation);
        const std::string strFile =
            CAcquireFile::DataFileName("", event.plan.strFileName, nStation).substr(1); // without the folder
        pDevice->feed = std::make_unique<CStationFeed>(nStation, event.plan.strFolder, strFile, pState->Acked(nStation),
                                                       event.nFirstRecordNo, event.dRunStart);
        pDevice->pState = pState.get();
        const auto [it, bNew] = m_aliasBases.emplace(pDevice->strName, 0);
        if (bNew)
            it->second = 16 * m_aliasBases.size(); // the node's own metrics stay below 16
        pDevice->nAliasBase = it->second;
        m_devices.push_back(std::move(pDevice));
    }
}

void CSparkplugNode::Connect() {
    const std::string strBdSeqPath = m_strFolder + "/" + kBdSeqFileName;
    m_nBdSeq = LoadBdSeq(strBdSeqPath);
    SaveBdSeq(strBdSeqPath, (m_nBdSeq + 1) % kSeqModulo);
    const CMqttClient::CWill will{NodeTopic("NDEATH"), EncodeSparkplug(NodeDeath(m_nBdSeq, SparkplugNow())), false};
    m_client = std::make_unique<CMqttClient>(m_settings.broker, will,
                                             "quorvel-" + m_settings.strGroup + "-" + m_settings.strNode,
                                             static_cast<CMqttClient::CHandler&>(*this));
    m_tConnectStarted = Clock::now();
    m_bBorn = false;
    std::string strWhy;
    if (!m_client->Connect(strWhy))
        Lost(strWhy);
}

// The node's birth, first on a connection or asked for by a command; every station is born again
// before its next data.
void CSparkplugNode::Born() {
    if (!m_bBorn)
        m_client->Subscribe(NodeTopic("NCMD"));
    const bool bAfterOutage = !m_bBorn && !m_strReason.empty();
    m_bRebirth = false;
    m_bRefused = false;
    m_dRetryMs = m_settings.broker.dReconnectMs;
    m_nSeq = 0;
    const bool bRebirth = m_bBorn;
    m_bBorn = true;
    Publish(NodeTopic("NBIRTH"), NodeBirth(m_nBdSeq, m_nLines, m_nStations, SparkplugNow()));
    // Asked again: the stations born so far at once; on a new connection each before its next data.
    for (const auto& pDevice : m_devices) {
        pDevice->bBorn = bRebirth && pDevice->bBorn;
        if (pDevice->bBorn)
            Publish(DeviceTopic("DBIRTH", *pDevice), DeviceBirth(pDevice->header, pDevice->nAliasBase, SparkplugNow()));
    }
    if (bAfterOutage)
        ReadFeeds(true);
}

void CSparkplugNode::Lost(const std::string& strWhy) {
    m_bRefused = m_client && m_client->CredentialsRefused();
    m_client.reset();
    m_bBorn = false;
    m_sent.clear();
    for (const auto& pDevice : m_devices)
        pDevice->feed->Rewind();
    m_strReason = strWhy;
    m_tNextAttempt = After(m_dRetryMs);
    m_dRetryMs = std::min(m_dRetryMs * 2, m_settings.broker.dReconnectMaxMs);
    SaveState(true);
}

void CSparkplugNode::Publish(const std::string& strTopic, CSparkplugPayload payload) {
    payload.seq = m_nSeq++;
    int nMid = 0;
    m_client->Publish(strTopic, EncodeSparkplug(payload), false, nMid);
}

std::string CSparkplugNode::NodeTopic(const char* pszKind) const {
    return std::string(kSparkplugNamespace) + "/" + m_settings.strGroup + "/" + pszKind + "/" + m_settings.strNode;
}

std::string CSparkplugNode::DeviceTopic(const char* pszKind, const SDevice& device) const {
    return NodeTopic(pszKind) + "/" + device.strName;
}

void CSparkplugNode::ReadFeeds(bool bReplay) {
    m_bNewRows = false;
    for (const auto& pDevice : m_devices)
        ReadFeed(*pDevice, bReplay);
}

void CSparkplugNode::ReadFeed(SDevice& device, bool bReplay) {
    device.feed->Read(bReplay);
    if (const std::optional<CAckedRow> marker = device.feed->TakeStartMarker()) {
        device.pState->SetAcked(device.feed->Station(), *marker);
        m_bStateDirty = true;
    }
    if (std::optional<std::vector<CHeaderValue>> header = device.feed->TakeNewHeader()) {
        // The instrument's own header: the station is born again with it.
        device.header = std::move(*header);
        device.bBorn = false;
    }
}

void CSparkplugNode::FindStarts() {
    for (const auto& pDevice : m_devices)
        if (pDevice->feed->Skipping())
            ReadFeed(*pDevice, !m_strReason.empty());
}

void CSparkplugNode::SendRows() {
    // Station by station in turn, each in its own order, as long as the window has room.
    for (bool bSent = true; bSent && m_sent.size() < kWindow;) {
        bSent = false;
        for (const auto& pDevice : m_devices)
            bSent = (m_sent.size() < kWindow && SendRow(*pDevice)) || bSent;
    }
}

bool CSparkplugNode::SendRow(SDevice& device) {
    // A live row first: it goes out at once, however many late rows still wait.
    std::optional<CPublishedRow> row = device.feed->NextLive();
    const bool bLive = row.has_value();
    if (!bLive)
        row = device.feed->Next();
    if (!row)
        return false;
    const bool bValue = HasValue(*row);
    if (bLive) {
        device.nSilentRows = bValue ? 0 : device.nSilentRows + 1;
        if (device.bDead && !bValue) {
            Pass(device);
            return true;
        }
        if (device.nSilentRows >= kAbsentAfterRounds) {
            if (device.bBorn)
                Publish(DeviceTopic("DDEATH", device), DeviceDeath(SparkplugTime(row->tmLocal)));
            device.bDead = true;
            device.bBorn = false;
            Pass(device);
            return true;
        }
        device.bDead = false;
    } else if (device.bDead) {
        return false; // a dead device has no data, late or not: its late rows wait for its birth
    }
    if (!device.bBorn) {
        Publish(DeviceTopic("DBIRTH", device), DeviceBirth(device.header, device.nAliasBase, SparkplugNow()));
        device.bBorn = true;
    }
    CSparkplugPayload payload = DeviceData(*row, device.nAliasBase, !bLive);
    payload.seq = m_nSeq;
    int nMid = 0;
    if (!m_client->Publish(DeviceTopic("DDATA", device), EncodeSparkplug(payload), false, nMid))
        return false;
    ++m_nSeq;
    bLive ? device.feed->SentLive(nMid) : device.feed->Sent(nMid);
    m_sent[nMid] = &device;
    return true;
}

// A live row of a dead station leaves the backlog unsent: it holds no value, and a dead device has no data.
void CSparkplugNode::Pass(SDevice& device) {
    const int nMid = m_nPassed--;
    device.feed->SentLive(nMid);
    TakeAcks(device, nMid);
}

void CSparkplugNode::TakeAcks(SDevice& device, int nMid) {
    for (const CAckedRow& row : device.feed->Acknowledged(nMid)) {
        device.pState->SetAcked(device.feed->Station(), row);
        m_bStateDirty = true;
    }
}

void CSparkplugNode::Acknowledged(int nMid) {
    if (nMid == m_nDeathMid)
        m_nDeathMid = 0;
    const auto it = m_sent.find(nMid);
    if (it == m_sent.end())
        return; // a birth or death
    TakeAcks(*it->second, nMid);
    m_sent.erase(it);
}

void CSparkplugNode::Received(const std::string& strTopic, const std::string& strPayload) {
    if (strTopic != NodeTopic("NCMD"))
        return;
    if (const std::optional<CSparkplugPayload> command = DecodeSparkplug(strPayload); command && AsksRebirth(*command))
        m_bRebirth = true;
}

void CSparkplugNode::SaveState(bool bNow) {
    if (!m_bStateDirty || (!bNow && -MsUntil(m_tStateSaved) < kStateSaveMs))
        return;
    bool bSaved = true;
    for (const auto& [strFolder, pState] : m_states)
        bSaved = pState->Save() && bSaved;
    m_bStateDirty = !bSaved;
    m_tStateSaved = Clock::now();
}

bool CSparkplugNode::AllSent() const {
    return !m_bNewRows && std::all_of(m_devices.begin(), m_devices.end(),
                                      [](const auto& pDevice) { return pDevice->feed->Waiting() == 0; });
}

void CSparkplugNode::UpdateStatus() {
    CPublishStatus status;
    if (m_client && m_client->IsConnected()) {
        status.eState = CPublishStatus::EState::Connected;
        for (const auto& pDevice : m_devices)
            status.nWaiting += static_cast<long long>(pDevice->feed->Replays());
    } else {
        status.eState = m_strReason.empty() ? CPublishStatus::EState::Connecting
                        : m_bRefused        ? CPublishStatus::EState::Refused
                                            : CPublishStatus::EState::Away;
        status.strReason = m_strReason;
        for (const auto& pDevice : m_devices)
            status.nWaiting += static_cast<long long>(pDevice->feed->Waiting() + pDevice->feed->Unread());
    }
    std::lock_guard lock(m_mutex);
    m_status = status;
}

// Leaving in good order: the node's death is said, as the broker would say it for a lost connection.
void CSparkplugNode::SayDeath() {
    if (!m_client || !m_client->IsConnected())
        return;
    int nMid = 0;
    m_client->Publish(NodeTopic("NDEATH"), EncodeSparkplug(NodeDeath(m_nBdSeq, SparkplugNow())), false, nMid);
    const Clock::time_point tEnd = After(kDeathAckMs);
    std::string strWhy;
    m_nDeathMid = nMid;
    m_wake.Clear();
    while (m_nDeathMid != 0 && MsUntil(tEnd) > 0 && m_client->Service(m_wake, 50, strWhy)) {
    }
    m_client->Disconnect();
}
