// Reading acquisition files back for the log viewer: a generated night read back exactly, what a
// folder opens, bad input reported by file and line with the rest still read, and following a file
// while acquisition writes it.

#include "model/acquirefile.h"
#include "model/acquirelogset.h"
#include "model/logtime.h"
#include "platform/gbk.h"
#include "tempfolder.h"
#include "tools/logview/core/nightgenerator.h"
#include "tests/core/tmat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

// A few stations over midnight, with failed readings and a spike.
SNightPlan SmallNight(const std::string& strFolder) {
    // At one row a second from 23:58:00, row 119 is 23:59:59 and row 120 the first of the next
    // day. The first test reads both by index, so the plan needs at least 121 rows.
    SNightPlan plan;
    plan.strFolder = strFolder;
    plan.vecStations = {1, 2, 5};
    plan.nRows = 200;
    plan.tmStart = At(2020, 3, 22, 23, 58, 0);
    plan.nGapEvery = 17;
    plan.nSpikeRow = 50;
    return plan;
}

// An empty optional is a failed reading, and the log's columns hold NaN in that place, so turning
// one into the other lets both sides be compared as floats.
float Expected(const std::optional<float>& value) {
    return value ? *value : NAN;
}

// NaN is not equal to itself, so a plain == would fail on each failed reading. Other values must
// match exactly, with no tolerance for the trip through text.
bool SameValue(float fA, float fB) {
    return (std::isnan(fA) && std::isnan(fB)) || fA == fB;
}

// The section is part of the match: a value standing under 第一路 does not answer for the same label
// under 第二路. Position and duplicates do not matter.
bool HasField(const CAcquireLog& log, const SHeaderField& field) {
    for (const SHeaderField& f : log.m_vecHeader)
        if (f.strSection == field.strSection && f.strLabel == field.strLabel && f.strValue == field.strValue)
            return true;
    return false;
}

// Whether a message about strFile's line nLine contains strText.
bool Said(const std::vector<SLogMessage>& messages, const std::string& strFile, int nLine, const std::string& strText) {
    for (const SLogMessage& message : messages)
        if (message.strFile == strFile && message.nLine == nLine && message.strText.find(strText) != std::string::npos)
            return true;
    return false;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next Follow looks. Binary mode keeps the line ends as given.
void Append(const std::string& strPath, const std::string& data) {
    std::ofstream(strPath, std::ios::binary | std::ios::app) << data;
}

class LogViewRead : public ::testing::Test {
protected:
    // theAppData outlives a single test, so the name is set before each one and does not depend on
    // which test ran earlier.
    void SetUp() override { theAppData.SetChanPinName("压力开关"); }
    CTempFolder m_folder;
};

} // namespace

