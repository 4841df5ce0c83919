// End to end over a real pseudo-terminal: the termios port against the quorvel-sim program, and the
// quorvel-cli front end with its outputs and exit codes.

#include "comm/myserialcommunication.h"
#include "platform/termiosport.h"
#include "tests/core/simprocess.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";
const std::string kCli = QUORVEL_BIN_DIR "/quorvel-cli";

struct CRun {
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

std::string ReadAll(const std::string& strPath) {
    std::ifstream in(strPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliOverPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_sim.IsReady()) << "quorvel-sim did not create " << m_strLink; }

    // Runs quorvel-cli with the arguments (already shell-safe) in the given folder.
    CRun Cli(const std::string& strArgs, const std::string& strFolder = ".") {
        const std::string strOut = m_folder.File("out.txt");
        const std::string strErr = m_folder.File("err.txt");
        const std::string strCommand =
            "cd '" + strFolder + "' && '" + kCli + "' " + strArgs + " >'" + strOut + "' 2>'" + strErr + "'";
        const int nStatus = std::system(strCommand.c_str());
        return {WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1, ReadAll(strOut), ReadAll(strErr)};
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("COM1");
    // Identification reads are refused with exception 2, to provoke a device failure.
    CSimProcess m_sim{kSim, m_strLink, {"--stations", "1", "--exception", "1:0x47:2", "--vanish-ms", "300"}};
};

TEST_F(CliOverPty, TermiosPortReadsAndWritesAParameter) {
    CmySerialCommunication com;
    const std::string strLink = m_strLink;
    com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strLink, pSettings);
    });
    com.SetStationAddress(1);
    ASSERT_EQ(com.OpenSerialPort(), 1);
    com.SetDelayTime_ByProduc(-100); // the 10 ms floor: the simulator answers at once
    float fValue = 0.0f;
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_DE, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 1.0f);
    EXPECT_EQ(com.Modbus_Write_Para_CS(READ_SLH, 42.5f), COMM_OK);
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLH, &fValue), COMM_OK);
    EXPECT_EQ(fValue, 42.5f);
    EXPECT_EQ(com.GetReplyAddress(), 1);
}

TEST_F(CliOverPty, VanishingLineFailsTheExchangeAndThePortReopens) {
    CmySerialCommunication com;
    const std::string strLink = m_strLink;
    com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strLink, pSettings);
    });
    ASSERT_EQ(com.OpenSerialPort(), 1);
    com.SetDelayTime_ByProduc(-100);
    kill(m_sim.Pid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_SEND_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(com.IsPortOpen());
    // The line is back after 300 ms under the same link.
    bool bReopened = false;
    for (int i = 0; i < 100 && !bReopened; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bReopened = com.OpenSerialPort() == 1;
    }
    ASSERT_TRUE(bReopened);
    EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_OK);
}

TEST_F(CliOverPty, SuccessPrintsTheValues) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    CRun run = Cli(strPort + "read 62");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");

    run = Cli(strPort + "--station 1 --baud 19200 --parity E --stop 1 --host-wait 0 write 85 12.5");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "");
    run = Cli(strPort + "read 85");
    EXPECT_EQ(run.strOut, "12.5\n");

    run = Cli(strPort + "live");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(std::count(run.strOut.begin(), run.strOut.end(), '\n'), 4);

    run = Cli(strPort + "search 1");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

// Options may follow the command (GNU ordering), a negative number stays a value, and the quick
// search and full wait reach the engine.
TEST_F(CliOverPty, OptionsInAnyOrderQuickSearchAndFullWait) {
    const std::string strPort = "'" + m_strLink + "'";
    CRun run = Cli("write 84 -12.5 --station 1 --port " + strPort);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    run = Cli("read 84 --port " + strPort + " --full-wait");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "-12.5\n");
    run = Cli("--port " + strPort + " search 3 --timeout 100");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

TEST_F(CliOverPty, ComNumberReachesTheDeviceThroughThePortsFolder) {
    std::filesystem::create_directory(m_folder.File("ports"));
    std::filesystem::create_symlink(m_strLink, m_folder.File("ports/COM7"));
    const CRun run = Cli("--port COM7 read 62", m_folder.Path());
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(run.strOut, "1\n");
}

TEST_F(CliOverPty, DeviceFailureExitsOneWithTheResultCodeOnStandardError) {
    const CRun run = Cli("--port '" + m_strLink + "' ident 0");
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr, "result 5: 未知错误\n");
}

TEST_F(CliOverPty, PortThatCannotOpenExitsThreeAndSaysWhy) {
    const struct {
        std::string strPort;
        std::string strReason;
    } cases[] = {
        {"'" + m_folder.File("missing") + "'", m_folder.File("missing") + " 不存在：设备没有插上或已被拔出。\n"},
        {"COM0", "COM0 没有对应的设备：可在工作文件夹的 ports/COM0 放一个指向设备的链接。\n"},
    };
    for (const auto& c : cases) {
        const CRun run = Cli("--port " + c.strPort + " read 1", m_folder.Path());
        EXPECT_EQ(run.nExit, 3) << c.strPort;
        EXPECT_EQ(run.strErr, "串口打开失败,请检查!\n" + c.strReason);
    }
}

TEST_F(CliOverPty, BadArgumentsExitTwoBeforeTouchingThePort) {
    const std::string strPort = "--port '" + m_strLink + "' ";
    const std::string cases[] = {
        "",
        strPort,
        "read 1",
        strPort + "read",
        strPort + "read 256",
        strPort + "read -1",
        strPort + "read abc",
        strPort + "read 1 2",
        strPort + "write 84",
        strPort + "write 84 x",
        strPort + "--station 256 read 1",
        strPort + "--station 2x read 1",
        strPort + "--parity X read 1",
        strPort + "--stop 3 read 1",
        strPort + "--baud fast read 1",
        strPort + "ident 4",
        strPort + "zero 3",
        strPort + "output-on 6",
        strPort + "fixed nan",
        strPort + "search 33",
        strPort + "search 3 --timeout 19",
        strPort + "search --timeout 2001",
        strPort + "read 84 --timeout 100",
        strPort + "frobnicate",
        strPort + "--bogus 1 read 1",
        strPort + "write 84 1 --repeat 3",
        strPort + "read 84 --crc",
        strPort + "live --tries 2",
        strPort + "read 84 --repeat -1",
        strPort + "read 84 --interval x --repeat 2",
        strPort + "read 84 --format xml",
    };
    for (const auto& strArgs : cases) {
        const CRun run = Cli(strArgs);
        EXPECT_EQ(run.nExit, 2) << strArgs;
        EXPECT_NE(run.strErr.find("usage: quorvel-cli"), std::string::npos) << strArgs;
    }
}

// The general help and each command's help go to standard output and exit 0 without a port; a
// command's help names the options it takes beyond the line options.
TEST_F(CliOverPty, HelpPerCommandExitsZero) {
    const struct {
        std::string strArgs;
        std::string strExpected;
    } cases[] = {
        {"--help", "search [MAX] [--timeout MS]"},
        {"read --help", "read ID [--repeat N] [--interval MS]"},
        {"-h live", "--interval MS"},
        {"search --help", "--timeout MS"},
    };
    for (const auto& c : cases) {
        const CRun run = Cli(c.strArgs);
        EXPECT_EQ(run.nExit, 0) << c.strArgs;
        EXPECT_NE(run.strOut.find(c.strExpected), std::string::npos) << c.strArgs << "\n" << run.strOut;
        EXPECT_NE(run.strOut.find("3  the port could not be opened"), std::string::npos) << c.strArgs;
    }
}

} // namespace
