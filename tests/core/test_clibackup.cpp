// quorvel-cli backup and restore against two simulated instruments on pseudo-terminals: an
// instrument's parameter set goes into the tool's parameter file and into another instrument, and
// files of the main window's save load from the command line and the other way round.

#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "platform/termiosport.h"
#include "tests/core/clirun.h"
#include "tests/core/simprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <map>

namespace {

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";

// Values of the pressure switch's written parameters, other than the simulator's defaults.
const std::map<uint8_t, float> kValues = {
    {READ_DISI, 2},    {READ_DOUT_KPA, 4}, {READ_KK, 0.5f}, {READ_SM1, 50},     {READ_RM1, 40},
    {READ_DTS1, 1.5f}, {READ_DTC1, 2.5f},  {READ_MOD1, 1},  {READ_SM2, 60.25f}, {READ_RM2, 55},
    {READ_DTS2, 0.5f}, {READ_DTC2, 3},     {READ_MOD2, 3},
};

class CliBackup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_simA.IsReady() && m_simB.IsReady()); }

    // Reads (or writes) parameters of the instrument behind strLink directly.
    static std::map<uint8_t, float> Read(const std::string& strLink) {
        CmySerialCommunication com;
        Connect(com, strLink);
        std::map<uint8_t, float> values;
        for (const auto& [byId, fValue] : kValues)
            EXPECT_EQ(com.Modbus_Read_Para_CS(byId, &values[byId]), COMM_OK) << int(byId);
        return values;
    }
    static void Write(const std::string& strLink, const std::map<uint8_t, float>& values) {
        CmySerialCommunication com;
        Connect(com, strLink);
        for (const auto& [byId, fValue] : values)
            ASSERT_EQ(com.Modbus_Write_Para_CS(byId, fValue), COMM_OK) << int(byId);
    }
    static void Connect(CmySerialCommunication& com, const std::string& strLink) {
        com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strLink, pSettings);
        });
        com.SetStationAddress(1);
        ASSERT_EQ(com.OpenSerialPort(), 1);
    }
    CCliRun Cli(const std::string& strLink, const std::string& strCommand, const std::string& strFile) {
        return RunCli(m_folder.Path(), {"--port", strLink, "-n", "1", strCommand, strFile, "--model", "压力开关"});
    }

    CTempFolder m_folder;
    const std::string m_strLinkA = m_folder.File("COM1");
    const std::string m_strLinkB = m_folder.File("COM2");
    CSimProcess m_simA{kSim, m_strLinkA, {"--model", "switch"}};
    CSimProcess m_simB{kSim, m_strLinkB, {"--model", "switch"}};
};

TEST_F(CliBackup, BackupRestoresIntoAnotherInstrumentAndReadsBackEqual) {
    Write(m_strLinkA, kValues);
    const CCliRun backup = Cli(m_strLinkA, "backup", "a.cfg");
    ASSERT_EQ(backup.nExit, 0) << backup.strErr;
    // The values kept, "name value" a line in read-all's order: 18 for the switch without analog
    // output (the float format is in no file).
    EXPECT_EQ(std::count(backup.strOut.begin(), backup.strOut.end(), '\n'), 18) << backup.strOut;
    EXPECT_NE(backup.strOut.find("\n第二路输出有效设定值 60.25\n"), std::string::npos) << backup.strOut;
    EXPECT_EQ(backup.strOut.find("浮点数据格式"), std::string::npos) << backup.strOut;
    ASSERT_NE(Read(m_strLinkB), kValues);

    const CCliRun restore = Cli(m_strLinkB, "restore", "a.cfg");
    EXPECT_EQ(restore.nExit, 0) << restore.strErr;
    // Every parameter written read back as in the file; the file's read-only ones are named.
    EXPECT_EQ(restore.strErr,
              "文件中的只读参数没有写入: 变送器下限、变送器上限、量程单位、模拟输出类型、模拟输出反向\n");
    EXPECT_NE(restore.strOut.find("\n第二路输出方式 3\n"), std::string::npos) << restore.strOut;
    EXPECT_EQ(Read(m_strLinkB), kValues);

    // The main window's open reads what backup saved.
    CmyProductorPara para;
    para.SetParaFilePath(m_folder.File("a.cfg"));
    para.LoadParaFile();
    EXPECT_EQ(para.m_strChanPinName, "压力开关");
    EXPECT_EQ(para.m_fSetPoint2, 60.25f);
    EXPECT_EQ(para.m_nOutMode2, 3);
}

