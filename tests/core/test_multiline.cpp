// quorvel-cli acquire --config: several lines at once against simulated instruments, each line into
// its own folder; a dead device server on one line costs the others nothing; a configuration
// mistake ends the run before any port; the run as a systemd service: readiness and the watchdog on
// a notification socket, SIGTERM during a connect, SIGHUP with a good and a bad file, and the journal's
// level prefixes.

#include "model/acquirefile.h"
#include "platform/gbk.h"
#include "tests/core/clirun.h"
#include "tests/core/loopbackport.h"
#include "tests/core/mqtttestkit.h"
#include "tests/core/simprocess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";

// A loopback server that takes connections and never says a word: an RFC 2217 negotiation with it
// waits until its time-out. With bFull its queue is filled, so that a further connect itself waits.
class CSilentServer {
public:
    explicit CSilentServer(bool bFull) {
        m_nFd = ListenOnLoopback(0, m_nPort);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; bFull && i < 3; ++i) {
            const int nClient = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(nClient, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_clients.push_back(nClient);
        }
        std::this_thread::sleep_for(50ms);
    }
    ~CSilentServer() {
        for (int nFd : m_clients)
            close(nFd);
        close(m_nFd);
    }
    std::string Url(const char* pszScheme) const {
        return std::string(pszScheme) + "://127.0.0.1:" + std::to_string(m_nPort);
    }

private:
    int m_nFd = -1;
    int m_nPort = 0;
    std::vector<int> m_clients;
};

