// Which rows of a station's data files wait for the broker: after the acknowledged row, from a kept
// first row, only this run's rows when nothing is known, through a record number that wrapped, in a
// file created anew, and the rest of an earlier day's file before this run's.

#include "model/acquirefile.h"
#include "model/logtime.h"
#include "ops/mqttfeed.h"
#include "platform/gbk.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

namespace {

constexpr int kStation = 4;
const std::tm kEarlierStart = [] {
    std::tm tm{};
    tm.tm_year = 120;
    tm.tm_mon = 2;
    tm.tm_mday = 22;
    tm.tm_hour = 8;
    return tm;
}();
constexpr int kThisRunAfterSeconds = 1000;

std::tm Plus(int nSeconds) {
    std::tm tm = kEarlierStart;
    tm.tm_sec += nSeconds;
    std::mktime(&tm);
    return tm;
}

// One row of the station into file at the second nSecond; its record number and time.
std::pair<int, double> WriteRow(CAcquireFile& file, int nSecond) {
    std::array<SLiveReading, MAX_STATION + 1> readings{};
    readings[kStation] = {1.0f, 2.0f, 3.0f, 4.0f};
    const std::pair<int, double> row(file.RecordNo(), LogTime(Plus(nSecond)));
    EXPECT_EQ(file.WriteDataRows(readings, Plus(nSecond)), CAcquireFile::ACQ_OK);
    return row;
}

std::string FileName(const char* pszName) {
    return CAcquireFile::DataFileName("", pszName, kStation).substr(1); // without the folder
}

} // namespace

TEST(MqttFeed, TakesTheRowsThatWait) {
    struct SCase {
        const char* pszWhat;
        int nEarlierFirst;          // the earlier run's first record number
        const char* pszEarlierFile; // its file; this run's is "cur"
        bool bNewFile;              // this run creates its file anew
        std::optional<int> keptRow; // the earlier run's row the state file names
        bool bKeptWaits;            // that row was not acknowledged itself
        std::vector<int> expected;  // the records taken, in order
        std::size_t nReplays;       // the first so many are late
    };
    const SCase cases[] = {
        {"after the acknowledged row", 10, "cur", false, 2, false, {13, 14, 15, 16}, 2},
        {"from the kept first row", 10, "cur", false, 2, true, {12, 13, 14, 15, 16}, 3},
        {"nothing known: this run's rows", 10, "cur", false, std::nullopt, false, {15, 16}, 0},
        {"new file: the kept row is gone", 10, "cur", true, 2, false, {0, 1}, 0},
        {"record number wrapped", 99999997, "cur", false, 2, false, {0, 1, 2, 3}, 2},
        {"an earlier day's file first", 10, "old", false, 1, false, {12, 13, 14, 0, 1}, 3},
    };
    for (const SCase& c : cases) {
        CTempFolder folder;
        std::vector<std::pair<int, double>> earlier;
        {
            CAcquireFile file;
            file.OpenDataFiles(folder.Path(), c.pszEarlierFile, true, {kStation}, {});
            file.CloseDataFiles();
            // A row before them, so that the earlier run numbers on from it.
            const std::string strPath = CAcquireFile::DataFileName(folder.Path(), c.pszEarlierFile, kStation);
            WriteBytes(strPath,
                       ReadBytes(strPath) + Utf8ToGbk(CAcquireFile::DataRow(c.nEarlierFirst - 1, Plus(-1), {})));
            file.OpenDataFiles(folder.Path(), c.pszEarlierFile, false, {kStation}, {});
            for (int i = 0; i < 5; ++i)
                earlier.push_back(WriteRow(file, i));
        }
        std::optional<CAckedRow> kept;
        if (c.keptRow) {
            const auto [nRecordNo, dTime] = earlier[static_cast<std::size_t>(*c.keptRow)];
            kept = CAckedRow{FileName(c.pszEarlierFile), nRecordNo, dTime, c.bKeptWaits};
        }
        // This run numbers on from the earlier one's last row, or from 0 in a file it creates.
        CAcquireFile thisRun;
        thisRun.OpenDataFiles(folder.Path(), "cur", c.bNewFile, {kStation}, {});
        CStationFeed feed(kStation, folder.Path(), FileName("cur"), kept, thisRun.RecordNo(),
                          LogTime(Plus(kThisRunAfterSeconds)));
        feed.Read(false); // before this run's first row
        for (int i = 0; i < 2; ++i) {
            WriteRow(thisRun, kThisRunAfterSeconds + i);
            feed.Read(false);
            feed.RowWritten(10 + i); // the station's failed rounds at this row
        }

        std::vector<int> taken;
        std::vector<bool> late;
        std::vector<std::optional<long long>> failures;
        for (int nMid = 1; const std::optional<CPublishedRow> row = feed.Next(); ++nMid) {
            taken.push_back(row->nRecordNo);
            late.push_back(row->bReplay);
            failures.push_back(row->nFailures);
            feed.Sent(nMid);
            EXPECT_EQ(feed.Acknowledged(nMid).at(0).nRecordNo, row->nRecordNo) << c.pszWhat;
        }
        EXPECT_EQ(taken, c.expected) << c.pszWhat;
        std::vector<bool> expectedLate(c.expected.size(), false);
        std::fill_n(expectedLate.begin(), c.nReplays, true);
        EXPECT_EQ(late, expectedLate) << c.pszWhat;
        // Only this run's rows (the last two) have their failure counts.
        std::vector<std::optional<long long>> expectedFailures(c.expected.size() - 2);
        expectedFailures.insert(expectedFailures.end(), {10, 11});
        EXPECT_EQ(failures, expectedFailures) << c.pszWhat;
        EXPECT_EQ(feed.Waiting(), 0u) << c.pszWhat;
    }
}

