// Lines behind a real serial device server: ser2net exposes the simulator's pseudo-terminal over raw
// TCP and over RFC 2217, the simulator listens on TCP itself, and quorvel-cli reaches both.

#include "comm/myserialcommunication.h"
#include "model/acquirefile.h"
#include "platform/gbk.h"
#include "platform/lineurl.h"
#include "platform/portopener.h"
#include "platform/termiosport.h"
#include "platform/uucplock.h"
#include "tests/core/clirun.h"
#include "tests/core/ser2netprocess.h"
#include "tests/core/simprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";

// The value rows of a data file (GBK, CR LF), after the column titles.
std::vector<std::string> DataRows(const std::string& strPath) {
    const std::string strText = GbkToUtf8(ReadBytes(strPath));
    const std::string strTitles = "温度\r\n";
    std::vector<std::string> rows;
    const size_t nTitles = strText.find(strTitles);
    if (nTitles == std::string::npos)
        return rows;
    for (size_t nPos = nTitles + strTitles.size(); nPos < strText.size();) {
        const size_t nEnd = std::min(strText.find("\r\n", nPos), strText.size());
        rows.push_back(strText.substr(nPos, nEnd - nPos));
        nPos = nEnd + 2;
    }
    return rows;
}

// A client of the device server on the loopback port of strUrl; ser2net opens the device for it.
int ConnectTo(const std::string& strUrl) {
    const std::optional<CLineUrl> url = ParseLineUrl(strUrl);
    const int nFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(url ? url->nPort : 0));
    if (nFd >= 0 && connect(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return nFd;
    if (nFd >= 0)
        close(nFd);
    return -1;
}

// Whether the server ended the connection within the time (whatever it said before).
bool EndedWithin(int nFd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        pollfd pfd{nFd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[256];
        if (recv(nFd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

// Polls until fnDone holds or three seconds passed.
template <typename F> bool Eventually(F fnDone) {
    for (int i = 0; i < 150 && !fnDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fnDone();
}

class NetLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (CSer2NetProcess::Program().empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
    }
    // The simulator with these options behind a fresh ser2net.
    void StartLine(const std::vector<std::string>& simOptions) {
        m_sim = std::make_unique<CSimProcess>(kSim, m_strLink, simOptions);
        ASSERT_TRUE(m_sim->IsReady());
        m_server = std::make_unique<CSer2NetProcess>(m_strLink, m_folder.Path());
    }
    CCliRun Cli(const std::string& strUrl, std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", strUrl});
        return RunCli(m_folder.Path(), args);
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("line");
    std::unique_ptr<CSimProcess> m_sim;
    std::unique_ptr<CSer2NetProcess> m_server;
};

TEST_F(NetLine, ReadWriteAndSearchOverRawTcpAndRfc2217) {
    StartLine({"--stations", "1,3"});
    for (const std::string& strUrl : {m_server->RawUrl(), m_server->Rfc2217Url()}) {
        CCliRun run = Cli(strUrl, {"--station", "1", "write", "84", "-12.5"});
        EXPECT_EQ(run.nExit, 0) << strUrl << run.strErr;
        run = Cli(strUrl, {"--station", "1", "read", "84"});
        EXPECT_EQ(run.nExit, 0) << strUrl << run.strErr;
        EXPECT_EQ(run.strOut, "-12.5\n") << strUrl;
        run = Cli(strUrl, {"search", "4", "--timeout", "100"});
        EXPECT_EQ(run.nExit, 0) << strUrl << run.strErr;
        EXPECT_EQ(run.strOut, "1\n3\n") << strUrl;
    }
}

// The instruments run at 9600 and answer only a host at their speed; ser2net starts the line at
// 19200. Raw TCP cannot change that; RFC 2217 sets it, at the open and at every reopen (the scan's,
// the communication change's).
TEST_F(NetLine, Rfc2217SetsTheServersLineSpeed) {
    StartLine({"--stations", "1", "--baud", "9600", "--check-baud"});
    CCliRun run = Cli(m_server->RawUrl(), {"--station", "1", "--baud", "9600", "read", "62"});
    EXPECT_EQ(run.nExit, 1) << "the raw server's line stays at 19200";
    run = Cli(m_server->Rfc2217Url(), {"--station", "1", "--baud", "9600", "read", "62"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
    // The line-settings scan reopens at every setting: it finds the instruments' speed remotely.
    run = Cli(m_server->Rfc2217Url(), {"scan", "--timeout", "100"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_TRUE(run.strOut.starts_with("--baud 9600 --parity N --stop 1  工位号 1")) << run.strOut;
    EXPECT_EQ(run.strOut.find("--baud 19200"), std::string::npos) << run.strOut;

    CmySerialCommunication com;
    const CLineUrl url = *ParseLineUrl(m_server->Rfc2217Url());
    com.SetPortOpener([url](int, const CSerialLineSettings* pSettings) { return OpenNetLine(url, pSettings); });
    com.SetStationAddress(1);
    com.SetBaudRate(19200);
    ASSERT_EQ(com.OpenSerialPort(), 1);
    EXPECT_NE(com.Modbus_Read_Para_CS(READ_DE, nullptr), COMM_OK);
    com.SetBaudRate(9600); // the communication change's reopen
    ASSERT_EQ(com.OpenSerialPort(), 1) << com.GetOpenFailureText();
    float fStation = 0;
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, &fStation), COMM_OK);
    EXPECT_EQ(fStation, 1.0f);
}

// The device server goes away for a while: the rounds meanwhile have rows with empty value fields, and
// the acquisition connects again and reads values once it is back.
TEST_F(NetLine, AcquisitionSurvivesTheDeviceServerGoingAway) {
    StartLine({"--stations", "1"});
    const std::string strData = m_folder.File("data");
    std::filesystem::create_directory(strData);
    CCliProcess cli(m_folder.Path(), {"--port", m_server->RawUrl(), "acquire", "--model", "transmitter", "--folder",
                                      strData, "--stations", "1", "--rounds", "30", "--interval", "200"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    m_server->Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(m_server->Start());
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strErr.find("串口断开 1 次"), std::string::npos) << run.strErr;
    const std::vector<std::string> rows =
        DataRows(CAcquireFile::DataFileName(strData, CAcquireFile::TodayFileName(), 1));
    ASSERT_EQ(rows.size(), 30u);
    const auto IsEmptyRow = [](const std::string& strRow) { return strRow.ends_with(",,,,"); };
    EXPECT_FALSE(IsEmptyRow(rows.front())) << rows.front();
    EXPECT_GE(std::count_if(rows.begin(), rows.end(), IsEmptyRow), 3) << "rounds while the server was away";
    EXPECT_FALSE(IsEmptyRow(rows.back())) << "values again after the reconnect";
}

// The simulator as a device server itself; its dropping the connection is a pulled cable, and the
// next command connects again.
TEST_F(NetLine, SimulatorListensAndADroppedConnectionFailsLikeAPulledCable) {
    const int nPort = FreeLocalPort();
    CSimProcess sim(kSim, nPort, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const CLineUrl url{ELineScheme::kTcp, "127.0.0.1", nPort};
    CmySerialCommunication com;
    com.SetPortOpener([url](int, const CSerialLineSettings* pSettings) { return OpenNetLine(url, pSettings); });
    com.SetStationAddress(1);
    ASSERT_EQ(com.OpenSerialPort(), 1) << com.GetOpenFailureText();
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, nullptr), COMM_OK);
    kill(sim.Pid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, nullptr), COMM_PORT_CLOSED);
    EXPECT_FALSE(com.IsPortOpen());
    ASSERT_EQ(com.OpenSerialPort(), 1);
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, nullptr), COMM_OK);
}

TEST_F(NetLine, MalformedUrlsAreUsageErrorsAndAnUnreachableLineCannotOpen) {
    const std::string strClosed = "tcp://127.0.0.1:" + std::to_string(FreeLocalPort());
    struct Case {
        std::string strPort;
        int nExit;
        std::string strErr; // the start of standard error
    } const kCases[] = {
        {"tcp://10.0.0.5", 2, "quorvel-cli: --port: 'tcp://10.0.0.5' is not a line URL"},
        {"rfc2217://10.0.0.5:99999", 2, "quorvel-cli: --port: 'rfc2217://10.0.0.5:99999' is not a line URL"},
        {"telnet://10.0.0.5:23", 2, "quorvel-cli: --port: 'telnet://10.0.0.5:23' is not a line URL"},
        {strClosed, 3, "串口打开失败,请检查!\n" + strClosed + " 拒绝连接"},
        {"rfc2217://no-such-host.invalid:2217", 3,
         "串口打开失败,请检查!\nrfc2217://no-such-host.invalid:2217 的主机名查不到"},
    };
    for (const Case& c : kCases) {
        const CCliRun run = Cli(c.strPort, {"read", "62"});
        EXPECT_EQ(run.nExit, c.nExit) << c.strPort;
        EXPECT_TRUE(run.strErr.starts_with(c.strErr)) << run.strErr;
    }
}

// ser2net marks the device it serves with a UUCP lock file: the tool then finds the port busy and
// names ser2net, instead of reading under it. The tool marks the port the same way while it uses
// it, and ser2net turns its client away meanwhile.
TEST_F(NetLine, PortHeldByTheDeviceServerOrByTheToolIsBusyForTheOther) {
    if (access(CUucpLock::kLockFolder, W_OK) != 0)
        GTEST_SKIP() << CUucpLock::kLockFolder << " is not writable here";
    m_sim = std::make_unique<CSimProcess>(kSim, m_strLink, std::vector<std::string>{"--stations", "1"});
    ASSERT_TRUE(m_sim->IsReady());
    // The port as a real one looks to ser2net: a link with a relative target (see CSer2NetProcess).
    const std::string strPort = m_folder.File("ttyLine");
    std::filesystem::create_symlink(std::filesystem::relative(std::filesystem::canonical(m_strLink), m_folder.Path()),
                                    strPort);
    m_server = std::make_unique<CSer2NetProcess>(strPort, m_folder.Path(), true, true);
    const std::string strLock = CUucpLock::PathFor(strPort);

    const int nClient = ConnectTo(m_server->RawUrl());
    ASSERT_GE(nClient, 0);
    ASSERT_TRUE(Eventually([&] { return CUucpLock::LiveOwner(strLock) > 0; })) << "ser2net took no lock";
    CCliRun run = Cli(strPort, {"--station", "1", "read", "62"});
    EXPECT_EQ(run.nExit, 3) << run.strOut;
    EXPECT_NE(run.strErr.find("ser2net，进程"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("锁文件 " + strLock), std::string::npos) << run.strErr;
    close(nClient);
    ASSERT_TRUE(Eventually([&] { return CUucpLock::LiveOwner(strLock) == 0; })) << "ser2net kept its lock";

    const CSerialLineSettings settings;
    auto port = CTermiosPort::Open(strPort, &settings);
    ASSERT_NE(port, nullptr);
    const int nTurnedAway = ConnectTo(m_server->RawUrl());
    ASSERT_GE(nTurnedAway, 0);
    EXPECT_TRUE(EndedWithin(nTurnedAway, std::chrono::seconds(3))) << "ser2net served a port the tool holds";
    close(nTurnedAway);
    port.reset();
    run = Cli(m_server->RawUrl(), {"--station", "1", "read", "62"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    m_server.reset();
    EXPECT_EQ(CUucpLock::LiveOwner(strLock), 0) << "a lock file of an ended server is stale";
    EXPECT_FALSE(std::filesystem::exists(strLock)) << "a stale lock file is removed";
}

// A raw device server keeps its own line settings: line options given for it are said to change
// nothing, and the command runs on. Over RFC 2217 they are set, so nothing is said.
TEST_F(NetLine, LineOptionsOnARawLineAreSaidToChangeNothing) {
    StartLine({"--stations", "1"});
    const std::string strWarning = "对 tcp:// 线路不起作用";
    struct Case {
        std::string strUrl;
        std::vector<std::string> options;
        std::string strNamed; // the options the warning names; empty: no warning
    } const kCases[] = {
        {m_server->RawUrl(), {"-b", "19200"}, "--baud"},
        {m_server->RawUrl(), {"--parity", "E", "--stop", "1"}, "--parity, --stop"},
        {m_server->RawUrl(), {}, ""},
        {m_server->Rfc2217Url(), {"-b", "19200", "--parity", "E"}, ""},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--station", "1", "read", "62"});
        const CCliRun run = Cli(c.strUrl, args);
        EXPECT_EQ(run.nExit, 0) << c.strUrl << run.strErr;
        EXPECT_EQ(run.strErr.find(strWarning) != std::string::npos, !c.strNamed.empty()) << c.strUrl << run.strErr;
        if (!c.strNamed.empty()) {
            EXPECT_NE(run.strErr.find(c.strNamed + " " + strWarning), std::string::npos) << run.strErr;
        }
    }
}

// A ports/COMn file holding a URL is used like any port.
TEST_F(NetLine, ComNumberReachesTheServerThroughAUrlFile) {
    StartLine({"--stations", "1"});
    std::filesystem::create_directory(m_folder.File("ports"));
    std::ofstream(m_folder.File("ports/COM7")) << m_server->Rfc2217Url() << "\n";
    const CCliRun run = RunCli(m_folder.Path(), {"--port", "COM7", "--station", "1", "read", "62"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

} // namespace
