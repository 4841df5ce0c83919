// Publishing acquisition rows to a local mosquitto broker: the CPU one row costs the publishing (32
// stations, a save event every 20 ms, against the same rows written without publishing), the time
// from a row written to its message at a local subscriber (median), and the replay of a 10-minute
// outage of 32 stations at 1 s (19,200 rows read back from the data files). Goals: <= 1 ms CPU per
// row, <= 50 ms median, <= 10 s.

#include "bench/benchline.h"
#include "model/acquirefile.h"
#include "model/logtime.h"
#include "ops/mqttpublisher.h"
#include "tests/core/mqtttestkit.h"

#include <map>
#include <thread>

namespace {

constexpr int kStations = 32;
constexpr const char* kBase = "bench";

std::vector<int> AllStations() {
    std::vector<int> stations;
    for (int n = 1; n <= kStations; ++n)
        stations.push_back(n);
    return stations;
}

// Writes nEvents save events of every station, one each dPeriodMs, telling pPublisher (if any) of
// each; returns the write time of each record.
std::vector<double> WriteRows(const std::string& strFolder, int nEvents, double dPeriodMs, CMqttPublisher* pPublisher) {
    CAcquireFile files;
    files.OpenDataFiles(strFolder, "run", true, AllStations(), {});
    if (pPublisher)
        pPublisher->FilesOpened(0);
    std::array<SLiveReading, MAX_STATION + 1> readings{};
    for (int n = 1; n <= kStations; ++n)
        readings[static_cast<std::size_t>(n)] = {1.0f * n, 25.0f, 0.5f, 12.0f};
    std::vector<double> written;
    const double dStart = NowMs();
    for (int nEvent = 0; nEvent < nEvents; ++nEvent) {
        const std::time_t now = std::time(nullptr);
        std::tm tmNow{};
        localtime_r(&now, &tmNow);
        files.WriteDataRows(readings, tmNow);
        written.push_back(NowMs());
        if (pPublisher)
            pPublisher->RowsWritten({});
        const double dNext = dStart + (nEvent + 1) * dPeriodMs;
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(0.0, dNext - NowMs())));
    }
    return written;
}

CMqttSettings Settings(const CBrokerProcess& broker) {
    CMqttSettings mqtt;
    mqtt.broker = {false, "127.0.0.1", broker.Port()};
    mqtt.strTopicBase = kBase;
    return mqtt;
}

// The folder's files hold nEvents rows per station, one a second, and the state file says that
// none of them was published.
void WriteBacklog(const std::string& strFolder, int nEvents) {
    CAcquireFile files;
    files.OpenDataFiles(strFolder, "run", true, AllStations(), {});
    std::array<SLiveReading, MAX_STATION + 1> readings{};
    const std::time_t tStart = std::time(nullptr) - nEvents - 60;
    CPublishState state(strFolder);
    for (int nEvent = 0; nEvent < nEvents; ++nEvent) {
        const std::time_t t = tStart + nEvent;
        std::tm tmRow{};
        localtime_r(&t, &tmRow);
        files.WriteDataRows(readings, tmRow);
        if (nEvent == 0)
            for (int n = 1; n <= kStations; ++n)
                state.SetAcked(n, {CAcquireFile::DataFileName("", "run", n).substr(1), 0, LogTime(tmRow), true});
    }
    state.Save();
}

} // namespace

int main() {
    if (!HaveMosquitto()) {
        std::puts("bench_mqtt: mosquitto is not installed");
        return 1;
    }
    // The subscriber takes the replay as fast as it comes: its queue at the broker has no limit.
    CBrokerProcess broker("persistence false\nallow_anonymous true\nmax_queued_messages 0\n");

    // CPU: the same rows without and with publishing.
    constexpr int kCpuEvents = 200;
    double dBaseCpu = 0;
    {
        CBenchFolder folder;
        const double dCpu = CpuMs();
        WriteRows(folder.File(""), kCpuEvents, 20, nullptr);
        dBaseCpu = CpuMs() - dCpu;
    }
    double dPublishCpu = 0;
    {
        CBenchFolder folder;
        const double dCpu = CpuMs();
        CMqttPublisher publisher(Settings(broker), {folder.File(""), "run", AllStations()});
        WriteRows(folder.File(""), kCpuEvents, 20, &publisher);
        publisher.Finish();
        dPublishCpu = CpuMs() - dCpu;
    }
    std::printf("publishing CPU per row: %.3f ms (%d rows; %.0f ms with, %.0f ms without publishing)\n",
                (dPublishCpu - dBaseCpu) / (kCpuEvents * kStations), kCpuEvents * kStations, dPublishCpu, dBaseCpu);

    // Latency: row written -> message at the subscriber, station 1, a save event every 100 ms.
    {
        CBenchFolder folder;
        CMqttCollector collector(broker.Port(), kBase);
        collector.WaitSubscribed();
        CMqttPublisher publisher(Settings(broker), {folder.File(""), "run", AllStations()});
        WaitUntil([&] { return publisher.Status().eState == CPublishStatus::EState::Connected; }, 10);
        constexpr int kEvents = 100;
        const std::vector<double> written = WriteRows(folder.File(""), kEvents, 100, &publisher);
        publisher.Finish();
        WaitUntil([&] { return collector.On(std::string(kBase) + "/1/reading").size() >= kEvents; }, 10);
        std::vector<double> latencies;
        for (const CMqttMessage& message : collector.On(std::string(kBase) + "/1/reading")) {
            const int nRecord = std::stoi(JsonMember(message.strPayload, "record"));
            const double dArrived =
                std::chrono::duration<double, std::milli>(message.tArrived.time_since_epoch()).count();
            latencies.push_back(dArrived - written[static_cast<std::size_t>(nRecord)]);
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("row written -> received: median %.2f ms, max %.2f ms (%zu rows of station 1)\n", Median(latencies),
                    latencies.empty() ? 0.0 : latencies.back(), latencies.size());
    }

    // Replay: a 10-minute outage of 32 stations at 1 s.
    {
        constexpr int kEvents = 600;
        CBenchFolder folder;
        WriteBacklog(folder.File(""), kEvents);
        CMqttCollector collector(broker.Port(), kBase);
        collector.WaitSubscribed();
        const double dStart = NowMs();
        CMqttPublisher publisher(Settings(broker), {folder.File(""), "run", AllStations()});
        publisher.FilesOpened(kEvents);
        const auto nAll = static_cast<std::size_t>(kEvents * kStations);
        const bool bAll = WaitUntil([&] { return collector.Messages().size() >= nAll; }, 60);
        const double dMs = NowMs() - dStart;
        publisher.Finish();
        std::printf("replay of %zu rows: %.2f s%s\n", nAll, dMs / 1000,
                    bAll ? ""
                         : (" (only " + std::to_string(collector.Messages().size()) +
                            " arrived: " + MqttStatusText(publisher.Status()) + ")")
                               .c_str());
    }
    return 0;
}
