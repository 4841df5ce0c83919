#include "ops/sparkplugnode.h"

#include "ops/sparkplugmetrics.h"
#include "ops/stationpresence.h"

#include <algorithm>
#include <fstream>

namespace {
// The birth/death number and the sequence number wrap after 255.
constexpr std::uint64_t kSeqModulo = 256;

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
    : CBacklogPublisher(settings.broker, kStateFileName), m_settings(std::move(settings)),
      m_strFolder(std::move(strFolder)), m_nLines(nLines), m_nStations(nStations) {
    Start();
}

CSparkplugNode::~CSparkplugNode() {
    Finish();
}

std::unique_ptr<CBacklogPublisher::SFeed> CSparkplugNode::NewFeed(const std::string& strLine, int nStation) {
    auto pDevice = std::make_unique<SDevice>();
    pDevice->strName = (strLine.empty() ? "" : strLine + "-") + std::to_string(nStation);
    const auto [it, bNew] = m_aliasBases.emplace(pDevice->strName, 0);
    if (bNew)
        it->second = 16 * m_aliasBases.size(); // the node's own metrics stay below 16
    pDevice->nAliasBase = it->second;
    return pDevice;
}

std::unique_ptr<CMqttClient> CSparkplugNode::NewClient() {
    const std::string strBdSeqPath = m_strFolder + "/" + kBdSeqFileName;
    m_nBdSeq = LoadBdSeq(strBdSeqPath);
    SaveBdSeq(strBdSeqPath, (m_nBdSeq + 1) % kSeqModulo);
    const CMqttClient::CWill will{NodeTopic("NDEATH"), EncodeSparkplug(NodeDeath(m_nBdSeq, SparkplugNow())), false};
    return std::make_unique<CMqttClient>(m_settings.broker, will,
                                         "quorvel-" + m_settings.strGroup + "-" + m_settings.strNode,
                                         static_cast<CMqttClient::CHandler&>(*this));
}

// The node's birth, first on a connection or asked for by a command; every station is born again
// before its next data.
void CSparkplugNode::Greet(bool bAfterOutage) {
    const bool bRebirth = m_bBorn;
    if (!bRebirth)
        Client().Subscribe(NodeTopic("NCMD"));
    m_bRebirth = false;
    m_nSeq = 0;
    m_bBorn = true;
    Publish(NodeTopic("NBIRTH"), NodeBirth(m_nBdSeq, m_nLines, m_nStations, SparkplugNow()));
    // Asked again: the stations born so far at once; on a new connection each before its next data.
    for (const auto& pFeed : Feeds()) {
        auto& device = static_cast<SDevice&>(*pFeed);
        device.bBorn = bRebirth && device.bBorn;
        if (device.bBorn)
            Publish(DeviceTopic("DBIRTH", device), DeviceBirth(device.header, device.nAliasBase, SparkplugNow()));
    }
    if (!bRebirth && bAfterOutage)
        ReadFeeds(true);
}

void CSparkplugNode::Publish(const std::string& strTopic, CSparkplugPayload payload) {
    payload.seq = m_nSeq++;
    int nMid = 0;
    Client().Publish(strTopic, EncodeSparkplug(payload), false, nMid);
}

std::string CSparkplugNode::NodeTopic(const char* pszKind) const {
    return std::string(kSparkplugNamespace) + "/" + m_settings.strGroup + "/" + pszKind + "/" + m_settings.strNode;
}

std::string CSparkplugNode::DeviceTopic(const char* pszKind, const SDevice& device) const {
    return NodeTopic(pszKind) + "/" + device.strName;
}

// The instrument's own header: the station is born again with it.
void CSparkplugNode::NewHeader(SFeed& feed, std::vector<CHeaderValue> header) {
    auto& device = static_cast<SDevice&>(feed);
    device.header = std::move(header);
    device.bBorn = false;
}

bool CSparkplugNode::SendRow(SFeed& feed) {
    auto& device = static_cast<SDevice&>(feed);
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
    if (!Client().Publish(DeviceTopic("DDATA", device), EncodeSparkplug(payload), false, nMid))
        return false;
    ++m_nSeq;
    bLive ? device.feed->SentLive(nMid) : device.feed->Sent(nMid);
    Handed(device, nMid);
    return true;
}

// A live row of a dead station leaves the backlog unsent: it holds no value, and a dead device has no data.
void CSparkplugNode::Pass(SDevice& device) {
    const int nMid = m_nPassed--;
    device.feed->SentLive(nMid);
    TakeAcks(device, nMid);
}

void CSparkplugNode::Received(const std::string& strTopic, const std::string& strPayload) {
    if (strTopic != NodeTopic("NCMD"))
        return;
    if (const std::optional<CSparkplugPayload> command = DecodeSparkplug(strPayload); command && AsksRebirth(*command))
        m_bRebirth = true;
}

// Leaving in good order: the node's death is said, as the broker would say it for a lost connection.
CBacklogPublisher::SLastWords CSparkplugNode::LastWords() const {
    return {NodeTopic("NDEATH"), EncodeSparkplug(NodeDeath(m_nBdSeq, SparkplugNow())), false};
}
