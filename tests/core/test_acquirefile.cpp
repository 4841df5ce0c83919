// Acquisition data files: names, header blocks byte for byte in GBK, create versus append, the record
// number across runs (from the files' last rows) and its wrap, what happens when the system refuses a file, and the
// fixed schedule of the rows.

#include "model/acquirefile.h"
#include "platform/diskspace.h"
#include "platform/gbk.h"
#include "tempfolder.h"
#include "tests/core/tmat.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr const char* kSwitchModel = "压力开关";
constexpr const char* kTransmitterModel = "温度/液位/压力变送器";

using ParaArray = std::array<CmyProductorPara, MAX_STATION + 1>;
using ReadingArray = std::array<SLiveReading, MAX_STATION + 1>;

// The instrument of the switch fixture: both output channels, the second with a failed mode read.
void FillSwitch(CmyProductorPara& para) {
    para.m_strTypeCode = "PS-100压力开关";
    para.m_strProductNo = "SN20200322-01";
    para.m_fSensorHigh = 2500;
    para.m_fSensorLow = -100.5f;
    para.m_fRangeHigh = 1600;
    para.m_fRangeLow = 0;
    para.m_fSetPoint1 = 120.25f;
    para.m_fResetPoint1 = 100;
    para.m_fResetDelay1 = 1.5f;
    para.m_fSetDelay1 = 2;
    para.m_nOutMode1 = 1;
    para.m_fSetPoint2 = 80;
    para.m_fResetPoint2 = 90.125f;
    para.m_fResetDelay2 = 0.5f;
    para.m_fSetDelay2 = 3;
    para.m_nOutMode2 = -1;
}

// The instrument of the transmitter fixture: identification and sensor limits failed to read.
void FillTransmitter(CmyProductorPara& para) {
    para.m_strTypeCode = "ERROR";
    para.m_strProductNo = "TR-7";
    para.m_fSensorHigh = -1;
    para.m_fSensorLow = -1;
    para.m_fRangeHigh = 110;
    para.m_fRangeLow = 10;
}

class AcquireFileTest : public ::testing::Test {
protected:
    void SetUp() override { theAppData.SetChanPinName(kTransmitterModel); }

    std::string Name(int nStation) const { return CAcquireFile::DataFileName(m_folder.Path(), "20200322", nStation); }
    std::string Header(int nStation) const { return Utf8ToGbk(CAcquireFile::HeaderBlock(m_para[nStation])); }
    std::string Row(int nRecordNo, int nStation) const {
        return Utf8ToGbk(CAcquireFile::DataRow(nRecordNo, m_tm, m_readings[nStation]));
    }
    int Open(CAcquireFile& files, bool bNewFile, std::vector<int> stations = {1, 2, 3}) {
        return files.OpenDataFiles(m_folder.Path(), "20200322", bNewFile, stations, m_para);
    }

    CTempFolder m_folder;
    ParaArray m_para;
    ReadingArray m_readings;
    std::tm m_tm = At(2020, 3, 22, 8, 5, 9);
};

} // namespace

TEST(AcquireFileFormat, HeaderBlocksMatchTheFixturesByteForByte) {
    struct SCase {
        const char* szModel;
        void (*fill)(CmyProductorPara&);
        const char* szFixture;
    };
    const SCase cases[] = {{kSwitchModel, FillSwitch, "acquire_header_switch.csv"},
                           {kTransmitterModel, FillTransmitter, "acquire_header_transmitter.csv"}};
    for (const SCase& c : cases) {
        theAppData.SetChanPinName(c.szModel);
        ParaArray para;
        c.fill(para[4]);
        CTempFolder folder;
        CAcquireFile files;
        ASSERT_EQ(files.OpenDataFiles(folder.Path(), "hdr", false, {4}, para), CAcquireFile::ACQ_OK);
        files.CloseDataFiles();
        EXPECT_EQ(ReadBytes(folder.File("hdr_04#.CSV")), ReadBytes(std::string(QUORVEL_FIXTURES) + "/" + c.szFixture))
            << c.szModel;
    }
}

