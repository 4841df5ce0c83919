// The Sparkplug B edge node: payloads encoded by ours and read back by protobuf-c's own unpacking
// and by an independent decoder (the npm package sparkplug-payload); and whole runs of quorvel-cli
// against simulated instruments and a real mosquitto, every message decoded by that package and
// checked (tests/sparkplug/checkmessages.js): births before data, sequence numbers without gaps,
// aliases from the births, each row equal to its CSV row once, the death as the last will, a
// rebirth command answered, and a broker outage replayed as history.

#include "model/acquirefile.h"
#include "model/acquirelog.h"
#include "model/acquirereader.h"
#include "ops/sparkplugmetrics.h"
#include "ops/sparkplugpayload.h"
#include "ops/sparkplugsink.h"
#include "sim/simbus.h"
#include "tests/core/clirun.h"
#include "tests/core/mqtttestkit.h"
#include "tests/core/simprocess.h"
#include "tests/support/sharedport.h"

#include "sparkplug_b.pb-c.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";
const std::string kNpmFolder = QUORVEL_BIN_DIR "/npm";
const std::string kScripts = QUORVEL_FIXTURES "/../sparkplug";

std::string Hex(const std::string& strBytes) {
    std::string strHex;
    char szByte[3];
    for (unsigned char c : strBytes) {
        std::snprintf(szByte, sizeof szByte, "%02x", c);
        strHex += szByte;
    }
    return strHex;
}

// Empty when the independent decoder can run, else why not. Installed into the build folder on
// first use, as the test set-up does on a fresh machine.
const std::string& DecoderMissing() {
    static const std::string strWhy = []() -> std::string {
        if (std::system("command -v node >/dev/null 2>&1") != 0)
            return "node is not installed (scripts/setup.sh installs npm and node)";
        if (!std::filesystem::exists(kNpmFolder + "/node_modules/sparkplug-payload/package.json") &&
            std::system(("bash " + kScripts + "/install-decoder.sh " + kNpmFolder).c_str()) != 0)
            return "npm could not install sparkplug-payload into " + kNpmFolder;
        return "";
    }();
    return strWhy;
}

// Runs a script of tests/sparkplug with node; its standard output, and its exit code in nExit.
std::string RunNode(const std::string& strFolder, const std::string& strArgs, int& nExit) {
    const std::string strOut = strFolder + "/node-out.txt";
    const std::string strCommand = "NODE_PATH=" + kNpmFolder + "/node_modules node " + strArgs + " >" + strOut + " 2>" +
                                   strFolder + "/node-err.txt";
    const int nStatus = std::system(strCommand.c_str());
    nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return ReadBytes(strOut) + ReadBytes(strFolder + "/node-err.txt");
}

TEST(SparkplugPayload, EveryKindOfValueSurvivesProtobufC) {
    CSparkplugPayload payload;
    payload.nTimestamp = 1766000000123;
    payload.seq = 255;
    const std::uint64_t t = 1766000000000;
    payload.metrics = {
        {"Pressure",
         21,
         t,
         ESparkplugType::Float,
         false,
         1.25f,
         {{"engUnit", ESparkplugType::String, std::string("mA")}}},
        {"", 22, t, ESparkplugType::Float, true, std::nullopt, {}},
        {"Record Number", 25, t, ESparkplugType::Int32, true, std::int64_t{-7}, {}},
        {"bdSeq", std::nullopt, t, ESparkplugType::UInt64, false, std::uint64_t{1} << 40, {}},
        {"Count", 3, std::nullopt, ESparkplugType::Int64, false, std::int64_t{-(std::int64_t{1} << 40)}, {}},
        {"Properties/传感器上限", std::nullopt, t, ESparkplugType::Double, false, 100.5, {}},
        {"Properties/产品型号", std::nullopt, t, ESparkplugType::String, false, std::string("PT-100 型"), {}},
        {kRebirthMetric, 1, t, ESparkplugType::Boolean, false, true, {}},
    };
    const std::string strBytes = EncodeSparkplug(payload);
    EXPECT_EQ(DecodeSparkplug(strBytes), payload);

    // protobuf-c's own unpacking sees the field numbers and marks.
    Quorvel__Spb__Payload* pPb =
        quorvel__spb__payload__unpack(nullptr, strBytes.size(), reinterpret_cast<const std::uint8_t*>(strBytes.data()));
    ASSERT_NE(pPb, nullptr);
    EXPECT_EQ(pPb->seq, 255u);
    ASSERT_EQ(pPb->n_metrics, payload.metrics.size());
    EXPECT_TRUE(pPb->metrics[1]->has_is_null && pPb->metrics[1]->is_null);
    EXPECT_TRUE(pPb->metrics[1]->is_historical);
    EXPECT_EQ(pPb->metrics[1]->name, nullptr) << "a data row names its metrics by alias alone";
    EXPECT_EQ(pPb->metrics[2]->int_value, static_cast<std::uint32_t>(-7));
    EXPECT_EQ(std::string(pPb->metrics[0]->properties->keys[0]), "engUnit");
    quorvel__spb__payload__free_unpacked(pPb, nullptr);

    EXPECT_EQ(DecodeSparkplug("\xff\xff\xff"), std::nullopt);
}

