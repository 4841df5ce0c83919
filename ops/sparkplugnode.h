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

#include "ops/backlogpublisher.h"
#include "ops/sparkplugconfig.h"
#include "ops/sparkplugpayload.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CSparkplugNode : public CBacklogPublisher {
public:
    static constexpr const char* kStateFileName = "quorvel-sparkplug.state";
    // The birth/death number of the next connection, kept across runs.
    static constexpr const char* kBdSeqFileName = "quorvel-sparkplug.bdseq";

    // strFolder: where the birth/death number is kept; nLines and nStations go into the node's birth.
    CSparkplugNode(CSparkplugSettings settings, std::string strFolder, int nLines, int nStations);
    ~CSparkplugNode() override;

    // A line's data files are open (strLine empty for a run without lines); nFirstRecordNo is the
    // number of its run's first row.
    using CBacklogPublisher::FilesOpened;
    using CBacklogPublisher::HeaderWritten;
    using CBacklogPublisher::RowsWritten;

private:
    struct SDevice : SFeed {
        std::string strName;
        std::vector<CHeaderValue> header;
        std::uint64_t nAliasBase = 0;
        bool bBorn = false;  // its birth went out since the node's last birth
        bool bDead = false;  // absent: its death went out
        int nSilentRows = 0; // live rows without a value in a row
    };

    std::unique_ptr<SFeed> NewFeed(const std::string& strLine, int nStation) override;
    std::unique_ptr<CMqttClient> NewClient() override;
    bool WantsGreeting() const override { return !m_bBorn || m_bRebirth; }
    void Greet(bool bAfterOutage) override;
    void ConnectionLost() override { m_bBorn = false; }
    void NewHeader(SFeed& feed, std::vector<CHeaderValue> header) override;
    bool SendRow(SFeed& feed) override;
    SLastWords LastWords() const override;
    void Received(const std::string& strTopic, const std::string& strPayload) override;

    void Publish(const std::string& strTopic, CSparkplugPayload payload);
    std::string NodeTopic(const char* pszKind) const;
    std::string DeviceTopic(const char* pszKind, const SDevice& device) const;
    void Pass(SDevice& device);

    const CSparkplugSettings m_settings;
    const std::string m_strFolder;
    const int m_nLines;
    const int m_nStations;

    // The node's own thread.
    std::map<std::string, std::uint64_t> m_aliasBases; // by device name, for the whole run
    bool m_bBorn = false;                              // the node's birth went out on this connection
    bool m_bRebirth = false;                           // a rebirth was asked for
    std::uint64_t m_nBdSeq = 0;
    std::uint8_t m_nSeq = 0;
    int m_nPassed = -2; // the stand-in message numbers of rows passed over
};