TEST(AcquireFileFormat, RowsAndModeNames) {
    SLiveReading reading{12.5f, -20.25f, 0.001f, 4.0f};
    EXPECT_EQ(CAcquireFile::DataRow(12, At(2020, 3, 22, 8, 5, 9), reading),
              "00000012 ,2020年03月22日, 08:05:09,    12.500,     4.000,     0.001,   -20.250\r\n");
    // Values wider than the field are not cut.
    reading = {123456789.0f, 0, -1, 1e9f};
    EXPECT_EQ(CAcquireFile::DataRow(99999999, At(1999, 12, 31, 23, 59, 58), reading),
              "99999999 ,1999年12月31日, 23:59:58,123456792.000,1000000000.000,    -1.000,     0.000\r\n");
    // Values that were not read leave their fields empty; the others keep their places.
    reading = {std::nullopt, std::nullopt, std::nullopt, 12.0f};
    EXPECT_EQ(CAcquireFile::DataRow(7, At(2020, 3, 22, 8, 5, 9), reading),
              "00000007 ,2020年03月22日, 08:05:09,,    12.000,,\r\n");
    EXPECT_EQ(CAcquireFile::DataRow(8, At(2020, 3, 22, 8, 5, 9), SLiveReading{}),
              "00000008 ,2020年03月22日, 08:05:09,,,,\r\n");

    const std::pair<int, const char*> modes[] = {
        {0, "始终保持复位"},       {1, "上限报警，带回差与延时"}, {2, "下限报警，带回差与延时"},
        {3, "窗口内报警，带延时"}, {4, "窗口外报警，带延时"},     {5, "未知方式(5)"},
        {-1, "未知方式(-1)"},
    };
    for (const auto& [nMode, szName] : modes)
        EXPECT_EQ(CAcquireFile::OutModeName(nMode), szName) << nMode;
    EXPECT_EQ(CAcquireFile::DataFileName("/data", "20200322", 1), "/data/20200322_01#.CSV");
}

TEST_F(AcquireFileTest, NewRunCreatesOneFilePerStationAndNumbersRowsTogether) {
    FillTransmitter(m_para[2]);
    m_readings[3] = {1, 2, 3, 4};
    CAcquireFile files;
    ASSERT_EQ(Open(files, false), CAcquireFile::ACQ_OK);
    EXPECT_EQ(files.RecordNo(), 0); // files were created: the run starts at 0
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    EXPECT_EQ(files.RecordNo(), 2);
    // Rows reach the file at once, before the files are closed.
    for (int n : {1, 2, 3})
        EXPECT_EQ(ReadBytes(Name(n)), Header(n) + Row(0, n) + Row(1, n)) << n;
    files.CloseDataFiles();
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"20200322_01#.CSV", "20200322_02#.CSV", "20200322_03#.CSV"}));
}

