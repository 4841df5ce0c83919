// The acquisition published to a real mosquitto broker on a local port, with a subscriber of the
// test's own: what arrives for each station and row, the retained status and headers, the last
// will, a broker that goes away for 20 s in the middle of a run, a run the broker never saw taken
// up by the next one, an account with a password from a file, and what the command line refuses.

#include "ops/publishedacquisition.h"
#include "sim/simbus.h"
#include "tests/core/clirun.h"
#include "tests/core/mqtttestkit.h"
#include "tests/core/simprocess.h"
#include "tests/support/sharedport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <numeric>

namespace {

constexpr const char* kBase = "plant/line1";
const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";

std::string Reading(int nStation) {
    return std::string(kBase) + "/" + std::to_string(nStation) + "/reading";
}

// The record numbers of a station's readings in the order they arrived. bBrokerResends: a message
// the same as the one before it is the broker's own second delivery (a subscriber's QoS 1 message
// unacknowledged when the broker stopped), not a second publication, which would differ in "replay".
std::vector<int> Records(const CMqttCollector& collector, int nStation, bool bBrokerResends = false) {
    std::vector<int> records;
    std::string strBefore;
    for (const CMqttMessage& message : collector.On(Reading(nStation))) {
        if (!bBrokerResends || message.strPayload != strBefore)
            records.push_back(std::stoi(JsonMember(message.strPayload, "record")));
        strBefore = message.strPayload;
    }
    return records;
}

std::vector<int> Range(int nCount) {
    std::vector<int> numbers(static_cast<std::size_t>(nCount));
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

class Mqtt : public ::testing::Test, public CAcquireSink {
protected:
    void SetUp() override {
        if (!HaveMosquitto())
            GTEST_SKIP() << "mosquitto is not installed";
        theAppData.SetChanPinName("温度/液位/压力变送器");
        m_com.SetPortOpener([this](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            return std::make_unique<CSharedMemoryPort>(m_pPort);
        });
        m_com.SetDelayTime_ByProduc(-100);
        UseClock(m_clock);
    }
    // The line and the engine on clock: the manual one runs rounds without waiting, the steady one
    // at their real pace.
    void UseClock(CClock& clock) {
        m_pClock = &clock;
        m_pPort =
            std::make_shared<CMemoryPort>([this](const Bytes& request) { return m_bus.HandleRequest(request); }, clock);
        m_com.SetClock(clock);
        m_com.CloseSerialPort();
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
    }

    CAcquireSettings Settings(std::vector<int> stations, long long nRounds) const {
        CAcquireSettings settings;
        settings.stations = std::move(stations);
        settings.nRounds = nRounds;
        settings.bSaveData = true;
        settings.strFolder = m_folder.Path();
        settings.strFileName = "run";
        settings.dSavePeriodMs = 0; // a row every round
        return settings;
    }
    CMqttSettings Broker(int nPort) const {
        CMqttSettings mqtt;
        mqtt.broker = {false, "127.0.0.1", nPort};
        mqtt.strTopicBase = kBase;
        mqtt.dReconnectMs = 500;
        mqtt.dReconnectMaxMs = 1000;
        return mqtt;
    }
    CAcquireOutcome Run(const CAcquireSettings& settings, const CMqttSettings& mqtt) {
        return RunPublishedAcquisition({m_com, m_com.StopToken(), *m_pClock, NoProgress()}, settings, mqtt, *this,
                                       [this](const CPublishStatus& status) { m_statuses.push_back(status); });
    }

    using Bytes = std::vector<uint8_t>;
    CTempFolder m_folder;
    CManualClock m_clock;
    CClock* m_pClock = &m_clock;
    CSimBus m_bus{{1, 3}};
    std::shared_ptr<CMemoryPort> m_pPort;
    CmySerialCommunication m_com;
    std::vector<CPublishStatus> m_statuses;
    std::function<void()> m_fnRoundDone; // runs once each round is told, before the next step of the run

private:
    void RoundDone(const CAcquireRound&, const CAcquireCounts&) override {
        if (m_fnRoundDone)
            m_fnRoundDone();
    }
};

} // namespace

// One reading per station and row, in order, with null for what station 7 (absent) never gave and
// its failures counted; "online" while the run goes on, and afterwards a newcomer finds the
// retained "offline" and every station's header.
TEST_F(Mqtt, EveryRowOfEveryStationArrivesWithRetainedStatusAndHeaders) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kBase);
    ASSERT_TRUE(collector.WaitSubscribed());

    const CAcquireOutcome outcome = Run(Settings({1, 3, 7}, 3), Broker(broker.Port()));
    ASSERT_EQ(outcome.counts.nRows, 9);
    ASSERT_TRUE(WaitUntil([&] { return Records(collector, 7).size() == 3; }, 10));
    for (int nStation : {1, 3, 7}) {
        EXPECT_EQ(Records(collector, nStation), Range(3)) << nStation;
        int nRound = 0;
        for (const CMqttMessage& message : collector.On(Reading(nStation))) {
            ++nRound;
            const bool bAbsent = nStation == 7;
            for (const char* pszValue : {"pressure", "current", "static_pressure", "temperature"})
                EXPECT_EQ(JsonMember(message.strPayload, pszValue) == "null", bAbsent) << message.strPayload;
            EXPECT_EQ(JsonMember(message.strPayload, "failures"), bAbsent ? std::to_string(nRound) : "0");
            EXPECT_EQ(JsonMember(message.strPayload, "replay"), "false");
        }
    }
    EXPECT_EQ(collector.On(std::string(kBase) + "/status").front().strPayload, "online");

    CMqttCollector newcomer(broker.Port(), kBase);
    ASSERT_TRUE(newcomer.WaitSubscribed());
    ASSERT_TRUE(WaitUntil([&] { return newcomer.Messages().size() == 4; }, 5));
    for (const CMqttMessage& message : newcomer.Messages())
        EXPECT_TRUE(message.bRetained) << message.strTopic;
    EXPECT_EQ(newcomer.On(std::string(kBase) + "/status").at(0).strPayload, "offline");
    EXPECT_EQ(JsonMember(newcomer.On(std::string(kBase) + "/1/info").at(0).strPayload, "产品型号"), "\"0003-PT\"");
    EXPECT_EQ(JsonMember(newcomer.On(std::string(kBase) + "/7/info").at(0).strPayload, "产品型号"), "null");
}