TEST_F(LogViewRead, AGeneratedNightReadsBackExactly) {
    const SNightPlan plan = SmallNight(m_folder.Path());
    std::string strError;
    ASSERT_TRUE(GenerateNight(plan, strError)) << strError;

    CAcquireLogSet set;
    std::uint64_t nLastDone = 0, nTotal = 0;
    ASSERT_TRUE(set.Load({m_folder.Path()}, CStopToken(), [&](std::uint64_t nDone, std::uint64_t nAll) {
        nLastDone = nDone;
        nTotal = nAll;
    }));
    // The streamed part is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(set.Messages().empty()) << set.Messages().front().Describe();
    // Without this check a callback that was never called would pass the next line as 0 == 0.
    EXPECT_GT(nTotal, 0u);
    EXPECT_EQ(nLastDone, nTotal);
    // A wrong count must end the test here, since the loop indexes the logs by position. Position
    // n matches vecStations[n] because the plan lists its stations in ascending order, as the logs
    // come.
    ASSERT_EQ(set.Logs().size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        const CAcquireLog& log = set.Logs()[n];
        const int nStation = plan.vecStations[n];
        EXPECT_EQ(log.m_nStation, nStation);
        EXPECT_EQ(log.m_strName, "20200322");
        ASSERT_EQ(log.Rows(), 200u);
        // The header block byte for byte: everything before the first row.
        const std::string strFile = ReadBytes(log.m_strPath);
        EXPECT_EQ(log.m_strHeaderGbk, strFile.substr(0, strFile.find("00000000 ,")));
        for (int nRow = 0; nRow < plan.nRows; ++nRow) {
            ASSERT_EQ(log.m_vecTime[nRow], LogTime(NightRowTime(plan, nRow))) << nRow;
            // The reading is worked out again from plan, station and row, so the file is checked
            // against the generator's rule and no copy of the written data is kept.
            const SLiveReading reading = NightReading(plan, nStation, nRow);
            // The order here is the order of the columns in m_values: 0 pressure, 1 current, 2
            // static pressure, 3 temperature. The fixed indexes further down rely on it too.
            const float expected[] = {Expected(reading.fPressure), Expected(reading.fCurrent),
                                      Expected(reading.fStaticPressure), Expected(reading.fTemperature)};
            for (int q = 0; q < kLogQuantityCount; ++q)
                ASSERT_TRUE(SameValue(log.m_values[q][nRow], expected[q])) << nStation << " " << nRow << " " << q;
        }
    }
    // A load stopped before it began reads nothing and says so.
    CWakeEvent stopped;
    // The event is set before Load gets its token, so the outcome does not depend on how fast the
    // load runs.
    stopped.Set();
    CAcquireLogSet cancelled;
    EXPECT_FALSE(cancelled.Load({m_folder.Path()}, CStopToken(stopped)));
    // A cancelled set may still list the files it found, but no log in it may hold rows.
    for (const CAcquireLog& log : cancelled.Logs())
        EXPECT_EQ(log.Rows(), 0u);

    const CAcquireLog& log = set.Logs().front();
    EXPECT_EQ(FormatLogTime(log.m_vecTime[119]), "2020-03-22 23:59:59");
    EXPECT_EQ(FormatLogTime(log.m_vecTime[120]), "2020-03-23 00:00:00");
    // Row 50 is the plan's nSpikeRow, and the spike must come back at its full height.
    EXPECT_EQ(log.m_values[0][50], 1000.0f);
    EXPECT_TRUE(std::isnan(log.m_values[1][16])); // row 16 of station 1: a failed current read, not 0
    // The comma in 上限报警，带回差与延时 is a full-width one, so it belongs to the value and must not split
    // the field.
    for (const SHeaderField& field :
         {SHeaderField{"", "产品型号", "PT-101压力变送器"}, SHeaderField{"", "产品编号", "SN20201001"},
          SHeaderField{"", "传感器下限", "-100.000"}, SHeaderField{"", "变送器上限", "1600.000"},
          SHeaderField{"第一路", "输出方式", "上限报警，带回差与延时"},
          SHeaderField{"第二路", "输出有效设定值", "80.000"}})
        EXPECT_TRUE(HasField(log, field)) << field.strSection << field.strLabel << field.strValue;
    // Columns, not text: well under three times the readings as floats.
    EXPECT_LE(log.MemoryBytes(), 3 * log.Rows() * kLogQuantityCount * sizeof(float));
}

TEST_F(LogViewRead, AFolderOpensTheNameWrittenLastAndSaysWhichOthersItHolds) {
    SNightPlan older = SmallNight(m_folder.Path());
    older.strName = "20200321";
    older.nRows = 3;
    SNightPlan newer = older;
    newer.strName = "20200322";
    // The stations are given out of order, while the files are expected sorted, 01 before 03.
    newer.vecStations = {3, 1};
    std::string strError;
    ASSERT_TRUE(GenerateNight(older, strError) && GenerateNight(newer, strError)) << strError;
    // Both nights are generated within moments of each other, so the older one is set back an
    // hour. Otherwise the choice would hang on the resolution of file times.
    const auto tOld = std::filesystem::last_write_time(m_folder.File("20200322_01#.CSV")) - std::chrono::hours(1);
    // With an empty folder DataFileName still puts a separator in front of the name, and substr(1)
    // drops it.
    for (int n : {1, 2, 5})
        std::filesystem::last_write_time(m_folder.File(CAcquireFile::DataFileName("", "20200321", n).substr(1)), tOld);
    // This is now the newest file in the folder, yet it may neither be chosen nor counted: the
    // message still speaks of two groups.
    WriteBytes(m_folder.File("notes.txt"), "x");

    std::vector<SLogMessage> messages;
    const std::vector<std::string> files = CAcquireLogSet::FindFiles({m_folder.Path()}, messages);
    EXPECT_EQ(files, (std::vector<std::string>{m_folder.File("20200322_01#.CSV"), m_folder.File("20200322_03#.CSV")}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].strText, "文件夹中有2组采集数据，打开了最近写入的“20200322”（另有：20200321）");
}