TEST_F(AcquireFileTest, AppendContinuesFromTheHighestLastRowAndCreatesOnlyWhatIsMissing) {
    struct SCase {
        const char* szName;
        std::map<int, std::string> existing; // station -> contents
        bool bNewFile;
        int nFirstNo;
    };
    const std::string strOld = "old contents\r\n";
    const auto rows = [this](std::initializer_list<int> numbers) {
        std::string strRows = "old contents\r\n";
        for (int n : numbers)
            strRows += Row(n, 1);
        return strRows;
    };
    const SCase cases[] = {
        {"all there: on from the highest last row", {{1, rows({55, 56})}, {2, rows({54})}, {3, rows({56})}}, false, 57},
        {"one missing: created at the shared number", {{1, rows({56})}, {3, rows({20})}}, false, 57},
        {"no rows in the files: from 0", {{1, strOld}, {2, strOld}, {3, strOld}}, false, 0},
        {"a last row a crash cut short counts, and is ended", {{1, rows({9}) + "00000010 ,2020"}}, false, 11},
        {"new-file flag: every file made anew", {{1, rows({56})}, {2, rows({56})}, {3, rows({56})}}, true, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        for (int n : {1, 2, 3})
            std::filesystem::remove(Name(n));
        for (const auto& [n, strContents] : c.existing)
            WriteBytes(Name(n), strContents);
        CAcquireFile files;
        ASSERT_EQ(Open(files, c.bNewFile), CAcquireFile::ACQ_OK);
        ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
        files.CloseDataFiles();
        EXPECT_EQ(files.RecordNo(), c.nFirstNo + 1);
        for (int n : {1, 2, 3}) {
            const bool bKept = !c.bNewFile && c.existing.contains(n);
            std::string strKept = bKept ? c.existing.at(n) : Header(n);
            if (!strKept.ends_with("\r\n"))
                strKept += "\r\n";
            EXPECT_EQ(ReadBytes(Name(n)), strKept + Row(c.nFirstNo, n)) << n;
        }
    }
}

TEST_F(AcquireFileTest, RecordNumberWrapsAfterTheLargest) {
    const std::string old = "old contents\r\n" + Row(CAcquireFile::kMaxRecordNo - 1, 1);
    WriteBytes(Name(1), old);
    CAcquireFile files;
    ASSERT_EQ(Open(files, false, {1}), CAcquireFile::ACQ_OK);
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    EXPECT_EQ(files.RecordNo(), 0);
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    EXPECT_EQ(ReadBytes(Name(1)), old + Row(99999999, 1) + Row(0, 1));
    EXPECT_EQ(ReadBytes(Name(1)).substr(old.size(), 9), "99999999 ");
    files.CloseDataFiles();
    ASSERT_EQ(Open(files, false, {1}), CAcquireFile::ACQ_OK);
    EXPECT_EQ(files.RecordNo(), 1) << "on from the wrapped number";
}

// An empty file (left by a run that ended before its header, or made by hand) is no file to append
// to: its rows would stand without the instrument they belong to.
TEST_F(AcquireFileTest, AnEmptyFileGetsTheHeaderBeforeItsFirstRow) {
    FillTransmitter(m_para[2]);
    WriteBytes(Name(1), "old contents\r\n");
    WriteBytes(Name(2), "");
    CAcquireFile files;
    ASSERT_EQ(Open(files, false, {1, 2}), CAcquireFile::ACQ_OK);
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    files.CloseDataFiles();
    EXPECT_EQ(ReadBytes(Name(2)), Header(2) + Row(0, 2));
    // It is appended to like any existing file.
    EXPECT_EQ(ReadBytes(Name(1)), "old contents\r\n" + Row(0, 1));
}

TEST_F(AcquireFileTest, RefusedFilesAreReportedAndWrittenRowsStay) {
    // A file on a full disk (/dev/full refuses every write) among good ones, which are empty and so
    // get their headers (the device has no size: it gets none).
    WriteBytes(Name(1), "");
    WriteBytes(Name(3), "");
    std::filesystem::create_symlink("/dev/full", Name(2));
    CAcquireFile files;
    ASSERT_EQ(Open(files, false), CAcquireFile::ACQ_OK);
    EXPECT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_FAILED);
    EXPECT_EQ(files.LastFailure(), CAcquireFile::EFailure::Write);
    EXPECT_EQ(files.ErrorFile(), Name(2));
    EXPECT_FALSE(files.ErrorText().empty());
    EXPECT_EQ(files.RecordNo(), 1); // number 0 is in files 1 and 3
    EXPECT_EQ(ReadBytes(Name(1)), Header(1) + Row(0, 1));
    EXPECT_EQ(ReadBytes(Name(3)), Header(3) + Row(0, 3));
    files.CloseDataFiles();

    // The same file made anew: its header cannot be written.
    EXPECT_EQ(Open(files, true), CAcquireFile::ACQ_FAILED);
    EXPECT_EQ(files.LastFailure(), CAcquireFile::EFailure::Header);
    EXPECT_FALSE(files.IsOpen());

    // A folder where a file should be: it cannot be opened, and nothing stays open.
    std::filesystem::remove(Name(2));
    std::filesystem::create_directory(Name(2));
    EXPECT_EQ(Open(files, false), CAcquireFile::ACQ_FAILED);
    EXPECT_EQ(files.LastFailure(), CAcquireFile::EFailure::Open);
    EXPECT_EQ(files.ErrorFile(), Name(2));
    EXPECT_FALSE(files.IsOpen());
}

