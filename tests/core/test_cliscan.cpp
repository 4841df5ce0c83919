// quorvel-cli scan against the simulator on a pseudo-terminal: an instrument that answers only at
// its own speed and stop bits is found there, and nowhere else.

#include "tests/core/clirun.h"
#include "tests/core/simprocess.h"

#include <gtest/gtest.h>

namespace {

TEST(CliScan, FindsAnInstrumentAt9600BaudWithTwoStopBits) {
    CTempFolder folder;
    const std::string strLink = folder.File("COM1");
    CSimProcess sim(QUORVEL_BIN_DIR "/quorvel-sim", strLink,
                    {"--stations", "7", "--baud", "9600", "--stop-bits", "2", "--check-baud", "--check-stop"});
    ASSERT_TRUE(sim.IsReady());

    const CCliRun run = RunCli(folder.Path(), {"--port", strLink, "scan", "--timeout", "60"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // A pseudo-terminal does not carry parity: the instrument answers at all three.
    for (const char* pszParity : {"N", "O", "E"}) {
        const std::string strOptions = std::string("--baud 9600 --parity ") + pszParity + " --stop 2";
        EXPECT_NE(run.strOut.find(strOptions + "  工位号 7  产品类型代码 0003-PT\n"), std::string::npos) << run.strOut;
        EXPECT_NE(run.strOut.find("  " + strOptions + "\n"), std::string::npos) << "ends with the options to use";
    }
    EXPECT_EQ(run.strOut.find("--stop 1"), std::string::npos) << run.strOut;
    EXPECT_EQ(run.strOut.find("--baud 19200"), std::string::npos) << run.strOut;
}

TEST(CliScan, NothingFoundIsAFailure) {
    CTempFolder folder;
    const std::string strLink = folder.File("COM1");
    CSimProcess sim(QUORVEL_BIN_DIR "/quorvel-sim", strLink, {"--fault", "1:silence"});
    ASSERT_TRUE(sim.IsReady());
    const CCliRun run = RunCli(folder.Path(), {"--port", strLink, "--station", "1", "scan", "--timeout", "20"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.strOut, "");
    EXPECT_NE(run.strErr.find("没有检测到仪表!"), std::string::npos) << run.strErr;
}

} // namespace
