// The Sparkplug B edge node: the CPU one row costs (encoding alone, and publishing to a local
// mosquitto from the data files, 32 stations), and the replay of an outage of 32 stations at 1 s
// from the data files as history while live rows go on every second: rows per second, the time
// extrapolated to the 1.38 million rows of 12 hours, and the age of the live rows at a subscriber
// meanwhile. Goals: <= 0.1 ms CPU per row; 1.38 M rows in <= 15 min with live rows <= 2 s old.
//
// bench_sparkplug [--outage-minutes M]   (default 10; 720 is the full 12 hours)

#include "bench/benchline.h"
#include "model/acquirefile.h"
#include "model/logtime.h"
#include "ops/sparkplugmetrics.h"
#include "ops/sparkplugnode.h"
#include "tests/core/mqtttestkit.h"

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

namespace {

// Every step works on stations 1 to kStations, so this one number scales the file set, the live
// rows, the backlog and the divisors behind the per-row figures.
constexpr int kStations = 32;
// 12 * 3600 * 32 = 1,382,400 rows. Kept as a double because Replay divides it by a measured rate.
constexpr double kFullOutageRows = 12.0 * 3600 * kStations;

std::vector<int> AllStations() {
    std::vector<int> stations;
    for (int n = 1; n <= kStations; ++n)
        stations.push_back(n);
    return stations;
}

// Indexed by station number, so slot 0 and the slots above kStations stay zero. The first value
// follows the station (1.0 for station 1, 32.0 for station 32), so the rows are not all alike.
std::array<SLiveReading, MAX_STATION + 1> Readings() {
    std::array<SLiveReading, MAX_STATION + 1> readings{};
    for (int n = 1; n <= kStations; ++n)
        readings[static_cast<std::size_t>(n)] = {1.0f * n, 12.0f, 0.5f, 25.0f};
    return readings;
}

std::tm LocalTm(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Group and node end up in the topics; CDataCounter subscribes to a fixed "spBv1.0/bench/DDATA/#",
// so a changed group has to be changed there too, or Replay counts nothing and runs to its time
// limit.
CSparkplugSettings Settings(const CBrokerProcess& broker) {
    CSparkplugSettings settings;
    settings.broker.broker = {false, "127.0.0.1", broker.Port()};
    settings.broker.strTopicBase = kSparkplugNamespace;
    settings.strGroup = "bench";
    settings.strNode = "edge";
    return settings;
}

// Counts the data messages of the node, and of its live ones the age: arrival minus the moment
// its row was written (by record number).
class CDataCounter {
public:
    // The callbacks are set before connecting so that none is missed. They run on mosquitto's own
    // thread and get this object's address, so it must stay where it was built.
    explicit CDataCounter(int nPort) {
        mosquitto_lib_init();
        m_pMosq = mosquitto_new(nullptr, true, this);
        // Subscribing inside the connect callback also renews the subscription after a reconnect,
        // which a clean session would otherwise lose.
        mosquitto_connect_callback_set(m_pMosq, [](mosquitto* pMosq, void* pThis, int) {
            mosquitto_subscribe(pMosq, nullptr, "spBv1.0/bench/DDATA/#", 1);
            static_cast<CDataCounter*>(pThis)->m_bSubscribed = true;
        });
        mosquitto_message_callback_set(m_pMosq, [](mosquitto*, void* pThis, const mosquitto_message* pMessage) {
            static_cast<CDataCounter*>(pThis)->Take(pMessage);
        });
        mosquitto_connect(m_pMosq, "127.0.0.1", nPort, 30);
        mosquitto_loop_start(m_pMosq);
        WaitUntil([this] { return m_bSubscribed.load(); }, 10);
        // m_bSubscribed only says that the request was handed over; the pause gives the broker
        // time to act on it before the caller publishes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Disconnecting comes first: loop_stop without force waits for the network thread, which ends
    // only after a disconnect. Once it has ended, no callback can reach the members being
    // destroyed.
    ~CDataCounter() {
        mosquitto_disconnect(m_pMosq);
        mosquitto_loop_stop(m_pMosq, false);
        mosquitto_destroy(m_pMosq);
    }
    // Call this before the row is written. A message that arrives ahead of its entry in m_written
    // adds no age. One entry serves all stations of the event.
    void Written(int nRecordNo) {
        std::lock_guard lock(m_mutex);
        m_written[nRecordNo] = NowMs();
    }
    long long Data() const { return m_nData.load(); }
    long long Historical() const { return m_nHistorical.load(); }
    std::vector<double> LiveAges() const {
        std::lock_guard lock(m_mutex);
        return m_ages;
    }

private:
    // Runs on the network thread. Messages that cannot be decoded still count in m_nData, but
    // neither as history nor as an age.
    void Take(const mosquitto_message* pMessage) {
        ++m_nData;
        const std::optional<CSparkplugPayload> payload = DecodeSparkplug(
            std::string(static_cast<const char*>(pMessage->payload), static_cast<std::size_t>(pMessage->payloadlen)));
        if (!payload || payload->metrics.empty())
            return;
        // The first metric's flag decides for the whole message.
        if (payload->metrics.front().bHistorical) {
            ++m_nHistorical;
            return;
        }
        const CSparkplugMetric& record = payload->metrics.back(); // the record number
        if (!record.value)
            return;
        std::lock_guard lock(m_mutex);
        const auto it = m_written.find(static_cast<int>(std::get<std::int64_t>(*record.value)));
        if (it != m_written.end())
            m_ages.push_back(NowMs() - it->second);
    }

    mosquitto* m_pMosq = nullptr;
    std::atomic<bool> m_bSubscribed{false};
    std::atomic<long long> m_nData{0};
    std::atomic<long long> m_nHistorical{0};
    // Guards m_written and m_ages, which the main and network threads share; the counters are
    // atomic and need no lock. Mutable so that the const LiveAges can lock it.
    mutable std::mutex m_mutex;
    std::map<int, double> m_written;
    std::vector<double> m_ages;
};

// The folder's files hold nEvents rows per station, one a second, ending a minute ago, and the
// state file says that none of them was published.
void WriteBacklog(const std::string& strFolder, int nEvents) {
    CAcquireFile files;
    files.OpenDataFiles(strFolder, "run", true, AllStations(), {});
    // With 600 events the first row is stamped 660 s ago and the last 61 s ago, whatever time the
    // writing itself takes.
    const std::time_t tStart = std::time(nullptr) - nEvents - 60;
    CPublishState state(strFolder, CSparkplugNode::kStateFileName);
    const auto readings = Readings();
    for (int nEvent = 0; nEvent < nEvents; ++nEvent) {
        const std::tm tmRow = LocalTm(tStart + nEvent);
        files.WriteDataRows(readings, tmRow);
        if (nEvent == 0)
            for (int n = 1; n <= kStations; ++n)
                state.SetAcked(n, {CAcquireFile::DataFileName("", "run", n).substr(1), 0, LogTime(tmRow), true});
    }
    state.Save();
}

void EncodingCpu() {
    constexpr int kRows = 100000;
    CPublishedRow row;
    row.tmLocal = LocalTm(std::time(nullptr));
    row.values = {1.5f, 12.0f, std::nullopt, 25.0f};
    std::size_t nBytes = 0;
    const double dCpu = CpuMs();
    for (int i = 0; i < kRows; ++i) {
        // Rows 0 to 31 are record 0 of stations 1 to 32, row 32 is record 1 of station 1, as in a
        // real run of save events.
        row.nStation = 1 + i % kStations;
        row.nRecordNo = i / kStations;
        CSparkplugPayload payload = DeviceData(row, 16 * static_cast<std::uint64_t>(row.nStation), false);
        payload.seq = static_cast<std::uint64_t>(i % 256);
        nBytes += EncodeSparkplug(payload).size();
    }
    std::printf("encoding CPU per row: %.4f ms (%d rows, %.0f bytes each)\n", (CpuMs() - dCpu) / kRows, kRows,
                static_cast<double>(nBytes) / kRows);
}

// 32 stations, a save event every 20 ms, with and without the node.
void PublishingCpu(const CBrokerProcess& broker) {
    constexpr int kEvents = 200;
    // The clock starts before the node is built and is read after Finish, so its start-up and
    // remaining work are spread over the rows too. The CPU time covers all threads of this
    // process, but not a broker running in its own.
    const auto run = [&](bool bNode) {
        CBenchFolder folder;
        const double dCpu = CpuMs();
        std::optional<CSparkplugNode> node;
        if (bNode)
            node.emplace(Settings(broker), folder.File(""), 1, kStations);
        CAcquireFile files;
        files.OpenDataFiles(folder.File(""), "run", true, AllStations(), {});
        if (node)
            node->FilesOpened("", {folder.File(""), "run", AllStations()}, 0);
        const auto readings = Readings();
        const double dStart = NowMs();
        for (int nEvent = 0; nEvent < kEvents; ++nEvent) {
            files.WriteDataRows(readings, LocalTm(std::time(nullptr)));
            if (node)
                node->RowsWritten("", {});
            // Waits for a deadline counted from dStart, so delays do not add up: event 0 done
            // after 3 ms sleeps 17 ms, and an event past its deadline does not sleep at all.
            std::this_thread::sleep_for(
                std::chrono::duration<double, std::milli>(std::max(0.0, dStart + (nEvent + 1) * 20 - NowMs())));
        }
        if (node)
            node->Finish();
        return CpuMs() - dCpu;
    };
    // Both runs write the same number of rows; the subtraction leaves what the node adds to the
    // file writing.
    const double dWithout = run(false);
    const double dWith = run(true);
    std::printf("publishing CPU per row: %.4f ms (%d rows; %.0f ms with, %.0f ms without the node)\n",
                (dWith - dWithout) / (kEvents * kStations), kEvents * kStations, dWith, dWithout);
}

void Replay(const CBrokerProcess& broker, int nMinutes) {
    const int nEvents = nMinutes * 60;
    const long long nBacklog = static_cast<long long>(nEvents) * kStations;
    CBenchFolder folder;
    WriteBacklog(folder.File(""), nEvents);
    // Built before the node, so the subscription stands when the first historical row is
    // published.
    CDataCounter counter(broker.Port());
    CAcquireFile files;
    files.OpenDataFiles(folder.File(""), "run", false, AllStations(), {});
    const double dStart = NowMs();
    CSparkplugNode node(Settings(broker), folder.File(""), 1, kStations);
    node.FilesOpened("", {folder.File(""), "run", AllStations()}, files.RecordNo());
    // Live rows every second until the backlog is through.
    const auto readings = Readings();
    int nLive = 0;
    // Two ms per row, but at least a minute: 19,200 rows (10 minutes) get 60 s, the full 1,382,400
    // about 46 minutes. Without the limit, one lost row would keep the loop going for ever.
    const double dLimitMs = std::max(60000.0, nBacklog * 2.0);
    while (counter.Historical() < nBacklog && NowMs() - dStart < dLimitMs) {
        // The number is read and noted before WriteDataRows, while it is still that of the coming
        // event.
        counter.Written(files.RecordNo());
        files.WriteDataRows(readings, LocalTm(std::time(nullptr)));
        node.RowsWritten("", {});
        ++nLive;
        // The end of the backlog is noticed only once a second, so the measured time can be up to
        // about a second too long, which weighs most on short outages.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    const double dMs = NowMs() - dStart;
    node.Finish();
    std::vector<double> ages = counter.LiveAges();
    // Sorted for the maximum taken from the back; Median sorts its own copy.
    std::sort(ages.begin(), ages.end());
    // For example, 19,200 rows in 10 s are 1,920 rows/s, which puts 1,382,400 rows at 720 s, or
    // 12.0 min.
    const double dRate = counter.Historical() / (dMs / 1000);
    std::printf("replay of %lld rows (%d min of %d stations at 1 s): %lld arrived as history in %.1f s, %.0f rows/s;"
                " 1.38 M rows would take %.1f min\n",
                nBacklog, nMinutes, kStations, counter.Historical(), dMs / 1000, dRate, kFullOutageRows / dRate / 60);
    std::printf("live rows meanwhile: %zu of %d seconds' rows received, age median %.0f ms, max %.0f ms\n",
                ages.size() / kStations, nLive, Median(ages), ages.empty() ? 0.0 : ages.back());
}

} // namespace

int main(int argc, char** argv) {
    int nMinutes = 10;
    // Stops one short of the end so that the option always has a value after it. A value that is
    // no number reads as 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--outage-minutes") == 0)
            nMinutes = std::max(1, std::atoi(argv[i + 1]));
    if (!HaveMosquitto()) {
        std::puts("bench_sparkplug: mosquitto is not installed");
        return 1;
    }
    // A queue limit of 0 means none in mosquitto, so the broker does not drop replayed rows when
    // the subscriber falls behind.
    CBrokerProcess broker("persistence false\nallow_anonymous true\nmax_queued_messages 0\n");
    EncodingCpu();
    PublishingCpu(broker);
    Replay(broker, nMinutes);
    return 0;
}