// A file of the main window's save restores; one the checks of write-all refuse writes nothing.
TEST_F(CliBackup, FileSavedByTheWindowRestoresAndRefusedValuesAreNotWritten) {
    CmyProductorPara para;
    para.m_strChanPinName = "压力开关";
    para.m_nDisplayMode = 2;
    para.m_nPressUnit = 4;
    para.m_fScale = 0.5f;
    para.m_fSetPoint1 = 50, para.m_fResetPoint1 = 40, para.m_fSetDelay1 = 1.5f, para.m_fResetDelay1 = 2.5f;
    para.m_nOutMode1 = 1;
    para.m_fSetPoint2 = 60.25f, para.m_fResetPoint2 = 55, para.m_fSetDelay2 = 0.5f, para.m_fResetDelay2 = 3;
    para.m_nOutMode2 = 3;
    para.SetParaFilePath(m_folder.File("gui.cfg"));
    ASSERT_TRUE(para.SaveParaFile().Ok());
    const CCliRun restore = Cli(m_strLinkB, "restore", "gui.cfg");
    EXPECT_EQ(restore.nExit, 0) << restore.strErr;
    EXPECT_EQ(Read(m_strLinkB), kValues);

    para.m_fResetPoint1 = 70; // above its set point
    para.m_fScale = 0.25f;
    para.SetParaFilePath(m_folder.File("bad.cfg"));
    ASSERT_TRUE(para.SaveParaFile().Ok());
    const CCliRun refused = Cli(m_strLinkB, "restore", "bad.cfg");
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_NE(refused.strErr.find("第一路晶体管/继电器的复位设定值应当小于等于有效设定值"), std::string::npos)
        << refused.strErr;
    EXPECT_EQ(Read(m_strLinkB).at(READ_KK), 0.5f) << "nothing was written";

    EXPECT_EQ(Cli(m_strLinkB, "restore", "missing.cfg").nExit, 2);
}

