/*
 * Turns feed rows and station headers into MQTT messages, through overrides that the base class
 * calls. A connection is greeted first with the status and the remembered headers, and SendRow
 * then hands over one row per call. A header that arrives while offline is only stored, to go out
 * with the next greeting.
 */
#include "ops/mqttpublisher.h"

// The base gets settings before the move empties it, and Start waits until both members are
// filled.
CMqttPublisher::CMqttPublisher(CMqttSettings settings, CPublishPlan plan)
    : CBacklogPublisher(settings, CPublishState::kFileName), m_settings(std::move(settings)), m_plan(std::move(plan)) {
    Start();
}

// Finish is called here because virtual calls no longer reach these overrides once this destructor
// has ended.
CMqttPublisher::~CMqttPublisher() {
    Finish();
}

std::unique_ptr<CBacklogPublisher::SFeed> CMqttPublisher::NewFeed(const std::string&, int) {
    return std::make_unique<SFeed>();
}

std::unique_ptr<CMqttClient> CMqttPublisher::NewClient() {
    return std::make_unique<CMqttClient>(m_settings, Topic("status"), static_cast<CMqttClient::CHandler&>(*this));
}

void CMqttPublisher::Greet(bool bAfterOutage) {
    m_bOnline = true;
    Publish(Topic("status"), "online", true);
    // The headers again, since a broker without persistence has forgotten its retained messages;
    // the rows written while the broker was away go out as a replay.
    for (const auto& [nStation, strInfo] : m_infos)
        Publish(Topic(std::to_string(nStation) + "/info"), strInfo, true);
    ReadFeeds(bAfterOutage);
}

void CMqttPublisher::NewHeader(SFeed& feed, std::vector<CHeaderValue> header) {
    const int nStation = feed.feed->Station();
    std::string& strInfo = m_infos[nStation];
    strInfo = InfoPayload(nStation, header);
    if (m_bOnline)
        Publish(Topic(std::to_string(nStation) + "/info"), strInfo, true);
}

bool CMqttPublisher::SendRow(SFeed& feed) {
    const std::optional<CPublishedRow> row = feed.feed->Next();
    int nMid = 0;
    if (!row || !Client().Publish(Topic(std::to_string(row->nStation) + "/reading"), ReadingPayload(*row), false, nMid))
        return false;
    // Reached only when Publish succeeded; otherwise the row stays unsent and Next gives it again.
    feed.feed->Sent(nMid);
    Handed(feed, nMid);
    return true;
}

void CMqttPublisher::Publish(const std::string& strTopic, const std::string& strPayload, bool bRetain) {
    int nMid = 0;
    Client().Publish(strTopic, strPayload, bRetain, nMid);
}
