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
        return RunCli(m_folder.Path(), {"--port", strLink, strCommand, strFile, "--model", "压力开关"});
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
    // The values read, one a line in read-all's order: 19 for the switch without analog output.
    EXPECT_EQ(std::count(backup.strOut.begin(), backup.strOut.end(), '\n'), 19) << backup.strOut;
    EXPECT_NE(backup.strOut.find("\n60.25\n"), std::string::npos) << backup.strOut;
    ASSERT_NE(Read(m_strLinkB), kValues);

    const CCliRun restore = Cli(m_strLinkB, "restore", "a.cfg");
    EXPECT_EQ(restore.nExit, 0) << restore.strErr;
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

} // namespace