// A run that has read no instrument yet starts a new file with the blank header: the same lines
// with the values left empty. The instrument's header takes its place later, the rows kept after
// it, also in a file a later run appends to.
TEST_F(AcquireFileTest, TheBlankHeaderMakesWayForTheInstrumentsWithTheRowsKept) {
    EXPECT_EQ(CAcquireFile::BlankHeaderBlock(),
              "产品型号,\r\n产品编号,\r\n传感器上限 ,传感器下限 ,变送器上限 ,变送器下限\r\n,,,\r\n\r\n\r\n"
              "  编号  ,     日期        ,时间       ,差压值     ,电流值    ,静压值    ,温度\r\n");
    FillTransmitter(m_para[1]);
    CAcquireFile files;
    ASSERT_EQ(files.OpenDataFiles(m_folder.Path(), "20200322", false, {1}, {}), CAcquireFile::ACQ_OK);
    EXPECT_TRUE(files.HasBlankHeader(1));
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    files.CloseDataFiles();
    EXPECT_EQ(ReadBytes(Name(1)), Utf8ToGbk(CAcquireFile::BlankHeaderBlock()) + Row(0, 1));

    ASSERT_EQ(Open(files, false, {1}), CAcquireFile::ACQ_OK);
    EXPECT_TRUE(files.HasBlankHeader(1)) << "found again by the next run";
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    ASSERT_EQ(files.ReplaceBlankHeader(1, m_para[1]), CAcquireFile::ACQ_OK);
    EXPECT_FALSE(files.HasBlankHeader(1));
    ASSERT_EQ(files.WriteDataRows(m_readings, m_tm), CAcquireFile::ACQ_OK);
    files.CloseDataFiles();
    EXPECT_EQ(ReadBytes(Name(1)), Header(1) + Row(0, 1) + Row(1, 1) + Row(2, 1));
    EXPECT_EQ(m_folder.Names(), std::set<std::string>{"20200322_01#.CSV"});
}

// The checks of a run come once per acquisition cycle, at whatever times the cycles take. Rows are
// due at start + k x period: over a long run there are as many rows as periods (as far as the cycles
// allow), never more than one per check, and a long gap does not shift the later rows.
TEST(RowSchedule, RowsKeepToStartPlusKTimesThePeriod) {
    struct SCase {
        const char* szName;
        double dPeriodMs;
        std::vector<double> cycleMs; // the times between checks, repeated
        double dRunMs;
        int nRows;
    };
    const SCase cases[] = {
        {"cycles a little over half the period", 1000, {520}, 52000, 52},
        {"period between one and two cycles", 600, {500}, 60000, 100},
        {"period shorter than a cycle: one row per check", 100, {500}, 10000, 20},
        {"uneven cycles", 1000, {450, 700, 520, 330}, 100000, 100},
        {"long period", 30000, {500}, 3600000, 120},
    };
    for (const SCase& c : cases) {
        CRowSchedule schedule(c.dPeriodMs);
        int nRows = 0;
        std::size_t nChecks = 0;
        for (double dNowMs = 0; dNowMs <= c.dRunMs; dNowMs += c.cycleMs[nChecks++ % c.cycleMs.size()]) {
            if (!schedule.IsDue(dNowMs))
                continue;
            ++nRows;
            EXPECT_GE(dNowMs, nRows * c.dPeriodMs) << c.szName << ": row " << nRows << " before its time";
        }
        EXPECT_EQ(nRows, c.nRows) << c.szName;
    }

    // Checks held up for 5.5 periods give one row, then the rows keep their places.
    CRowSchedule schedule(1000);
    EXPECT_FALSE(schedule.IsDue(999));
    EXPECT_TRUE(schedule.IsDue(6500));
    EXPECT_FALSE(schedule.IsDue(6999));
    EXPECT_TRUE(schedule.IsDue(7000));
    EXPECT_FALSE(schedule.IsDue(7500));
    EXPECT_TRUE(schedule.IsDue(8100));
}

TEST(DiskSpace, FolderAndItsNotYetMadeSubfolderShareTheFileSystem) {
    CTempFolder folder;
    const std::string strMount = GetMountPoint(folder.Path());
    ASSERT_FALSE(strMount.empty());
    EXPECT_EQ(std::filesystem::canonical(folder.Path()).string().rfind(strMount, 0), 0u) << strMount;
    EXPECT_EQ(GetMountPoint(folder.File("not/yet")), strMount);
    EXPECT_GT(GetFreeDiskSpace(folder.Path()), 0.0);
    EXPECT_GT(GetFreeDiskSpace(folder.File("not/yet")), 0.0);
    EXPECT_EQ(GetMountPoint("/"), "/");
}