TEST(SparkplugPayload, TheIndependentDecoderReadsWhatWeEncode) {
    if (!DecoderMissing().empty())
        GTEST_SKIP() << DecoderMissing();
    CSparkplugPayload payload;
    payload.nTimestamp = 1766000000123;
    payload.seq = 7;
    const std::uint64_t t = 1766000000000;
    payload.metrics = {
        {"Current",
         21,
         t,
         ESparkplugType::Float,
         false,
         12.5f,
         {{"engUnit", ESparkplugType::String, std::string("mA")}}},
        {"", 22, t, ESparkplugType::Float, true, std::nullopt, {}},
        {"", 25, t, ESparkplugType::Int32, true, std::int64_t{42}, {}},
        {"bdSeq", std::nullopt, t, ESparkplugType::UInt64, false, std::uint64_t{3}, {}},
        {"Properties/产品型号", std::nullopt, t, ESparkplugType::String, false, std::string("PT-100 型"), {}},
        {kRebirthMetric, 1, t, ESparkplugType::Boolean, false, false, {}},
        {"Limit", std::nullopt, t, ESparkplugType::Double, false, -0.5, {}},
    };
    CTempFolder folder;
    int nExit = -1;
    const std::string strOut = RunNode(folder.Path(), kScripts + "/decode.js " + Hex(EncodeSparkplug(payload)), nExit);
    ASSERT_EQ(nExit, 0) << strOut;
    EXPECT_EQ(strOut, "seq=7\n"
                      "timestamp=1766000000123\n"
                      "Current|21|Float|12.5|false|false|engUnit:String:mA\n"
                      "-|22|Float|-|true|true|\n"
                      "-|25|Int32|42|true|false|\n"
                      "bdSeq|-|UInt64|3|false|false|\n"
                      "Properties/产品型号|-|String|PT-100 型|false|false|\n"
                      "Node Control/Rebirth|1|Boolean|false|false|false|\n"
                      "Limit|-|Double|-0.5|false|false|\n");
}

// A rebirth is asked by name or, as hosts may, by the alias of the node's birth.
TEST(SparkplugPayload, RebirthCommands) {
    struct SCase {
        CSparkplugMetric metric;
        bool bRebirth;
    } cases[] = {
        {{kRebirthMetric, std::nullopt, std::nullopt, ESparkplugType::Boolean, false, true, {}}, true},
        {{"", 1, std::nullopt, ESparkplugType::Boolean, false, true, {}}, true},
        {{kRebirthMetric, std::nullopt, std::nullopt, ESparkplugType::Boolean, false, false, {}}, false},
        {{"Node Control/Reboot", std::nullopt, std::nullopt, ESparkplugType::Boolean, false, true, {}}, false},
        {{kRebirthMetric, std::nullopt, std::nullopt, ESparkplugType::Int32, false, std::int64_t{1}, {}}, false},
    };
    for (const SCase& c : cases) {
        CSparkplugPayload command;
        command.metrics = {c.metric};
        EXPECT_EQ(AsksRebirth(*DecodeSparkplug(EncodeSparkplug(command))), c.bRebirth) << c.metric.strName;
    }
}

