// quorvel-cli acquire against simulated instruments on pseudo-terminals: the data files are those
// of the acquisition page's file code, and the acquisition goes on through silent and absent
// stations and a pulled cable, and ends whole on Ctrl+C.

#include "comm/myserialcommunication.h"
#include "model/acquirefile.h"
#include "ops/stationheader.h"
#include "platform/gbk.h"
#include "platform/termiosport.h"
#include "tests/core/clirun.h"
#include "tests/core/simprocess.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace {

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";
const std::string kTransmitter = "温度/液位/压力变送器";

std::string DataFile(const std::string& strFolder, int nStation) {
    return CAcquireFile::DataFileName(strFolder, CAcquireFile::TodayFileName(), nStation);
}

struct CDataFile {
    std::string strHeader;         // up to and including the column titles
    std::vector<std::string> rows; // each with its CR LF
};

// Splits a data file (GBK) after its column-title line.
CDataFile SplitFile(const std::string& strPath) {
    const std::string strText = GbkToUtf8(ReadBytes(strPath));
    const std::string strTitles = "温度\r\n";
    const std::size_t nEnd = strText.find(strTitles);
    CDataFile file;
    if (nEnd == std::string::npos)
        return file;
    file.strHeader = strText.substr(0, nEnd + strTitles.size());
    for (std::size_t nPos = nEnd + strTitles.size(); nPos < strText.size();) {
        const std::size_t nLineEnd = strText.find("\r\n", nPos);
        const std::size_t nNext = nLineEnd == std::string::npos ? strText.size() : nLineEnd + 2;
        file.rows.push_back(strText.substr(nPos, nNext - nPos));
        nPos = nNext;
    }
    return file;
}

// The row the page's file code writes for the record number, time and values this row holds.
std::string PageRow(const std::string& strRow, int nRecordNo) {
    std::tm tmRow{};
    int nRecord = -1;
    std::sscanf(strRow.c_str(), "%d ,%d年%d月%d日, %d:%d:%d", &nRecord, &tmRow.tm_year, &tmRow.tm_mon, &tmRow.tm_mday,
                &tmRow.tm_hour, &tmRow.tm_min, &tmRow.tm_sec);
    tmRow.tm_year -= 1900;
    tmRow.tm_mon -= 1;
    std::vector<std::optional<float>> values;
    std::size_t nPos = 0;
    for (int i = 0; i < 3; ++i)
        nPos = strRow.find(',', nPos) + 1;
    for (int i = 0; i < 4; ++i) {
        const std::size_t nComma = std::min(strRow.find_first_of(",\r", nPos), strRow.size());
        const std::string strField = strRow.substr(nPos, nComma - nPos);
        values.push_back(strField.empty() ? std::nullopt : std::optional<float>(std::stof(strField)));
        nPos = nComma + 1;
    }
    const SLiveReading reading{values[0], values[3], values[2], values[1]};
    return CAcquireFile::DataRow(nRecordNo, tmRow, reading);
}

// The header the page's file code writes for the instrument at strLink, station nStation.
std::string PageHeader(const std::string& strLink, int nStation) {
    CmySerialCommunication com;
    com.SetPortOpener([strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
        return CTermiosPort::Open(strLink, pSettings);
    });
    com.SetStationAddress(static_cast<uint8_t>(nStation));
    EXPECT_EQ(com.OpenSerialPort(), 1);
    CmyProductorPara para;
    const COpOutcome outcome = ReadStationHeader(ContextOf(com), para, [] {});
    EXPECT_TRUE(outcome.vecMessages.empty());
    return CAcquireFile::HeaderBlock(para);
}

class CliAcquire : public ::testing::Test {
protected:
    void SetUp() override {
        theAppData.SetChanPinName(kTransmitter); // the access table of the model the runs name
        std::filesystem::create_directory(m_strData);
    }
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> args{"--port", m_strLink, "acquire", "--model", "transmitter", "--folder", m_strData};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    CTempFolder m_folder;
    const std::string m_strLink = m_folder.File("COM1");
    const std::string m_strData = m_folder.File("data");
};

TEST_F(CliAcquire, RoundsWriteThePagesFilesAndAppendWithTheNextRecordNumbers) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    CCliRun run = RunCli(m_folder.Path(), Args({"--stations", "1,3", "--rounds", "3", "--interval", "100"}));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    run = RunCli(m_folder.Path(), Args({"--stations", "3,1", "--rounds", "2", "--interval", "100"}));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("采集 2 轮, 写入 4 行"), std::string::npos) << run.strErr;

    for (int nStation : {1, 3}) {
        const CDataFile file = SplitFile(DataFile(m_strData, nStation));
        EXPECT_EQ(file.strHeader, PageHeader(m_strLink, nStation));
        ASSERT_EQ(file.rows.size(), 5u);
        for (int nRecord = 0; nRecord < 5; ++nRecord) {
            EXPECT_EQ(file.rows[nRecord], PageRow(file.rows[nRecord], nRecord));
            EXPECT_EQ(file.rows[nRecord].find(",,"), std::string::npos) << "every value read";
        }
    }
}