// One row per kind of damage: the message names the file and the line, and every other row is read.
TEST_F(LogViewRead, BadInputIsReportedByFileAndLineAndTheRestIsRead) {
    SNightPlan plan = SmallNight(m_folder.Path());
    plan.vecStations = {1};
    // Five rows run from 23:58:00 to 23:58:04, so record 5 at 23:58:05 is the natural next one in
    // the cases below.
    plan.nRows = 5;
    plan.nGapEvery = 0;
    std::string strError;
    ASSERT_TRUE(GenerateNight(plan, strError)) << strError;
    const std::string strGood = ReadBytes(m_folder.File("20200322_01#.CSV"));
    const std::size_t nHeaderEnd = strGood.find("00000000 ,");
    const int nHeaderLines = static_cast<int>(std::count(strGood.begin(), strGood.begin() + nHeaderEnd, '\n'));
    const std::string strHeader = strGood.substr(0, nHeaderEnd);
    const std::string strRows = strGood.substr(nHeaderEnd);
    const std::string strDate = Utf8ToGbk("2020年03月22日");

    struct SCase {
        const char* szWhat;
        std::string strContent;
        int nLine;             // 0: the file as a whole
        const char* szMessage; // part of the message
        std::size_t nRows;     // rows read from the damaged file
    };
    // A good row placed after the damaged one shows that reading went on: five rows before it and
    // this one make 6. Cases without it expect 5.
    const std::string strRow = "00000005 ," + strDate + ", 23:58:05,     1.000,     2.000,     3.000,     4.000\r\n";
    // The five good rows take the lines nHeaderLines + 1 to + 5, so whatever is appended first
    // stands on + 6.
    const int nRowLine = nHeaderLines + 6;
    const SCase cases[] = {
        {"truncated row", strHeader + strRows + "00000005 ," + strDate + ", 23:58:05,     1.0\r\n" + strRow, nRowLine,
         "数据行不完整（应有7列，只有4列）", 6},
        {"garbled value", strHeader + strRows + "00000005 ," + strDate + ", 23:58:05,     1.0x0,,,\r\n" + strRow,
         nRowLine, "数据行无法识别", 6},
        {"garbled date (GBK error)",
         strHeader + strRows + "00000005 ,2020\xFF\xFF" + "03\xD4\xC2" + "22\xC8\xD5, 23:58:05,,,,\r\n", nRowLine,
         "数据行无法识别", 5},
        {"time going back", strHeader + strRows + "00000005 ," + strDate + ", 23:57:00,,,,\r\n" + strRow, nRowLine,
         "时间早于上一行（2020-03-22 23:58:04）", 6},
        {"GBK error in the header",
         Utf8ToGbk("产品型号,PT-1") + "\x81\x7F" + strHeader.substr(strHeader.find("\r\n")) + strRows, 1,
         "含有不是GBK编码的字符", 5},
        {"last row cut short", strHeader + strRows + "00000005 ," + strDate + ", 23:5", nRowLine, "最后一行不完整", 5},
        {"header cut short", strHeader.substr(0, strHeader.find(Utf8ToGbk("传感器上限"))), 0, "表头不完整", 0},
        {"not an acquisition file", "time,value\r\n1,2\r\n", 1, "不是采集数据文件", 0},
        {"saved as UTF-8", GbkToUtf8(strGood), 1, "文件不是GBK编码", 0},
        {"no column titles", strHeader.substr(0, strHeader.find(Utf8ToGbk("  编号"))) + std::string(40, '\n'), 41,
         "没有数据列标题", 0},
    };
    for (const SCase& c : cases) {
        const std::string strBad = m_folder.File("bad_02#.CSV");
        WriteBytes(strBad, c.strContent);
        CAcquireLogSet set;
        // Damage is told through Messages(); Load still returns true, even when one of its files
        // is refused altogether.
        ASSERT_TRUE(set.Load({m_folder.File("20200322_01#.CSV"), strBad}));
        EXPECT_TRUE(Said(set.Messages(), strBad, c.nLine, c.szMessage))
            << c.szWhat << ": " << (set.Messages().empty() ? "no message" : set.Messages()[0].Describe());
        ASSERT_GE(set.Logs().size(), 1u) << c.szWhat;
        EXPECT_EQ(set.Logs()[0].Rows(), 5u) << c.szWhat;
        // A refused file may have no log at all, which counts as 0 rows here.
        EXPECT_EQ(set.Logs().size() == 2 ? set.Logs()[1].Rows() : 0u, c.nRows) << c.szWhat;
        EXPECT_EQ(ReadBytes(strBad), c.strContent) << c.szWhat; // never written to
    }

    // Many damaged lines: the first fifty are listed, the rest counted.
    std::string strMany = strHeader + strRows;
    for (int i = 0; i < 60; ++i)
        strMany += "garbled\r\n";
    WriteBytes(m_folder.File("many_03#.CSV"), strMany);
    CAcquireLogSet many;
    ASSERT_TRUE(many.Load({m_folder.File("many_03#.CSV")}));
    ASSERT_EQ(many.Messages().size(), 51u);
    EXPECT_EQ(many.Messages().back().Describe(), "many_03#.CSV：另有10行无法读入，未逐一列出");
    EXPECT_EQ(many.Logs().at(0).Rows(), 5u);

    // Paths that are not there, beside one that is.
    CAcquireLogSet set;
    // The last missing path has an existing parent and no file ending, so it is taken as a name
    // whose files may still come, and gets a different message from the other two.
    set.Load({m_folder.File("gone_01#.CSV"), m_folder.File("no/folder"), m_folder.File("20200323"),
              m_folder.File("20200322_01#.CSV")});
    EXPECT_TRUE(Said(set.Messages(), m_folder.File("gone_01#.CSV"), 0, "找不到这个文件或文件夹"));
    EXPECT_TRUE(Said(set.Messages(), m_folder.File("no/folder"), 0, "找不到这个文件或文件夹"));
    EXPECT_TRUE(Said(set.Messages(), m_folder.File("20200323"), 0, "找不到这个文件，也还没有以它为名的采集数据文件"));
    ASSERT_EQ(set.Logs().size(), 1u);
    EXPECT_EQ(set.Logs()[0].Rows(), 5u);
    EXPECT_EQ(SLogMessage({m_folder.File("x_01#.CSV"), 12, "数据行无法识别，已跳过"}).Describe(),
              "x_01#.CSV 第12行：数据行无法识别，已跳过");
}