// What a run of quorvel-cli publishes as an edge node, checked by the independent decoder.
class SparkplugRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveMosquitto())
            GTEST_SKIP() << "mosquitto is not installed";
        if (!DecoderMissing().empty())
            GTEST_SKIP() << DecoderMissing();
    }

    // The messages received so far, one a line: "TOPIC HEX".
    static std::string MessageLines(const CMqttCollector& collector) {
        std::string strText;
        for (const CMqttMessage& message : collector.Messages())
            strText += message.strTopic + " " + Hex(message.strPayload) + "\n";
        return strText;
    }
    static std::size_t Count(const CMqttCollector& collector, const std::string& strKind) {
        std::size_t n = 0;
        for (const CMqttMessage& message : collector.Messages())
            n += message.strTopic.find("/" + strKind + "/") != std::string::npos ? 1 : 0;
        return n;
    }

    // The rows of a station's file: "DEVICE RECORD P C S T".
    static std::string FileRows(const std::string& strFile, const std::string& strDevice) {
        CAcquireReader reader(strFile);
        CAcquireLog log;
        std::vector<SLogMessage> messages;
        reader.Read(log, messages);
        std::string strRows;
        for (std::size_t i = 0; i < log.Rows(); ++i) {
            strRows += strDevice + " " + std::to_string(log.m_vecRecordNo[i]);
            for (const std::vector<float>& column : log.m_values) {
                char szValue[32];
                std::snprintf(szValue, sizeof szValue, " %.3f", column[i]);
                strRows += std::isnan(column[i]) ? std::string(" null") : std::string(szValue);
            }
            strRows += "\n";
        }
        return strRows;
    }

    // Runs the checker over the messages and the rows of the devices' files (device -> file);
    // what it found, by key.
    std::map<std::string, std::string> Check(const CMqttCollector& collector,
                                             const std::map<std::string, std::string>& files) {
        WriteBytes(m_folder.File("messages.txt"), MessageLines(collector));
        std::string strRows;
        for (const auto& [strDevice, strFile] : files)
            strRows += FileRows(strFile, strDevice);
        WriteBytes(m_folder.File("rows.txt"), strRows);
        int nExit = -1;
        m_strChecked = RunNode(
            m_folder.Path(),
            kScripts + "/checkmessages.js " + m_folder.File("messages.txt") + " " + m_folder.File("rows.txt"), nExit);
        std::map<std::string, std::string> found;
        std::istringstream in(m_strChecked);
        for (std::string strLine; std::getline(in, strLine);)
            if (const std::size_t nAt = strLine.find('='); nAt != std::string::npos)
                found[strLine.substr(0, nAt)] = strLine.substr(nAt + 1);
        found["exit"] = std::to_string(nExit);
        return found;
    }

    std::string DataFile(const std::string& strFolder, int nStation) const {
        return CAcquireFile::DataFileName(strFolder, CAcquireFile::TodayFileName(), nStation);
    }
    std::vector<std::string> SingleRun(const std::string& strBroker, const std::string& strEnd,
                                       const std::string& strCount) const {
        return {"--port",     m_strLink,     "acquire",    "--model", "transmitter", "--folder", m_folder.File("data"),
                "--stations", "1,3",         "--interval", "100",     strEnd,        strCount,   "--mqtt",
                strBroker,    "--sparkplug", "plant/edge1"};
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("COM1");
    std::string m_strChecked; // the checker's output, for a failure's message
};