// A run of one round: the header read after it goes out as the station's info at once, not left as
// the blank one the round's row came with (the row has been published before the header is read).
TEST_F(Mqtt, TheHeaderReadAfterTheFirstRoundGoesOut) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kBase);
    ASSERT_TRUE(collector.WaitSubscribed());
    m_fnRoundDone = [&] { EXPECT_TRUE(WaitUntil([&] { return Records(collector, 1).size() == 1; }, 10)); };
    Run(Settings({1}, 1), Broker(broker.Port()));
    ASSERT_TRUE(WaitUntil([&] { return Records(collector, 1).size() == 1; }, 10));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto infos = collector.On(std::string(kBase) + "/1/info");
            return !infos.empty() && JsonMember(infos.back().strPayload, "产品型号") == "\"0003-PT\"";
        },
        10));
}

// The broker is stopped for 20 s in the middle of a run and started again: the subscriber (whose
// session the broker keeps) gets every record of every station exactly once and in order, those
// written meanwhile marked as a replay. The rounds kept their pace all along.
TEST_F(Mqtt, NothingIsLostOrRepeatedWhileTheBrokerIsAway) {
    CBrokerProcess broker("persistence true\npersistence_location " + m_folder.Path() +
                          "/\nallow_anonymous true\nmax_queued_messages 0\n");
    auto collector = std::make_unique<CMqttCollector>(broker.Port(), kBase, true);
    ASSERT_TRUE(collector->WaitSubscribed());
    UseClock(SteadyClock());

    CAcquireSettings settings = Settings({1, 3}, 0);
    settings.dRoundMs = 100;
    CAcquireOutcome outcome;
    std::thread run([&] { outcome = Run(settings, Broker(broker.Port())); });
    ASSERT_TRUE(WaitUntil([&] { return Records(*collector, 3).size() >= 5; }, 10));
    broker.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(20));
    ASSERT_TRUE(broker.Start());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    m_com.SetStopRequested(true);
    run.join();

    const int nRows = outcome.nRecordNo;
    EXPECT_GT(nRows, 100) << "the rounds went on at their pace without the broker";
    ASSERT_TRUE(WaitUntil([&] { return Records(*collector, 1).size() >= static_cast<std::size_t>(nRows); }, 20));
    for (int nStation : {1, 3})
        EXPECT_EQ(Records(*collector, nStation, true), Range(nRows)) << nStation;
    const auto readings = collector->On(Reading(1));
    EXPECT_TRUE(std::any_of(readings.begin(), readings.end(), [](const CMqttMessage& message) {
        return JsonMember(message.strPayload, "replay") == "true";
    }));
}