// Station 7 does not answer: every station has its row from the first round on. Station 1 gets its
// instrument's header once it has answered; 7's file keeps the blank header and rows with empty
// value fields. After three silent rounds it is absent, and the summary says since when.
TEST_F(CliAcquire, AnAbsentStationHoldsUpNoOne) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const CCliRun run = RunCli(m_folder.Path(), Args({"--stations", "1,7", "--rounds", "4", "--interval", "100"}));
    EXPECT_EQ(run.nExit, 1) << "failed readings are counted";
    EXPECT_NE(run.strErr.find("采集 4 轮, 写入 8 行; 读取失败 1#:0 7#:4"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("; 离线 7#:00:00:0"), std::string::npos) << run.strErr;
    const CDataFile present = SplitFile(DataFile(m_strData, 1));
    EXPECT_EQ(present.strHeader, PageHeader(m_strLink, 1));
    ASSERT_EQ(present.rows.size(), 4u);
    EXPECT_EQ(present.rows[0].find(",,"), std::string::npos) << present.rows[0];
    const CDataFile absent = SplitFile(DataFile(m_strData, 7));
    EXPECT_EQ(absent.strHeader, CAcquireFile::BlankHeaderBlock());
    ASSERT_EQ(absent.rows.size(), 4u);
    EXPECT_EQ(absent.rows[0], PageRow(absent.rows[0], 0));
    EXPECT_TRUE(absent.rows[3].ends_with(",,,,\r\n")) << absent.rows[3];
}

// Station 3's file was started by the page's file code: the run appends to it, reading no header.
TEST_F(CliAcquire, ASilentRoundGivesRowsWithEmptyValueFields) {
    CmyProductorPara para;
    para.m_strTypeCode = "0003-PT";
    std::array<CmyProductorPara, 4> records{};
    records[3] = para;
    CAcquireFile page;
    ASSERT_EQ(page.OpenDataFiles(m_strData, CAcquireFile::TodayFileName(), true, {3}, records), CAcquireFile::ACQ_OK);
    page.CloseDataFiles();
    // Station 3 stays silent for the three tries of the first round's first reading.
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3", "--fault", "3:silence:3"});
    ASSERT_TRUE(sim.IsReady());
    const CCliRun run = RunCli(m_folder.Path(), Args({"--stations", "1,3", "--rounds", "2", "--interval", "100"}));
    EXPECT_EQ(run.nExit, 1) << "failed readings are counted";
    EXPECT_NE(run.strErr.find("读取失败 1#:0 3#:1"), std::string::npos) << run.strErr;
    const CDataFile silent = SplitFile(DataFile(m_strData, 3));
    EXPECT_EQ(silent.strHeader, CAcquireFile::HeaderBlock(para));
    ASSERT_EQ(silent.rows.size(), 2u);
    EXPECT_TRUE(silent.rows[0].ends_with(",,,,\r\n")) << silent.rows[0];
    EXPECT_EQ(silent.rows[1].find(",,"), std::string::npos) << silent.rows[1];
    for (int nRecord = 0; nRecord < 2; ++nRecord)
        EXPECT_EQ(silent.rows[nRecord], PageRow(silent.rows[nRecord], nRecord));
    EXPECT_EQ(SplitFile(DataFile(m_strData, 1)).rows.size(), 2u);
}

TEST_F(CliAcquire, ACablePullIsSurvivedAndTheLineReopened) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1", "--vanish-ms", "1000"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), Args({"--stations", "1", "--rounds", "25", "--interval", "200"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    kill(sim.Pid(), SIGUSR1);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strErr.find("串口断开 1 次, 重新打开 1 次"), std::string::npos) << run.strErr;
    const CDataFile file = SplitFile(DataFile(m_strData, 1));
    ASSERT_EQ(file.rows.size(), 25u);
    EXPECT_TRUE(file.rows.front().find(",,") == std::string::npos);
    EXPECT_TRUE(file.rows.back().find(",,") == std::string::npos) << "values again after the reopen";
}

TEST_F(CliAcquire, CtrlCEndsTheRoundInProgressAndLeavesWholeFiles) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3", "--delay", "60"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), Args({"--stations", "1,3", "--interval", "100", "--host-wait", "100"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    cli.Signal(SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    const CCliRun run = cli.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("采集 "), std::string::npos) << "the summary";
    const CDataFile file1 = SplitFile(DataFile(m_strData, 1));
    const CDataFile file3 = SplitFile(DataFile(m_strData, 3));
    ASSERT_FALSE(file1.rows.empty());
    EXPECT_EQ(file1.rows.size(), file3.rows.size()) << "a round cut short writes no row";
    for (const CDataFile* pFile : {&file1, &file3})
        for (std::size_t i = 0; i < pFile->rows.size(); ++i)
            EXPECT_EQ(pFile->rows[i], PageRow(pFile->rows[i], static_cast<int>(i)));
}