// One line of simulated instruments on an in-memory port, run on a thread of its own, its rows
// told to the node: the lines' threads and the node's meet only through the node's events.
class CMemoryLine {
public:
    CMemoryLine(std::vector<int> stations, std::string strFolder)
        : m_bus(stations), m_stations(std::move(stations)), m_strFolder(std::move(strFolder)) {
        m_pPort = std::make_shared<CMemoryPort>(
            [this](const std::vector<uint8_t>& request) { return m_bus.HandleRequest(request); }, m_clock);
        m_com.SetPortOpener([this](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            return std::make_unique<CSharedMemoryPort>(m_pPort);
        });
        m_com.SetDelayTime_ByProduc(-100);
        m_com.SetClock(m_clock);
        m_com.OpenSerialPort();
    }
    void Start(CSparkplugNode& node, const std::string& strLine, long long nRounds) {
        m_thread = std::thread([this, &node, strLine, nRounds] {
            CAcquireSettings settings;
            settings.stations = m_stations;
            settings.nRounds = nRounds;
            settings.bSaveData = true;
            settings.strFolder = m_strFolder;
            settings.strFileName = "run";
            settings.dSavePeriodMs = 0;
            CAcquireSink inner;
            CSparkplugSink sink(inner, node, strLine, {m_strFolder, "run", m_stations});
            RunAcquisition({m_com, m_com.StopToken(), m_clock, NoProgress()}, settings, sink);
        });
    }
    void Join() { m_thread.join(); }
    std::string File(int nStation) const { return CAcquireFile::DataFileName(m_strFolder, "run", nStation); }

private:
    CSimBus m_bus;
    std::vector<int> m_stations;
    std::string m_strFolder;
    CManualClock m_clock;
    std::shared_ptr<CMemoryPort> m_pPort;
    CmySerialCommunication m_com;
    std::thread m_thread;
};

// Two lines in one process feed the node at once (a run under ThreadSanitizer watches the threads):
// every row arrives once, the births first.
TEST_F(SparkplugRun, TwoLineThreadsFeedOneNode) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kSparkplugNamespace);
    ASSERT_TRUE(collector.WaitSubscribed());
    theAppData.SetChanPinName("温度/液位/压力变送器");
    std::filesystem::create_directories(m_folder.File("a"));
    std::filesystem::create_directories(m_folder.File("b"));
    CMemoryLine lineA({1, 3}, m_folder.File("a"));
    CMemoryLine lineB({2}, m_folder.File("b"));
    CSparkplugSettings settings;
    settings.broker.broker = {false, "127.0.0.1", broker.Port()};
    settings.broker.strTopicBase = kSparkplugNamespace;
    settings.strGroup = "plant";
    settings.strNode = "edge1";
    {
        CSparkplugNode node(settings, m_folder.Path(), 2, 3);
        lineA.Start(node, "a", 20);
        lineB.Start(node, "b", 20);
        lineA.Join();
        lineB.Join();
        node.Finish();
    }
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 1; }, 5));
    const auto found = Check(collector, {{"a-1", lineA.File(1)}, {"a-3", lineA.File(3)}, {"b-2", lineB.File(2)}});
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    EXPECT_EQ(found.at("live"), "60") << m_strChecked;
    EXPECT_EQ(found.at("nbirth"), "1") << m_strChecked;
}

// Two lines are one node: one birth and one death, each station a device named after its line,
// its header in its birth, every row once and equal to the file's.
TEST_F(SparkplugRun, TwoLinesAreOneNodeAndEveryRowArrivesOnce) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kSparkplugNamespace);
    ASSERT_TRUE(collector.WaitSubscribed());
    const std::string strLinkB = m_folder.File("COM2");
    CSimProcess simA(kSim, m_strLink, {"--stations", "1,2"});
    CSimProcess simB(kSim, strLinkB, {"--stations", "3"});
    ASSERT_TRUE(simA.IsReady() && simB.IsReady());
    WriteBytes(m_folder.File("acquire.toml"), "folder = \"data\"\ninterval = 100\nmodel = \"transmitter\"\n"
                                              "[sparkplug]\nurl = \"" +
                                                  broker.Url() +
                                                  "\"\ngroup = \"plant\"\nnode = \"edge1\"\n"
                                                  "[[line]]\nname = \"a\"\nport = \"" +
                                                  m_strLink +
                                                  "\"\nstations = \"1,2\"\n"
                                                  "[[line]]\nname = \"b\"\nport = \"" +
                                                  strLinkB + "\"\nstations = \"3\"\n");
    const CCliRun run =
        RunCli(m_folder.Path(), {"acquire", "--config", m_folder.File("acquire.toml"), "--rounds", "15"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 1; }, 5));

    const auto found = Check(collector, {{"a-1", DataFile(m_folder.File("data/a"), 1)},
                                         {"a-2", DataFile(m_folder.File("data/a"), 2)},
                                         {"b-3", DataFile(m_folder.File("data/b"), 3)}});
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    EXPECT_EQ(found.at("nbirth"), "1") << m_strChecked;
    EXPECT_EQ(found.at("ndeath_bdseq_match"), "1") << m_strChecked;
    EXPECT_EQ(found.at("live"), "45") << m_strChecked;
    EXPECT_EQ(found.at("historical"), "0") << m_strChecked;
    EXPECT_GE(std::stoi(found.at("dbirth_with_header")), 3) << m_strChecked;
    EXPECT_FALSE(collector.On("spBv1.0/plant/DBIRTH/edge1/b-3").empty());
    EXPECT_TRUE(std::filesystem::exists(m_folder.File("data/a/quorvel-sparkplug.state")));
}