// An account whose password comes from a file: the right one publishes, a wrong one is said and
// its rows wait in the files.
TEST_F(Mqtt, ThePasswordComesFromAFile) {
    const std::string strPasswords = m_folder.File("passwords");
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + strPasswords + " meter s3cret").c_str()), 0);
    CBrokerProcess broker("persistence false\nallow_anonymous false\npassword_file " + strPasswords + "\n");
    CMqttCollector collector(broker.Port(), kBase, false, "meter", "s3cret");
    ASSERT_TRUE(collector.WaitSubscribed()) << ReadBytes(broker.Folder().File("broker.log"));

    struct SCase {
        const char* pszPassword;
        const char* pszReason;
    };
    for (const SCase& c : {SCase{"wrong\n", "未获授权 (请检查用户名和密码)"}, SCase{"s3cret\r\n", ""}}) {
        WriteBytes(m_folder.File("password.txt"), c.pszPassword);
        std::string strWhy;
        CMqttSettings mqtt = Broker(broker.Port());
        mqtt.strUser = "meter";
        mqtt.strPassword = ReadMqttPassword(m_folder.File("password.txt"), strWhy).value();
        m_statuses.clear();
        Run(Settings({1}, 2), mqtt);
        EXPECT_EQ(m_statuses.back().strReason, c.pszReason) << c.pszPassword;
        // A refused login is no outage: it is said as what it is.
        EXPECT_EQ(m_statuses.back().eState == CPublishStatus::EState::Refused, *c.pszReason != '\0') << c.pszPassword;
    }
    // The right password also took the rows the refused run left in the files.
    ASSERT_TRUE(WaitUntil([&] { return Records(collector, 1).size() >= 4; }, 5));
    EXPECT_EQ(Records(collector, 1), Range(4));
}