// The service manager's side of sd_notify: a datagram socket at a path, read with a time-out.
class CNotifySocket {
public:
    explicit CNotifySocket(const std::string& strPath) : m_strPath(strPath) {
        m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    ~CNotifySocket() { close(m_nFd); }
    const std::string& Path() const { return m_strPath; }

    // The next message, or empty when none comes within timeout.
    std::string Next(std::chrono::milliseconds timeout) const {
        pollfd pfd{m_nFd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        char buf[1024];
        const ssize_t n = recv(m_nFd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    // Waits up to timeout for a message holding strWhat; the time it came, or none.
    std::optional<Steady::time_point> WaitFor(const std::string& strWhat, std::chrono::milliseconds timeout) const {
        const Steady::time_point tEnd = Steady::now() + timeout;
        while (Steady::now() < tEnd) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Steady::now());
            if (Next(left).find(strWhat) != std::string::npos)
                return Steady::now();
        }
        return std::nullopt;
    }

private:
    std::string m_strPath;
    int m_nFd = -1;
};

// Sets environment variables for the programs started meanwhile.
class CEnvironment {
public:
    void Set(const char* pszName, const std::string& strValue) {
        m_names.push_back(pszName);
        setenv(pszName, strValue.c_str(), 1);
    }
    ~CEnvironment() {
        for (const char* pszName : m_names)
            unsetenv(pszName);
    }

private:
    std::vector<const char*> m_names;
};

class MultiLine : public ::testing::Test {
protected:
    // A configuration at interval 100 ms with the lines given as TOML text.
    void WriteConfig(const std::string& strLines, const std::string& strTop = "") const {
        WriteBytes(m_strConfig, "folder = \"data\"\ninterval = 100\nmodel = \"transmitter\"\n" + strTop + strLines);
    }
    static std::string Line(const std::string& strName, const std::string& strPort, const std::string& strStations) {
        return "[[line]]\nname = \"" + strName + "\"\nport = \"" + strPort + "\"\nstations = \"" + strStations + "\"\n";
    }
    // The data rows of a line's station file so far.
    int Rows(const std::string& strLine, int nStation) const {
        const std::string strText = GbkToUtf8(ReadBytes(
            CAcquireFile::DataFileName(m_folder.File("data/" + strLine), CAcquireFile::TodayFileName(), nStation)));
        const std::size_t nTitles = strText.find("温度\r\n");
        if (nTitles == std::string::npos)
            return 0;
        int nRows = 0;
        for (std::size_t nPos = strText.find("\r\n", nTitles + 1); nPos != std::string::npos;
             nPos = strText.find("\r\n", nPos + 2))
            ++nRows;
        return nRows - 1; // the titles' own line end
    }
    CCliProcess Start(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"acquire", "--config", m_strConfig};
        args.insert(args.end(), extra.begin(), extra.end());
        return CCliProcess(m_folder.Path(), args);
    }
    std::string Err() const { return ReadBytes(m_folder.File("cli-err.txt")); }

    CTempFolder m_folder;
    const std::string m_strConfig = m_folder.File("acquire.toml");
    const std::string m_strLinkA = m_folder.File("COM1");
    const std::string m_strLinkB = m_folder.File("COM2");
};

TEST_F(MultiLine, EachLineWritesItsOwnFolder) {
    CSimProcess simA(kSim, m_strLinkA, {"--stations", "1,2"});
    CSimProcess simB(kSim, m_strLinkB, {"--stations", "1,3"});
    ASSERT_TRUE(simA.IsReady() && simB.IsReady());
    WriteConfig(Line("a", m_strLinkA, "1-2") + Line("b", m_strLinkB, "1,3"));
    const CCliRun run = Start({"--rounds", "3"}).Wait();
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    for (const auto& [strLine, nStation] : {std::pair("a", 1), {"a", 2}, {"b", 1}, {"b", 3}})
        EXPECT_EQ(Rows(strLine, nStation), 3) << strLine << " " << nStation;
    EXPECT_EQ(Rows("a", 3), 0) << "no file for a station of the other line";
    EXPECT_NE(run.strErr.find("a: 采集 3 轮, 写入 6 行; 读取失败 1#:0 2#:0"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("b: 采集 3 轮, 写入 6 行; 读取失败 1#:0 3#:0"), std::string::npos) << run.strErr;
}

TEST_F(MultiLine, AConfigurationMistakeEndsTheRunBeforeAnyPort) {
    CSimProcess sim(kSim, m_strLinkA, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    WriteConfig(Line("a", m_strLinkA, "1") + Line("b", m_strLinkA, "1"));
    const CCliRun run = Start().Wait();
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("quorvel-cli: " + m_strConfig +
                              ":8: line \"b\": stations: station 1 is also on line \"a\" of the same port"),
              std::string::npos)
        << run.strErr;
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("data"))) << "no line started";

    const CCliRun mixed = RunCli(m_folder.Path(), {"acquire", "--config", m_strConfig, "--stations", "1"});
    EXPECT_EQ(mixed.nExit, 2);
    EXPECT_NE(mixed.strErr.find("--config 与 --stations 不能同时给出"), std::string::npos) << mixed.strErr;
}