// A killed run leaves its death to the broker, with the birth's number; the next run is born with
// the next number and sends what the broker did not take as history.
TEST_F(SparkplugRun, AKilledRunDiesByItsWillAndTheNextReplaysItsRows) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kSparkplugNamespace);
    ASSERT_TRUE(collector.WaitSubscribed());
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    // Rows written while no broker listens wait in the files.
    CCliRun run =
        RunCli(m_folder.Path(), SingleRun("mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "--rounds", "4"));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    {
        CCliProcess killed(m_folder.Path(), SingleRun(broker.Url(), "--minutes", "1"));
        ASSERT_TRUE(WaitUntil([&] { return Count(collector, "DDATA") >= 12; }, 10));
        killed.Signal(SIGKILL);
        ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 1; }, 10));
    }
    run = RunCli(m_folder.Path(), SingleRun(broker.Url(), "--rounds", "4"));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 2; }, 5));

    const auto found =
        Check(collector, {{"1", DataFile(m_folder.File("data"), 1)}, {"3", DataFile(m_folder.File("data"), 3)}});
    EXPECT_EQ(found.at("nbirth"), "2") << m_strChecked;
    EXPECT_EQ(found.at("ndeath_bdseq_match"), "2") << m_strChecked;
    const std::string strBdSeqs = found.at("bdseqs");
    const int nFirst = std::stoi(strBdSeqs);
    EXPECT_EQ(strBdSeqs, std::to_string(nFirst) + "," + std::to_string((nFirst + 1) % 256));
    EXPECT_EQ(found.at("missing"), "0") << m_strChecked;
    EXPECT_GE(std::stoi(found.at("historical")), 8) << "the first run's rows" << m_strChecked;
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    // Rows the killed run published within its last second had not yet been marked as taken: they
    // come again (at least once, never lost), and no others.
    EXPECT_LE(std::stoi(found.at("doubled")), 2 * 10 + 2) << m_strChecked;
}

// Stations that fall silent die (their death after the silent rows that make them absent, no data
// while dead) and are born again when they answer: here the whole line vanishes for a moment.
TEST_F(SparkplugRun, ASilentStationDiesAndIsBornAgainWhenItAnswers) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kSparkplugNamespace);
    ASSERT_TRUE(collector.WaitSubscribed());
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3", "--vanish-ms", "1500"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), SingleRun(broker.Url(), "--minutes", "1"));
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "DDATA") >= 6; }, 10));
    kill(sim.Pid(), SIGUSR1);
    const std::string strDeath = "spBv1.0/plant/DDEATH/edge1/3";
    const std::string strBirth = "spBv1.0/plant/DBIRTH/edge1/3";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto messages = collector.Messages();
            const auto itDeath = std::find_if(messages.begin(), messages.end(),
                                              [&](const CMqttMessage& m) { return m.strTopic == strDeath; });
            return std::any_of(itDeath, messages.end(), [&](const CMqttMessage& m) { return m.strTopic == strBirth; });
        },
        25));
    cli.Signal(SIGTERM);
    cli.Wait(); // the failed reads make its exit code 1
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 1; }, 5));

    const auto found =
        Check(collector, {{"1", DataFile(m_folder.File("data"), 1)}, {"3", DataFile(m_folder.File("data"), 3)}});
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    EXPECT_EQ(found.at("ddeath"), "2") << m_strChecked;
    EXPECT_EQ(found.at("missing"), "0") << m_strChecked;
}