TEST_F(LogViewRead, AFileBeingWrittenIsFollowed) {
    const std::string strPath = m_folder.File("20200322_01#.CSV");
    const std::tm tm = At(2020, 3, 22, 23, 0, 0);
    // The station number is the index, so the array needs one place more than MAX_STATION.
    std::array<SLiveReading, MAX_STATION + 1> readings;
    readings[1] = {1.5f, 2.5f, 3.5f, 4.5f};
    CAcquireFile writer;
    // No instrument read yet: the file starts with the blank header.
    ASSERT_EQ(writer.OpenDataFiles(m_folder.Path(), "20200322", true, {1}, {}), CAcquireFile::ACQ_OK);
    CAcquireLogSet set;
    ASSERT_TRUE(set.Load({m_folder.Path()}));
    ASSERT_EQ(set.Logs().size(), 1u);
    // This reference is used across all the Follow calls below, so it relies on Follow updating
    // the log in place.
    const CAcquireLog& log = set.Logs()[0];
    EXPECT_EQ(log.Rows(), 0u);
    EXPECT_TRUE(set.Follow().empty());

    struct SStep {
        const char* szWhat;
        std::function<void()> write;
        std::size_t nRows;
        bool bChanged;
    };
    const std::string strRow = Utf8ToGbk(CAcquireFile::DataRow(3, tm, readings[1]));
    CmyProductorPara para;
    para.m_strTypeCode = "PT-7";
    // The steps build on each other and must run in this order, each row count being the total so
    // far. The cut after 20 bytes falls inside the date, so the half line cannot yet count as a
    // row. Replacing the header adds no row but is still a change.
    const SStep steps[] = {
        {"three rows",
         [&] {
             for (int i = 0; i < 3; ++i)
                 writer.WriteDataRows(readings, tm);
         },
         3, true},
        {"half a line", [&] { Append(strPath, strRow.substr(0, 20)); }, 3, false},
        {"the line completed", [&] { Append(strPath, strRow.substr(20)); }, 4, true},
        {"the instrument's header put in place", [&] { ASSERT_EQ(writer.ReplaceBlankHeader(1, para), 0); }, 4, true},
        {"a row after it", [&] { writer.WriteDataRows(readings, tm); }, 5, true},
        {"nothing", [] {}, 5, false},
        {"the file made anew, shorter",
         [&] {
             // The new file is shorter than what has been read, so the log must start over: 1 row,
             // not 5 + 1.
             writer.CloseDataFiles();
             ASSERT_EQ(writer.OpenDataFiles(m_folder.Path(), "20200322", true, {1}, {}), 0);
             writer.WriteDataRows(readings, tm);
         },
         1, true},
    };
    for (const SStep& step : steps) {
        step.write();
        // One Follow for each step, so a change it returns belongs to the step just written.
        const std::vector<std::size_t> changed = set.Follow();
        EXPECT_EQ(!changed.empty(), step.bChanged) << step.szWhat;
        EXPECT_EQ(log.Rows(), step.nRows) << step.szWhat;
        EXPECT_EQ(log.m_strHeaderGbk, ReadBytes(strPath).substr(0, log.m_strHeaderGbk.size())) << step.szWhat;
    }
    EXPECT_TRUE(set.Messages().empty());
    EXPECT_EQ(log.m_values[0].back(), 1.5f);
}