// mqtts:// with the CA that signed the broker's certificate publishes; with another CA the
// connection is refused and said.
TEST_F(Mqtt, TlsTrustsTheGivenCa) {
    const CTempFolder& keys = m_folder;
    const auto openssl = [&](const std::string& strArgs) {
        return std::system(("cd " + keys.Path() + " && openssl " + strArgs + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (!openssl("version"))
        GTEST_SKIP() << "openssl is not installed";
    WriteBytes(keys.File("san.cnf"), "subjectAltName=IP:127.0.0.1\n");
    for (const char* pszCa : {"ca", "other"})
        ASSERT_TRUE(openssl(std::string("req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=") + pszCa + " -keyout " +
                            pszCa + ".key -out " + pszCa + ".pem"));
    ASSERT_TRUE(openssl("req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr"));
    ASSERT_TRUE(openssl("x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.cnf "
                        "-out srv.pem"));
    const int nTlsPort = FreeLocalPort();
    CBrokerProcess broker("persistence false\nallow_anonymous true\nlistener " + std::to_string(nTlsPort) +
                          " 127.0.0.1\ncafile " + keys.File("ca.pem") + "\ncertfile " + keys.File("srv.pem") +
                          "\nkeyfile " + keys.File("srv.key") + "\n");
    ASSERT_TRUE(WaitUntil([&] { return AcceptsConnections(nTlsPort); }, 10));
    CMqttCollector collector(broker.Port(), kBase);
    ASSERT_TRUE(collector.WaitSubscribed());

    struct SCase {
        const char* pszCaFile;
        const char* pszReason;
        std::size_t nReadings;
    };
    for (const SCase& c : {SCase{"other.pem", "TLS 连接失败 (证书或 CA 文件)", 0}, SCase{"ca.pem", "", 4}}) {
        std::string strWhy;
        const std::optional<CMqttSettings> mqtt = MakeMqttSettings(
            {"mqtts://127.0.0.1:" + std::to_string(nTlsPort), kBase, "", "", keys.File(c.pszCaFile)}, strWhy);
        ASSERT_TRUE(mqtt) << strWhy;
        m_statuses.clear();
        Run(Settings({1}, 2), *mqtt);
        EXPECT_EQ(m_statuses.back().strReason, c.pszReason) << c.pszCaFile;
        // The trusted connection also takes the rows the refused one left in the files.
        EXPECT_TRUE(WaitUntil([&] { return Records(collector, 1).size() == c.nReadings; }, 5)) << c.pszCaFile;
    }
}

// A login the broker refuses is an error to put right, said as such (once, the run being short),
// never as the broker being away; the rows wait in the files.
TEST_F(Mqtt, CommandLineSaysARefusedLoginAsAnError) {
    const std::string strPasswords = m_folder.File("passwords");
    ASSERT_EQ(std::system(("mosquitto_passwd -b -c " + strPasswords + " meter s3cret").c_str()), 0);
    CBrokerProcess broker("persistence false\nallow_anonymous false\npassword_file " + strPasswords + "\n");
    const std::string strLink = m_folder.File("COM1");
    CSimProcess sim(kSim, strLink, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    WriteBytes(m_folder.File("pw"), "wrong\n");
    const CCliRun run = RunCli(m_folder.Path(), {"--port",
                                                 strLink,
                                                 "acquire",
                                                 "--model",
                                                 "transmitter",
                                                 "--folder",
                                                 m_folder.Path(),
                                                 "--stations",
                                                 "1",
                                                 "--interval",
                                                 "500",
                                                 "--rounds",
                                                 "6",
                                                 "--mqtt",
                                                 broker.Url(),
                                                 "--topic-base",
                                                 kBase,
                                                 "--mqtt-user",
                                                 "meter",
                                                 "--mqtt-password-file",
                                                 m_folder.File("pw")});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    const std::string strSaid = "MQTT 服务器拒绝登录 (未获授权 (请检查用户名和密码))";
    const std::size_t nFirst = run.strErr.find(strSaid);
    EXPECT_NE(nFirst, std::string::npos) << run.strErr;
    EXPECT_EQ(run.strErr.find(strSaid, nFirst + 1), std::string::npos) << "at most once a minute";
    EXPECT_EQ(run.strErr.find("MQTT 未连接"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("行尚未发布"), std::string::npos) << run.strErr;
}

// The command line: a run while the broker cannot be reached says so and keeps acquiring into the
// files; the next run with the broker there publishes those rows first, marked as a replay; a run
// killed outright leaves "offline" by its last will.
TEST_F(Mqtt, CommandLineRunsTakeUpWhatTheBrokerMissed) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), kBase);
    ASSERT_TRUE(collector.WaitSubscribed());
    const std::string strLink = m_folder.File("COM1");
    CSimProcess sim(kSim, strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    const auto args = [&](const std::string& strUrl, const std::string& strEnd) {
        return std::vector<std::string>{
            "--port",     strLink,        "acquire",    "--model", "transmitter", "--folder", m_folder.Path(),
            "--stations", "1,3",          "--interval", "100",     strEnd,        "3",        "--mqtt",
            strUrl,       "--topic-base", kBase};
    };

    CCliRun run = RunCli(m_folder.Path(), args("mqtt://127.0.0.1:" + std::to_string(FreeLocalPort()), "--rounds"));
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("MQTT 未连接 (连接被拒绝)"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("6 行尚未发布"), std::string::npos) << run.strErr;

    run = RunCli(m_folder.Path(), args(broker.Url(), "--rounds"));
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_TRUE(WaitUntil([&] { return Records(collector, 3).size() == 6; }, 10));
    for (int nStation : {1, 3}) {
        EXPECT_EQ(Records(collector, nStation), Range(6));
        const auto readings = collector.On(Reading(nStation));
        for (std::size_t i = 0; i < readings.size(); ++i)
            EXPECT_EQ(JsonMember(readings[i].strPayload, "replay"), i < 3 ? "true" : "false") << i;
    }

    CCliProcess killed(m_folder.Path(), args(broker.Url(), "--minutes"));
    ASSERT_TRUE(WaitUntil([&] { return Records(collector, 1).size() > 6; }, 10));
    killed.Signal(SIGKILL);
    ASSERT_TRUE(
        WaitUntil([&] { return collector.On(std::string(kBase) + "/status").back().strPayload == "offline"; }, 10));
}

// What the command line refuses before it opens the port, with exit 2 and the reason.
TEST(MqttCommandLine, RefusesWhatCannotWork) {
    CTempFolder folder;
    struct SCase {
        std::vector<std::string> mqtt;
        const char* pszSaid;
    };
    const SCase cases[] = {
        {{"--mqtt", "tcp://broker:1883", "--topic-base", "b"}, "mqtt://主机[:端口]"},
        {{"--mqtt", "mqtt://broker:0", "--topic-base", "b"}, "1..65535"},
        {{"--mqtt", "mqtt://bro ker", "--topic-base", "b"}, "主机名无效"},
        {{"--mqtt", "mqtt://broker"}, "主题前缀无效"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "a/+/b"}, "主题前缀无效"},
        {{"--topic-base", "b"}, "需要 --mqtt"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-cafile", "ca.pem"}, "只用于 mqtts://"},
        {{"--mqtt", "mqtts://broker", "--topic-base", "b", "--mqtt-cafile", "missing.pem"}, "无法读取 CA 文件"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-password-file", "missing"}, "无法读取 MQTT 密码文件"},
        {{"--mqtt", "mqtt://broker", "--topic-base", std::string(kMaxTopicBaseBytes + 1, 'a')}, "最多 65491 字节"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-password-file", "."}, "是文件夹, 不是普通文件"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-password-file", "pipe"}, "是命名管道, 不是普通文件"},
        {{"--mqtt", "mqtts://broker", "--topic-base", "b", "--mqtt-cafile", "pipe"}, "是命名管道, 不是普通文件"},
        {{"--mqtt", "mqtt://user:pw@broker", "--topic-base", "b"}, "不能含用户名和密码"},
        {{"--mqtt", "mqtt://broker:1883/x", "--topic-base", "b"}, "不能含路径 (/x)"},
        {{"--mqtt", "mqtt://broker:P", "--topic-base", "b"}, "端口 'P' 不是 1..65535 的数"},
        // Files that are no files are refused at once: a named pipe would block the read for ever.
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-password-file", "fifo"}, "fifo: 是命名管道"},
        {{"--mqtt", "mqtt://broker", "--topic-base", "b", "--mqtt-password-file", "/dev/zero"}, "是设备"},
        {{"--mqtt", "mqtts://broker", "--topic-base", "b", "--mqtt-cafile", "."}, "是文件夹"},
        // A Sparkplug node: its broker, and a group and a node that are one topic level each.
        {{"--sparkplug", "plant/edge"}, "需要 --mqtt"},
        {{"--mqtt", "mqtt://broker", "--sparkplug", "edge"}, "GROUP/NODE"},
        {{"--mqtt", "mqtt://broker", "--sparkplug", "plant/edge/x"}, "不能含 / + # 字符"},
        {{"--mqtt", "mqtt://broker", "--sparkplug", "pl+nt/edge"}, "不能含 / + # 字符"},
        {{"--mqtt", "mqtt://broker", "--sparkplug", "/edge"}, "不能为空"},
    };
    // A named pipe nobody writes to would hold a read up for ever: it is refused without one.
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    for (const SCase& c : cases) {
        std::vector<std::string> args{"--port", folder.File("COM1"), "acquire", "--stations", "1"};
        args.insert(args.end(), c.mqtt.begin(), c.mqtt.end());
        const CCliRun run = RunCli(folder.Path(), args);
        EXPECT_EQ(run.nExit, 2) << c.pszSaid;
        EXPECT_NE(run.strErr.find(c.pszSaid), std::string::npos) << run.strErr;
    }
}