// A disk that fills up: the process file size limit (inherited by the program) refuses the fourth
// row part-way, as a full disk does.
TEST_F(CliAcquire, AFullDiskStopsWithAMessageAndKeepsEveryRowWritten) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1"});
    ASSERT_TRUE(sim.IsReady());
    const std::size_t nHeader = Utf8ToGbk(PageHeader(m_strLink, 1)).size();
    const std::size_t nRow = Utf8ToGbk(CAcquireFile::DataRow(0, std::tm{}, {1, 2, 3, 4})).size();
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a refused write, not a killed process
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = nHeader + 3 * nRow + nRow / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    CCliProcess cli(m_folder.Path(), Args({"--stations", "1", "--rounds", "10", "--interval", "100"}));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.strErr.find("写入数据文件出现异常,数据保存已停止!"), std::string::npos) << run.strErr;
    const CDataFile file = SplitFile(DataFile(m_strData, 1));
    ASSERT_EQ(file.rows.size(), 3u);
    for (int nRecord = 0; nRecord < 3; ++nRecord)
        EXPECT_EQ(file.rows[nRecord], PageRow(file.rows[nRecord], nRecord));
}

// A run killed without warning (a power cut) leaves no number to be handed out again: the next run
// numbers on from the files' last rows.
TEST_F(CliAcquire, AKilledRunNeverHasItsNumbersRepeated) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess killed(m_folder.Path(), Args({"--stations", "1,3", "--interval", "100"}));
    const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (SplitFile(DataFile(m_strData, 3)).rows.size() < 3 && std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    killed.Signal(SIGKILL);
    killed.Wait();
    const std::size_t nKilledRows = SplitFile(DataFile(m_strData, 1)).rows.size();
    ASSERT_GE(nKilledRows, 3u);

    const CCliRun run = RunCli(m_folder.Path(), Args({"--stations", "1,3", "--rounds", "2", "--interval", "100"}));
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    for (int nStation : {1, 3}) {
        const CDataFile file = SplitFile(DataFile(m_strData, nStation));
        ASSERT_GE(file.rows.size(), nKilledRows + 1) << nStation;
        int nPrevious = -1;
        for (const std::string& strRow : file.rows) {
            const int nRecord = std::stoi(strRow.substr(0, 8));
            EXPECT_EQ(nRecord, nPrevious + 1) << nStation << ": " << strRow;
            nPrevious = nRecord;
        }
    }
}

// The rows go to standard output as they are written, one JSON object each, flushed at once (the
// output here is a file, which would otherwise hold them back); the messages stay on standard error.
TEST_F(CliAcquire, RowsGoToStandardOutputAsTheyAreWritten) {
    CSimProcess sim(kSim, m_strLink, {"--stations", "1,3"});
    ASSERT_TRUE(sim.IsReady());
    CCliProcess cli(m_folder.Path(), Args({"--stations", "1,3", "--interval", "100", "--format", "json"}));
    const std::string strOut = m_folder.File("cli-out.txt");
    const auto lines = [](const std::string& strText) { return std::count(strText.begin(), strText.end(), '\n'); };
    const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines(ReadBytes(strOut)) < 4 && std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string strEarly = ReadBytes(strOut);
    cli.Signal(SIGINT);
    const CCliRun run = cli.Wait();
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    ASSERT_GE(lines(strEarly), 4) << "rows before the end";
    const std::regex kRow(
        R"(\{"station":[13],"record":\d+,"time":"[-0-9T:+]+","pressure":-?[0-9.]+,"current":-?[0-9.]+,)"
        R"("static_pressure":-?[0-9.]+,"temperature":-?[0-9.]+,"failures":0\})");
    std::istringstream rows(run.strOut);
    int nLines = 0;
    for (std::string strLine; std::getline(rows, strLine); ++nLines)
        EXPECT_TRUE(std::regex_match(strLine, kRow)) << strLine;
    EXPECT_EQ(nLines % 2, 0);
    EXPECT_TRUE(run.strOut.starts_with("{\"station\":1,\"record\":0,")) << run.strOut;
    EXPECT_EQ(run.strErr.find("{"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("采集 "), std::string::npos) << "the summary";
}

// A missing --folder is made when its parent exists; one that cannot be is refused before the port
// is opened (the port here does not exist: exit 3 had it been tried).
TEST(CliAcquireFolder, MissingFolderIsMadeOrRefusedBeforeThePort) {
    CTempFolder folder;
    WriteBytes(folder.File("file"), "x");
    const struct {
        std::string strFolder;
        int nExit;
        const char* pszSaid;
    } kCases[] = {
        {folder.File("new"), 3, "串口打开失败"},
        {folder.File("none/new"), 2, "上级文件夹不存在"},
        {folder.File("file"), 2, "不是文件夹"},
    };
    for (const auto& c : kCases) {
        const CCliRun run = RunCli(folder.Path(), {"--port", folder.File("COM9"), "acquire", "--stations", "1",
                                                   "--rounds", "1", "--folder", c.strFolder});
        EXPECT_EQ(run.nExit, c.nExit) << c.strFolder << "\n" << run.strErr;
        EXPECT_NE(run.strErr.find(c.pszSaid), std::string::npos) << run.strErr;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("new")));
}

} // namespace