// Live rows may pass the late ones (a publishing whose rows carry their own time): each goes once,
// what the broker acknowledged out of turn is not sent again after a lost connection, and the
// acknowledged place moves only over rows acknowledged in order.
TEST(MqttFeed, LiveRowsPassTheLateOnes) {
    CTempFolder folder;
    CAcquireFile file;
    file.OpenDataFiles(folder.Path(), "cur", true, {kStation}, {});
    std::vector<std::pair<int, double>> earlier;
    for (int i = 0; i < 4; ++i)
        earlier.push_back(WriteRow(file, i));
    const CAckedRow kept{FileName("cur"), earlier[0].first, earlier[0].second, false};
    CStationFeed feed(kStation, folder.Path(), FileName("cur"), kept, file.RecordNo(),
                      LogTime(Plus(kThisRunAfterSeconds)));
    for (int i = 0; i < 2; ++i) {
        WriteRow(file, kThisRunAfterSeconds + i);
        feed.Read(false);
        feed.RowWritten(0);
    }
    // Late: records 1, 2, 3; live: 4, 5.
    ASSERT_TRUE(feed.NextLive().has_value());
    EXPECT_EQ(feed.NextLive()->nRecordNo, 4);
    EXPECT_FALSE(feed.NextLive()->bReplay);
    feed.SentLive(10);
    EXPECT_EQ(feed.NextLive()->nRecordNo, 5);
    feed.SentLive(11);
    EXPECT_FALSE(feed.NextLive().has_value());
    EXPECT_EQ(feed.Next()->nRecordNo, 1);
    EXPECT_TRUE(feed.Next()->bReplay);
    feed.Sent(20);
    EXPECT_TRUE(feed.Acknowledged(11).empty()) << "older rows wait: the place stays";

    feed.Rewind();
    std::vector<int> again;
    for (int nMid = 30; const std::optional<CPublishedRow> row = feed.Next(); ++nMid) {
        again.push_back(row->nRecordNo);
        EXPECT_TRUE(row->bReplay);
        feed.Sent(nMid);
    }
    EXPECT_EQ(again, (std::vector<int>{1, 2, 3, 4})) << "the acknowledged record 5 is not sent again";
    std::vector<int> acked;
    for (int nMid = 30; nMid < 34; ++nMid)
        for (const CAckedRow& row : feed.Acknowledged(nMid))
            acked.push_back(row.nRecordNo);
    EXPECT_EQ(acked, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(feed.Waiting(), 0u);
}