// Opened before acquisition wrote anything (a folder, or a folder and a name): the files join as
// acquisition creates them, and only those of the name.
TEST_F(LogViewRead, FilesCreatedLaterJoinTheView) {
    // Both turns of the loop share this folder, which is why each one clears it at the end.
    CTempFolder empty;
    for (const std::string& strPath : {empty.Path(), empty.File("20200322")}) {
        CAcquireLogSet set;
        ASSERT_TRUE(set.Load({strPath}));
        EXPECT_TRUE(set.Logs().empty());
        EXPECT_EQ(set.Messages().size(), 1u) << strPath;
        EXPECT_TRUE(set.Follow().empty());

        SNightPlan plan = SmallNight(empty.Path());
        plan.vecStations = {3, 1};
        plan.nRows = 4;
        std::string strError;
        ASSERT_TRUE(GenerateNight(plan, strError)) << strError;
        // Station 2 sorts between the two good files, but being refused it must not take an index:
        // the logs stay 0 and 1.
        WriteBytes(empty.File("20200322_02#.CSV"), "not an acquisition file\r\n");
        plan.strName = "20200101"; // older files of another name stay out
        plan.vecStations = {5};
        ASSERT_TRUE(GenerateNight(plan, strError)) << strError;
        // For the bare folder the age decides which name is opened, so the other name must be
        // clearly older. For the folder with a name, the name alone keeps it out.
        std::filesystem::last_write_time(empty.File("20200101_05#.CSV"),
                                         std::filesystem::last_write_time(empty.File("20200322_01#.CSV")) -
                                             std::chrono::hours(1));

        std::vector<SLogMessage> said;
        EXPECT_EQ(set.Follow(&said), (std::vector<std::size_t>{0, 1})) << strPath;
        ASSERT_EQ(set.Logs().size(), 2u);
        EXPECT_EQ(set.Logs()[0].m_nStation, 1);
        EXPECT_EQ(set.Logs()[1].m_nStation, 3);
        EXPECT_EQ(set.Logs()[1].Rows(), 4u);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(Said(said, empty.File("20200322_02#.CSV"), 1, "不是采集数据文件"));
        // The list is not cleared between the two calls, so Follow itself has to replace the
        // earlier messages for the next check to hold.
        EXPECT_TRUE(set.Follow(&said).empty()); // the refused file is not tried again
        EXPECT_TRUE(said.empty());
        // The second turn must again begin with nothing to open, or its checks for no logs and a
        // single message would fail.
        for (const std::string& strName : empty.Names())
            std::filesystem::remove(empty.File(strName));
    }
}