// The model walked is the instrument's own unless one is named (--model, the backup file's, the
// working folder's parameter file's): a named model the instrument contradicts is refused, one it
// cannot confirm is used and said.
TEST(CliBackupModel, TheInstrumentsTypeCodeDecidesUnlessModelIsGiven) {
    const struct {
        const char* pszCase;
        std::vector<std::string> sim;
        std::vector<std::string> args;
        int nExit;
        std::vector<std::string> errs; // each in standard error; none: it is empty
    } kCases[] = {
        {"a transmitter, no model named: its own", {"--model", "transmitter"}, {"backup", "t1.cfg"}, 0, {}},
        {"a transmitter with its model given",
         {"--model", "transmitter"},
         {"backup", "t2.cfg", "--model", "transmitter"},
         0,
         {}},
        {"a switch, no model named: its own", {"--model", "switch"}, {"backup", "s.cfg"}, 0, {}},
        {"another model given is refused",
         {"--model", "transmitter"},
         {"backup", "o.cfg", "--model", "switch"},
         2,
         {"仪表为 温度/液位/压力变送器 (产品类型代码 0003-PT), 与所选型号 压力开关 (--model) 不符"}},
        {"a type code refused, no model named",
         {"--model", "switch", "--exception", "1:0x47:1"},
         {"backup", "s.cfg"},
         2,
         {"无法读取仪表的产品类型代码 (result ", "请用 --model 指定型号"}},
        {"a type code refused, the model given",
         {"--model", "switch", "--exception", "1:0x47:1"},
         {"backup", "r.cfg", "--model", "switch"},
         0,
         {"按 --model 使用型号 压力开关"}},
        {"a transmitter's backup into a switch",
         {"--model", "switch"},
         {"restore", "t.cfg", "-n", "1"},
         2,
         {"仪表为 压力开关 (产品类型代码 1001-PS), 与所选型号 温度/液位/压力变送器 (t.cfg) 不符"}},
        {"a transmitter's backup into a switch as a switch: it holds no switch outputs",
         {"--model", "switch"},
         {"restore", "t.cfg", "-n", "1", "--model", "switch"},
         2,
         {"t.cfg: 缺少参数: 第1路输出设定值、第1路复位设定值、第1路复位延时时间", "没有写入任何参数"}},
        {"no parameter file at all", {"--model", "switch"}, {"restore", "hello.cfg", "-n", "1"}, 2, {"缺少参数: "}},
    };
    CTempFolder folder;
    {
        const std::string strLink = folder.File("T");
        const CSimProcess sim{kSim, strLink, {"--model", "transmitter"}};
        ASSERT_TRUE(sim.IsReady());
        const CCliRun backup = RunCli(folder.Path(), {"--port", strLink, "backup", "t.cfg", "--model", "transmitter"});
        ASSERT_EQ(backup.nExit, 0) << backup.strErr;
    }
    WriteBytes(folder.File("hello.cfg"), "hello world\n");
    int nLink = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        const std::string strLink = folder.File("COM" + std::to_string(++nLink));
        const CSimProcess sim{kSim, strLink, c.sim};
        ASSERT_TRUE(sim.IsReady());
        std::vector<std::string> args{"--port", strLink};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CCliRun run = RunCli(folder.Path(), args);
        EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
        for (const std::string& strErr : c.errs)
            EXPECT_NE(run.strErr.find(strErr), std::string::npos) << run.strErr;
        if (c.errs.empty()) {
            EXPECT_EQ(run.strErr, "");
        }
        if (c.nExit == 2) {
            EXPECT_EQ(run.strOut, "") << "nothing read";
        }
    }
    // A model the working folder's parameter file names is held against the instrument too.
    CmyProductorPara working;
    working.m_strChanPinName = "压力开关";
    working.SetParaFilePath(folder.File("confige.cfg"));
    ASSERT_TRUE(working.SaveParaFile().Ok());
    const std::string strLink = folder.File("W");
    const CSimProcess sim{kSim, strLink, {"--model", "transmitter"}};
    ASSERT_TRUE(sim.IsReady());
    const CCliRun run = RunCli(folder.Path(), {"--port", strLink, "backup", "w.cfg"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("与所选型号 压力开关 (confige.cfg) 不符"), std::string::npos) << run.strErr;
}

// A file that is no file is refused at once, before the port (which here does not exist).
TEST(CliBackupFiles, NamedPipeFolderOrDeviceIsRefusedAtOnce) {
    CTempFolder folder;
    ASSERT_EQ(::mkfifo(folder.File("fifo.cfg").c_str(), 0600), 0);
    const struct {
        const char* pszCommand;
        std::string strFile;
        const char* pszSaid;
    } kCases[] = {
        {"restore", "fifo.cfg", "fifo.cfg: 是命名管道, 不是普通文件"},
        {"backup", "fifo.cfg", "fifo.cfg: 是命名管道, 不是普通文件"},
        {"restore", ".", "是文件夹"},
        {"backup", ".", "是文件夹"},
        {"restore", "/dev/null", "是设备"},
        {"backup", "/dev/null", "是设备"},
        {"restore", "missing.cfg", "文件不存在"},
        {"backup", "nofolder/b.cfg", "文件夹不存在"},
    };
    for (const auto& c : kCases) {
        const CCliRun run = RunCli(
            folder.Path(), {"--port", folder.File("COM9"), "-n", "1", c.pszCommand, c.strFile, "--model", "switch"});
        EXPECT_EQ(run.nExit, 2) << c.pszCommand << " " << c.strFile;
        EXPECT_NE(run.strErr.find(c.pszSaid), std::string::npos) << run.strErr;
    }
}

} // namespace