// A host's rebirth command is answered on the same connection: the node's birth and the
// stations' births again, the sequence starting over, no death in between.
TEST_F(SparkplugRun, ARebirthCommandIsAnsweredWithoutReconnecting) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kSparkplugNamespace);
    ASSERT_TRUE(collector.WaitSubscribed());
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), SingleRun(broker.Url(), "--minutes", "1"));
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "DDATA") >= 6; }, 10));

    CSparkplugPayload command;
    command.nTimestamp = SparkplugNow();
    command.metrics = {{kRebirthMetric, std::nullopt, command.nTimestamp, ESparkplugType::Boolean, false, true, {}}};
    const std::string strCommand = EncodeSparkplug(command);
    mosquitto* pMosq = mosquitto_new(nullptr, true, nullptr);
    ASSERT_EQ(mosquitto_connect(pMosq, "127.0.0.1", broker.Port(), 5), MOSQ_ERR_SUCCESS);
    mosquitto_publish(pMosq, nullptr, "spBv1.0/plant/NCMD/edge1", static_cast<int>(strCommand.size()),
                      strCommand.data(), 1, false);
    mosquitto_loop(pMosq, 500, 1);
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NBIRTH") == 2 && Count(collector, "DBIRTH") >= 4; }, 10));
    mosquitto_disconnect(pMosq);
    mosquitto_destroy(pMosq);
    const std::size_t nData = Count(collector, "DDATA");
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "DDATA") >= nData + 4; }, 10));
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait().nExit, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(collector, "NDEATH") == 1; }, 5));

    const auto found =
        Check(collector, {{"1", DataFile(m_folder.File("data"), 1)}, {"3", DataFile(m_folder.File("data"), 3)}});
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    EXPECT_EQ(found.at("rebirth_answered"), "1") << m_strChecked;
    EXPECT_EQ(found.at("ndeath"), "1") << m_strChecked;
    EXPECT_EQ(found.at("doubled"), "0") << m_strChecked;
}

// The broker away for a while: the rows go on into the files and, once it is back, out after the
// births as history, none lost or doubled, while the live rows follow.
TEST_F(SparkplugRun, ABrokerOutageIsReplayedAsHistory) {
    CBrokerProcess broker("persistence true\npersistence_location " + m_folder.Path() +
                          "/\nallow_anonymous true\nmax_queued_messages 0\n");
    auto collector = std::make_unique<CMqttCollector>(broker.Port(), kSparkplugNamespace, true);
    ASSERT_TRUE(collector->WaitSubscribed());
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), SingleRun(broker.Url(), "--minutes", "1"));
    ASSERT_TRUE(WaitUntil([&] { return Count(*collector, "DDATA") >= 10; }, 10));
    broker.Stop();
    std::this_thread::sleep_for(8s);
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitUntil([&] { return Count(*collector, "NBIRTH") == 2; }, 15));
    std::this_thread::sleep_for(3s);
    cli.Signal(SIGTERM);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_TRUE(WaitUntil([&] { return Count(*collector, "NDEATH") >= 1; }, 5));

    const auto found =
        Check(*collector, {{"1", DataFile(m_folder.File("data"), 1)}, {"3", DataFile(m_folder.File("data"), 3)}});
    EXPECT_EQ(found.at("exit"), "0") << m_strChecked;
    EXPECT_EQ(found.at("missing"), "0") << m_strChecked;
    EXPECT_EQ(found.at("doubled"), "0") << m_strChecked;
    EXPECT_GE(std::stoi(found.at("historical")), 100) << "8 s of two stations at 100 ms" << m_strChecked;
}

} // namespace
