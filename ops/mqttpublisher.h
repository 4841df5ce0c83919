#pragma once
// Publishes an acquisition run's data rows to an MQTT broker as JSON, on a thread of its own (see
// CBacklogPublisher): the acquisition only tells it that rows were written and never waits for it.
//
// Topics under the base B: B/status "online" / "offline" (retained; "offline" is also the last
// will), B/<station>/info the station's file header (retained, at every connection and whenever the
// header changes), B/<station>/reading one message per data row (QoS 1, like the others).
//
// The last acknowledged row of each station is kept in the state file beside the data files (see
// CPublishState). After a lost connection, or a run that ended before the broker took everything,
// the rows still waiting go out first, in order and marked as a replay, and the live rows follow. A
// broker that cannot be reached is tried again every few seconds.
//
// Threads: FilesOpened, RowsWritten, HeaderWritten, Status and Finish may be called from any thread.

#include "ops/backlogpublisher.h"

#include <array>
#include <map>
#include <memory>
#include <string>

class CMqttPublisher : public CBacklogPublisher {
public:
    CMqttPublisher(CMqttSettings settings, CPublishPlan plan);
    ~CMqttPublisher() override;

    // The data files are open; nFirstRecordNo is the number of this run's first row.
    void FilesOpened(int nFirstRecordNo) { CBacklogPublisher::FilesOpened("", m_plan, nFirstRecordNo); }
    // The rows of a save event were written; failed holds each station's failed rounds so far.
    void RowsWritten(const std::array<long long, 33>& failed) { CBacklogPublisher::RowsWritten("", failed); }
    // A station's file got its instrument's header: its info message goes out with it.
    void HeaderWritten() { CBacklogPublisher::HeaderWritten(""); }

private:
    std::unique_ptr<SFeed> NewFeed(const std::string& strLine, int nStation) override;
    std::unique_ptr<CMqttClient> NewClient() override;
    bool WantsGreeting() const override { return !m_bOnline; }
    void Greet(bool bAfterOutage) override;
    void ConnectionLost() override { m_bOnline = false; }
    void NewHeader(SFeed& feed, std::vector<CHeaderValue> header) override;
    bool SendRow(SFeed& feed) override;
    SLastWords LastWords() const override { return {Topic("status"), "offline", true}; }

    void Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain);
    std::string Topic(const std::string& strLeaf) const { return m_settings.strTopicBase + "/" + strLeaf; }

    const CMqttSettings m_settings;
    const CPublishPlan m_plan;
    // The publisher's own thread.
    bool m_bOnline = false;             // "online" said on this connection
    std::map<int, std::string> m_infos; // station -> its header message, sent again at each connection
};