// The other line's device server takes no connection (its queue is full): each connect waits its
// whole time-out, and the line on the pseudo-terminal keeps its pace meanwhile.
TEST_F(MultiLine, ADeadDeviceServerCostsTheOtherLineNothing) {
    CSimProcess sim(kSim, m_strLinkA, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const CSilentServer dead(true);
    WriteConfig(Line("good", m_strLinkA, "1") + Line("dead", dead.Url("tcp"), "1-4"));
    CCliProcess cli = Start();
    std::this_thread::sleep_for(3s);
    cli.Signal(SIGTERM);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_GE(Rows("good", 1), 20) << "about 30 rounds at 100 ms";
    EXPECT_LE(Rows("dead", 1), 2) << "a round waits for a connect";
}

// SIGTERM while a line is connecting to a device server that does not answer: the connect or the
// RFC 2217 negotiation ends at once, and the run with it.
TEST_F(MultiLine, SigtermEndsARunThatIsConnectingWithinTwoSeconds) {
    for (const auto& [pszScheme, bFull] : {std::pair("tcp", true), {"rfc2217", false}}) {
        const CSilentServer server(bFull);
        WriteConfig(Line("net", server.Url(pszScheme), "1"));
        CCliProcess cli = Start();
        std::this_thread::sleep_for(700ms);
        cli.Signal(SIGTERM);
        const Steady::time_point tSignalled = Steady::now();
        const CCliRun run = cli.Wait();
        EXPECT_LT(Steady::now() - tSignalled, 2s) << pszScheme;
        EXPECT_EQ(run.nExit, 0) << pszScheme << run.strErr;
        EXPECT_NE(run.strErr.find("net: 采集 0 轮"), std::string::npos) << run.strErr;
    }
}

// Ready once every line has been opened or tried: not before the hanging connect has timed out.
TEST_F(MultiLine, ReadyOnceEveryLineHasBeenTried) {
    CSimProcess sim(kSim, m_strLinkA, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const CSilentServer dead(true);
    const CNotifySocket notify(m_folder.File("notify"));
    WriteConfig(Line("good", m_strLinkA, "1") + Line("dead", dead.Url("tcp"), "1"));
    CEnvironment environment;
    environment.Set("NOTIFY_SOCKET", notify.Path());
    const Steady::time_point tStart = Steady::now();
    CCliProcess cli = Start();
    const std::optional<Steady::time_point> tReady = notify.WaitFor("READY=1", 10s);
    ASSERT_TRUE(tReady);
    EXPECT_GE(*tReady - tStart, 2500ms) << "the dead line's connect is given 3 s";
    cli.Signal(SIGTERM);
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", 3s));
    EXPECT_EQ(cli.Wait().nExit, 0);
}

// With a watchdog the keep-alive follows every half watchdog time while the lines go on.
TEST_F(MultiLine, TheWatchdogIsKeptWhileTheLinesGoOn) {
    CSimProcess sim(kSim, m_strLinkA, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const CNotifySocket notify(m_folder.File("notify"));
    WriteConfig(Line("good", m_strLinkA, "1"));
    CEnvironment environment;
    environment.Set("NOTIFY_SOCKET", notify.Path());
    environment.Set("WATCHDOG_USEC", "400000");
    CCliProcess cli = Start();
    ASSERT_TRUE(notify.WaitFor("READY=1", 5s));
    int nKeepAlives = 0;
    for (const Steady::time_point tEnd = Steady::now() + 1500ms; Steady::now() < tEnd;)
        nKeepAlives += notify.Next(500ms).find("WATCHDOG=1") != std::string::npos;
    EXPECT_GE(nKeepAlives, 5) << "every 200 ms";
    cli.Signal(SIGTERM);
    EXPECT_EQ(cli.Wait().nExit, 0);
}

// SIGHUP with a file that no longer holds: the run goes on as it was and says why. With a good one:
// the new line starts, the unchanged one goes on without a break.
TEST_F(MultiLine, SighupReadsTheFileAgainAndKeepsTheOldOneWhenItIsBad) {
    CSimProcess simA(kSim, m_strLinkA, {"--stations", "1"});
    CSimProcess simB(kSim, m_strLinkB, {"--stations", "2"});
    ASSERT_TRUE(simA.IsReady() && simB.IsReady());
    WriteConfig(Line("a", m_strLinkA, "1"));
    CCliProcess cli = Start();
    std::this_thread::sleep_for(1s);

    WriteConfig(Line("a", m_strLinkA, "1"), "speed = 3\n");
    cli.Signal(SIGHUP);
    std::this_thread::sleep_for(1s);
    const int nRowsAfterBad = Rows("a", 1);
    EXPECT_NE(Err().find("配置文件有误, 继续按原配置采集: " + m_strConfig + ":4: speed: unknown key"),
              std::string::npos)
        << Err();

    WriteConfig(Line("a", m_strLinkA, "1") + Line("b", m_strLinkB, "2"));
    cli.Signal(SIGHUP);
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(Rows("a", 1), nRowsAfterBad + 5) << "line a went on";
    EXPECT_GE(Rows("b", 2), 5) << "line b started";
    cli.Signal(SIGTERM);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("重新读取配置"), std::string::npos);
    const auto Count = [&](const std::string& strWhat) {
        int n = 0;
        for (std::size_t nPos = run.strErr.find(strWhat); nPos != std::string::npos;
             nPos = run.strErr.find(strWhat, nPos + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(Count("a: 已打开"), 1) << "the unchanged line was not started again\n" << run.strErr;
    EXPECT_EQ(Count("b: 已打开"), 1) << run.strErr;
}

// Each line publishes under its own name with its own connection and backlog; SIGTERM tells the
// broker "offline" for every line and still ends within two seconds.
TEST_F(MultiLine, EachLinePublishesUnderItsNameAndSaysOfflineOnSigterm) {
    CBrokerProcess broker;
    CMqttCollector collector(broker.Port(), "plant");
    ASSERT_TRUE(collector.WaitSubscribed());
    CSimProcess simA(kSim, m_strLinkA, {"--stations", "1"});
    CSimProcess simB(kSim, m_strLinkB, {"--stations", "3"});
    ASSERT_TRUE(simA.IsReady() && simB.IsReady());
    WriteConfig(Line("a", m_strLinkA, "1") + Line("b", m_strLinkB, "3"),
                "[mqtt]\nurl = \"" + broker.Url() + "\"\ntopic_base = \"plant\"\n");
    CCliProcess cli = Start();
    const bool bBothPublished = WaitUntil(
        [&] { return !collector.On("plant/b/3/reading").empty() && !collector.On("plant/a/1/reading").empty(); }, 10);
    cli.Signal(SIGTERM);
    const Steady::time_point tSignalled = Steady::now();
    const CCliRun run = cli.Wait();
    EXPECT_LT(Steady::now() - tSignalled, 2s);
    std::string strTopics;
    for (const CMqttMessage& message : collector.Messages())
        strTopics += message.strTopic + " ";
    ASSERT_TRUE(bBothPublished) << "received: " << strTopics << "\n"
                                << run.strErr << "\nbroker:\n"
                                << ReadBytes(broker.Folder().File("broker.log"));
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    for (const char* pszLine : {"a", "b"}) {
        const std::vector<CMqttMessage> status = collector.On(std::string("plant/") + pszLine + "/status");
        ASSERT_FALSE(status.empty()) << pszLine;
        EXPECT_EQ(status.back().strPayload, "offline") << pszLine;
        EXPECT_TRUE(std::filesystem::exists(m_folder.File(std::string("data/") + pszLine + "/quorvel-mqtt.state")));
    }
    EXPECT_TRUE(collector.On("plant/a/3/reading").empty());
}

// Standard error as the journal: each message with its level.
TEST_F(MultiLine, JournalMessagesCarryTheirLevel) {
    CSimProcess sim(kSim, m_strLinkA, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    WriteConfig(Line("a", m_strLinkA, "1") + Line("gone", m_folder.File("nothing-here"), "1"));
    WriteBytes(m_folder.File("cli-err.txt"), ""); // the program's standard error keeps this file
    struct stat st {};
    ASSERT_EQ(stat(m_folder.File("cli-err.txt").c_str(), &st), 0);
    CEnvironment environment;
    environment.Set("JOURNAL_STREAM", std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    const CCliRun run = Start({"--rounds", "2"}).Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("<6>a: 已打开"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("<4>gone: 串口打开失败,请检查!"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("<6>a: 采集 2 轮"), std::string::npos) << run.strErr;
    std::istringstream lines(run.strErr);
    for (std::string strLine; std::getline(lines, strLine);)
        EXPECT_TRUE(strLine.starts_with("<3>") || strLine.starts_with("<4>") || strLine.starts_with("<6>")) << strLine;
}

} // namespace
