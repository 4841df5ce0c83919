// The multi-instrument acquisition and the header read on the in-memory line with the simulated bus
// and a manual clock: what each station was asked, the rows and headers of the data files, and what
// the outcome says when a station is absent, replies are garbled, the port is lost and comes back,
// a stop comes in the middle of a round or the disk is full.

#include "ops/acquisition.h"
#include "platform/gbk.h"
#include "sim/simbus.h"
#include "tests/core/tempfolder.h"
#include "tests/support/sharedport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFcLivePressure = 0x41;
constexpr uint8_t kFcLiveCurrent = 0x43;
constexpr uint8_t kFcIdent = 0x47;
constexpr const char* kFileName = "run";

// The data rows of a file as one letter each: 'V' all four values, '-' none, 'p' some.
std::string RowKinds(const std::string& strPath) {
    const std::string strText = GbkToUtf8(ReadBytes(strPath));
    const std::string strTitles = "温度\r\n";
    std::string strKinds;
    for (std::size_t nPos = strText.find(strTitles) + strTitles.size(); nPos < strText.size();) {
        const std::size_t nEnd = strText.find("\r\n", nPos);
        // Number, date, time, then the four values.
        std::vector<std::string> fields;
        for (std::size_t nField = nPos; nField <= nEnd;) {
            const std::size_t nComma = std::min(strText.find(',', nField), nEnd);
            fields.push_back(strText.substr(nField, nComma - nField));
            nField = nComma + 1;
        }
        const auto nEmpty =
            std::count_if(fields.begin() + 3, fields.end(), [](const std::string& f) { return f.empty(); });
        strKinds += nEmpty == 0 ? 'V' : nEmpty == 4 ? '-' : 'p';
        nPos = nEnd + 2;
    }
    return strKinds;
}

class OpsAcquire : public ::testing::Test, public CAcquireSink {
protected:
    void SetUp() override {
        theAppData.SetChanPinName("温度/液位/压力变送器");
        m_com.SetClock(m_clock);
        m_com.SetPortOpener([this](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            if (m_bPulled)
                return nullptr;
            return std::make_unique<CSharedMemoryPort>(m_pPort);
        });
        m_com.SetDelayTime_ByProduc(-100); // the 10 ms floor before the first poll
        m_com.SetStationAddress(5);
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
    }

    CAcquireSettings Settings(std::vector<int> stations, long long nRounds) const {
        CAcquireSettings settings;
        settings.stations = std::move(stations);
        settings.nRounds = nRounds;
        settings.bSaveData = true;
        settings.strFolder = m_folder.Path();
        settings.strFileName = kFileName;
        settings.dSavePeriodMs = 0; // a row every round
        return settings;
    }
    COpContext Context() { return {m_com, m_com.StopToken(), m_clock, NoProgress()}; }
    CAcquireOutcome Run(const CAcquireSettings& settings) { return RunAcquisition(Context(), settings, *this); }
    std::string File(int nStation) const { return CAcquireFile::DataFileName(m_folder.Path(), kFileName, nStation); }
    bool HasBlankHeader(int nStation) const {
        return ReadBytes(File(nStation)).starts_with(Utf8ToGbk(CAcquireFile::BlankHeaderBlock()));
    }

    // The cable pulled (or put back): the open port fails and none can be opened meanwhile.
    void Pull(bool bPulled) {
        m_bPulled = bPulled;
        m_pPort->SetGone(bPulled);
    }
    // Runs fn once the nRound-th round is done.
    void AfterRound(std::size_t nRound, std::function<void()> fn) { m_afterRound[nRound] = std::move(fn); }
    // Raises a stop as the next request with byFc arrives, once armed.
    void StopAtNext(uint8_t byFc) { m_byStopAt = byFc; }

    void RoundDone(const CAcquireRound& round, const CAcquireCounts&) override {
        m_rounds.push_back(round);
        if (const auto it = m_afterRound.find(m_rounds.size()); it != m_afterRound.end())
            it->second();
    }

    std::vector<CMemoryChunk> Respond(const Bytes& request) {
        m_requests.push_back(request);
        if (m_byStopAt != 0 && request[1] == m_byStopAt) {
            m_byStopAt = 0;
            m_com.SetStopRequested(true);
        }
        return m_bus.HandleRequest(request);
    }

    CTempFolder m_folder;
    CManualClock m_clock;
    CSimBus m_bus{{1, 3}};
    std::shared_ptr<CMemoryPort> m_pPort =
        std::make_shared<CMemoryPort>([this](const Bytes& request) { return Respond(request); }, m_clock);
    bool m_bPulled = false;
    CmySerialCommunication m_com;
    std::vector<Bytes> m_requests;
    std::vector<CAcquireRound> m_rounds;
    std::map<std::size_t, std::function<void()>> m_afterRound;
    uint8_t m_byStopAt = 0;
};

} // namespace

// Every station has its row from the first round on; the absent one is asked for its live values
// only, its file keeps the blank header, and the others' headers are read one per round once they
// have answered. The engine talks to the station the user had chosen again at the end.
TEST_F(OpsAcquire, AnAbsentStationHoldsUpNoOne) {
    const CAcquireOutcome outcome = Run(Settings({1, 3, 7}, 3));
    ASSERT_EQ(outcome.counts.nRounds, 3);
    // The first requests are the first round's, station by station; the absent one's first read
    // has its three tries, and having heard nothing it is not asked the second.
    std::vector<std::pair<int, uint8_t>> firstRound;
    for (std::size_t i = 0; i < 7; ++i)
        firstRound.emplace_back(m_requests[i][0], m_requests[i][1]);
    const std::vector<std::pair<int, uint8_t>> expected = {
        {1, kFcLiveCurrent}, {1, kFcLivePressure}, {3, kFcLiveCurrent}, {3, kFcLivePressure},
        {7, kFcLiveCurrent}, {7, kFcLiveCurrent},  {7, kFcLiveCurrent}};
    EXPECT_EQ(firstRound, expected);
    EXPECT_EQ(m_requests[7][0], 1);
    EXPECT_EQ(m_requests[7][1], kFcIdent) << "station 1's header after the first round's rows";
    EXPECT_FALSE(std::any_of(m_requests.begin(), m_requests.end(), [](const Bytes& r) {
        return r[0] == 7 && r[1] != kFcLiveCurrent && r[1] != kFcLivePressure;
    }));
    EXPECT_EQ(outcome.counts.failed[7], 3);
    EXPECT_EQ(outcome.counts.nRows, 9);
    EXPECT_EQ(outcome.nRecordNo, 3);
    EXPECT_TRUE(outcome.vecMessages.empty());
    EXPECT_EQ(m_com.GetStationAddress(), 5);
}

// The faults that matter, each on a bus with stations 1 and 3.
TEST_F(OpsAcquire, FaultsLeaveEmptyFieldsAndTheRunGoesOn) {
    struct SCase {
        const char* szName;
        long long nRounds; // 0: until the stop the case raises
        std::function<void()> fnArrange;
        std::map<int, std::string> rowKinds; // a pattern of the station's row letters
        std::map<int, bool> ownHeader;       // the instrument's header, else the blank one
        std::string strMessage;              // the outcome's message begins with it; empty: none
        bool bStopped;
        int nPortLost;
        int nReopened;
    };
    const SCase cases[] = {
        {"exception replies to station 3's first current reads",
         3,
         [this] {
             m_bus.AddException(3, kFcLiveCurrent, 2, {1, 2, 3});
         },
         {{1, "VVV"}, {3, "pVV"}},
         {{1, true}, {3, true}},
         "",
         false,
         0,
         0},
        {"garbled replies from station 3: it never answers a round and keeps the blank header",
         3,
         [this] { m_bus.AddFault(3, CSimFault{ESimFault::WrongCrc}); },
         {{1, "VVV"}, {3, "---"}},
         {{1, true}, {3, false}},
         "",
         false,
         0,
         0},
        {"port lost after round 2, back after round 5: reopened every few seconds",
         12,
         [this] {
             AfterRound(2, [this] { Pull(true); });
             AfterRound(5, [this] { Pull(false); });
         },
         {{1, "VV-+VV+"}, {3, "VV-+VV+"}},
         {{1, true}, {3, true}},
         "",
         false,
         1,
         1},
        {"stop in the middle of round 3: that round writes no row",
         0,
         [this] { AfterRound(2, [this] { StopAtNext(kFcLivePressure); }); },
         {{1, "VV"}, {3, "VV"}},
         {{1, true}, {3, true}},
         "",
         true,
         0,
         0},
        {"disk full: station 3's file refuses its first row, the run ends with the message",
         5,
         [this] { std::filesystem::create_symlink("/dev/full", File(3)); },
         {{1, "V"}},
         {{1, false}},
         "写入数据文件出现异常,数据保存已停止!\n错误内容: ",
         false,
         0,
         0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        std::filesystem::remove_all(m_folder.Path());
        std::filesystem::create_directory(m_folder.Path());
        m_bus.ClearFaults(3);
        m_afterRound.clear();
        m_com.SetStopRequested(false);
        Pull(false);
        ASSERT_EQ(m_com.OpenSerialPort(), 1);
        c.fnArrange();

        const CAcquireOutcome outcome = Run(Settings({1, 3}, c.nRounds));
        for (const auto& [nStation, strPattern] : c.rowKinds)
            EXPECT_TRUE(std::regex_match(RowKinds(File(nStation)), std::regex(strPattern)))
                << nStation << ": " << RowKinds(File(nStation));
        for (const auto& [nStation, bOwn] : c.ownHeader)
            EXPECT_EQ(!HasBlankHeader(nStation), bOwn) << nStation;
        if (c.strMessage.empty()) {
            EXPECT_TRUE(outcome.vecMessages.empty());
        } else {
            ASSERT_EQ(outcome.vecMessages.size(), 1u);
            EXPECT_TRUE(outcome.vecMessages[0].starts_with(c.strMessage)) << outcome.vecMessages[0];
        }
        EXPECT_EQ(outcome.Stopped(), c.bStopped);
        EXPECT_EQ(outcome.counts.nRounds, static_cast<long long>(m_rounds.size()));
        EXPECT_EQ(outcome.counts.nPortLost, c.nPortLost);
        EXPECT_EQ(outcome.counts.nReopened, c.nReopened);
        EXPECT_EQ(m_com.GetStationAddress(), 5);
        m_rounds.clear();
        m_byStopAt = 0;
    }
}

// A header that comes after rows takes the blank one's place at the top: the file then reads as if
// the header had been there from the start, and nothing is left beside it.
TEST_F(OpsAcquire, TheHeaderReadLaterStandsAtTheTopOfTheFile) {
    m_bus.AddFault(3, CSimFault{ESimFault::Silence, 3}); // the first round, every try
    ASSERT_EQ(Run(Settings({1, 3}, 4)).counts.failed[3], 1);
    EXPECT_EQ(RowKinds(File(3)), "-VVV");
    CmyProductorPara para;
    m_com.SetStationAddress(3);
    ASSERT_TRUE(ReadStationHeader(Context(), para, [] {}).Ok());
    const std::string strFile = ReadBytes(File(3));
    const std::string strHeader = Utf8ToGbk(CAcquireFile::HeaderBlock(para));
    EXPECT_TRUE(strFile.starts_with(strHeader));
    EXPECT_EQ(std::count(strFile.begin(), strFile.end(), '\n'),
              std::count(strHeader.begin(), strHeader.end(), '\n') + 4);
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"run_01#.CSV", "run_03#.CSV"})) << "no file left beside";
}

// "读取在线从机参数": a failed read is said and keeps "ERROR" or -1, the others are read; a stop
// keeps what was read so far.
TEST_F(OpsAcquire, OnlineHeadersSayEachFailedRead) {
    m_bus.AddException(3, kFcIdent, 2, {1, 2, 3});
    CStationRecords para;
    para[3].m_fRangeLow = 99;
    const CHeadersOutcome outcome = ReadOnlineHeaders(Context(), {1, 3}, 32, para);
    EXPECT_TRUE(outcome.Ok());
    EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{"读出产品类型代码错误!"});
    EXPECT_EQ(outcome.para[3].m_strTypeCode, "ERROR");
    EXPECT_EQ(outcome.para[3].m_fRangeLow, m_bus.Param(3, READ_SLL));
    EXPECT_EQ(outcome.para[1].m_fSensorHigh, m_bus.Param(1, READ_SENH));
    EXPECT_EQ(m_com.GetStationAddress(), 5);

    m_requests.clear();
    m_byStopAt = kFcIdent;
    const CHeadersOutcome stopped = ReadOnlineHeaders(Context(), {1, 3}, 32, para);
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_TRUE(stopped.vecMessages.empty());
    EXPECT_EQ(stopped.para[3].m_fRangeLow, 99) << "what was not read keeps its value";
    EXPECT_EQ(m_requests.size(), 1u);
}

// One silent instrument among three, on the clock seam with the instruments' real reply waits: the
// others keep their rows, whether a row goes out every round or at a save period over half-second
// rounds. The silent one keeps the schedule in its file with empty rows, is asked once every ten
// seconds once absent, and is counted as failing and absent throughout.
TEST_F(OpsAcquire, ADeadInstrumentCostsTheOthersNothing) {
    m_com.SetDelayTime_ByProduc(0); // the live reads' own 100 ms reply wait
    struct SCase {
        const char* szName;
        double dRoundMs;
        double dSavePeriodMs;
    };
    const SCase cases[] = {{"a row every 1000 ms round", 1000, 0},
                           {"rows every 1000 ms over 500 ms rounds", 500, 1000}};
    constexpr double kRunMs = 600000;
    constexpr long long kRowsDue = 600;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        std::filesystem::remove_all(m_folder.Path());
        std::filesystem::create_directory(m_folder.Path());
        m_requests.clear();
        CAcquireSettings settings = Settings({1, 3, 7}, 0);
        settings.dRoundMs = c.dRoundMs;
        settings.dSavePeriodMs = c.dSavePeriodMs;
        settings.dRunMs = kRunMs;
        const CAcquireOutcome outcome = Run(settings);

        const std::string strKinds = RowKinds(File(1));
        EXPECT_GE(std::count(strKinds.begin(), strKinds.end(), 'V'), kRowsDue * 95 / 100) << strKinds.size();
        EXPECT_EQ(RowKinds(File(3)), strKinds);
        EXPECT_EQ(RowKinds(File(7)), std::string(strKinds.size(), '-'));
        const auto nAsked =
            std::count_if(m_requests.begin(), m_requests.end(), [](const Bytes& r) { return r[0] == 7; });
        EXPECT_LE(nAsked, 3 + 2 + kRunMs / kAbsentProbeMs + 1)
            << "three tries, two brief rounds, then a probe per 10 s";
        EXPECT_GE(nAsked, 3 + 2 + kRunMs / kAbsentProbeMs - 2);
        EXPECT_EQ(outcome.counts.failed[7], outcome.counts.nRounds);
        EXPECT_TRUE(outcome.counts.absent[7]);
        EXPECT_GT(outcome.counts.dAbsentMs[7], kRunMs - 10000);
        EXPECT_FALSE(outcome.counts.absent[1]);
    }
}

// An instrument that comes back: absent after three silent rounds (the first in full, the other
// two brief), not asked until its probe, which it answers; that row has its values, and it is read
// in full every round again.
TEST_F(OpsAcquire, TheFirstAnswerMakesAnAbsentStationPresentAgain) {
    m_bus.AddFault(3, CSimFault{ESimFault::Silence, 5});
    CAcquireSettings settings = Settings({1, 3}, 30);
    settings.dRoundMs = 1000;
    const CAcquireOutcome outcome = Run(settings);
    // Absent from round 3; rounds 4..12 skip it; the probe comes in round 13, 10 s after round 3.
    EXPECT_EQ(RowKinds(File(3)), "------------VVVVVVVVVVVVVVVVVV");
    std::vector<int> absentRounds;
    for (std::size_t i = 0; i < m_rounds.size(); ++i)
        if (!m_rounds[i].absent.empty())
            absentRounds.push_back(static_cast<int>(i) + 1);
    EXPECT_EQ(absentRounds, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(outcome.counts.failed[3], 12);
    EXPECT_FALSE(outcome.counts.absent[3]);
    EXPECT_DOUBLE_EQ(outcome.counts.dAbsentMs[3], 10000);
    // Full reads after the comeback: the last round asks station 3 both values once each.
    const auto nLastRound =
        std::count_if(m_requests.end() - 4, m_requests.end(), [](const Bytes& r) { return r[0] == 3; });
    EXPECT_EQ(nLastRound, 2);
}

// The rule alone: absent stations due together are probed one per round, each every probe period.
TEST(StationPresence, AbsentStationsAreProbedOnePerRound) {
    CStationPresence presence(10000);
    const CClock::TimePoint t0{};
    const auto at = [t0](double dSeconds) {
        return t0 + std::chrono::duration_cast<CClock::Duration>(std::chrono::duration<double>(dSeconds));
    };
    std::vector<std::string> reads;
    const auto round = [&](double dSeconds) {
        presence.BeginRound(at(dSeconds));
        std::string strRound;
        for (int n : {2, 5}) {
            const EStationRead eRead = presence.ReadOf(n);
            strRound += eRead == EStationRead::Full ? 'F' : eRead == EStationRead::Brief ? 'B' : '.';
            if (eRead != EStationRead::Skip)
                presence.Record(n, false);
        }
        reads.push_back(strRound);
    };
    for (double dSeconds : {0.0, 1.0, 2.0, 3.0, 12.0, 13.0, 14.0})
        round(dSeconds);
    EXPECT_EQ(reads, (std::vector<std::string>{"FF", "BB", "BB", "..", "B.", ".B", ".."}));
    EXPECT_TRUE(presence.IsAbsent(2));
    presence.BeginRound(at(22.5));
    ASSERT_EQ(presence.ReadOf(2), EStationRead::Brief);
    presence.Record(2, true);
    EXPECT_FALSE(presence.IsAbsent(2));
    EXPECT_EQ(presence.ReadOf(2), EStationRead::Full);
    EXPECT_DOUBLE_EQ(presence.AbsentMs(2, at(30)), 20500);
    EXPECT_DOUBLE_EQ(presence.AbsentMs(5, at(30)), 28000);
}

// Record numbers never repeat or go back within a file: three runs into one folder with another
// set of stations in the middle, and runs that switch to another folder and back.
TEST_F(OpsAcquire, RecordNumbersRunOnWithinEachFile) {
    const auto numbers = [](const std::string& strPath) {
        const std::string strText = GbkToUtf8(ReadBytes(strPath));
        std::vector<int> found;
        for (std::size_t nPos = strText.find("温度\r\n") + 8; nPos < strText.size();
             nPos = strText.find('\n', nPos) + 1)
            found.push_back(std::stoi(strText.substr(nPos, 8)));
        return found;
    };
    for (const std::vector<int>& stations : {std::vector<int>{1, 3}, {1, 3, 5}, {1, 3}})
        Run(Settings(stations, 2));
    EXPECT_EQ(numbers(File(1)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(numbers(File(5)), (std::vector<int>{2, 3})) << "a file created beside others starts at their number";

    CTempFolder other;
    CAcquireSettings elsewhere = Settings({1, 3}, 2);
    elsewhere.strFolder = other.Path();
    Run(elsewhere);
    EXPECT_EQ(numbers(CAcquireFile::DataFileName(other.Path(), kFileName, 1)), (std::vector<int>{0, 1}));
    const CAcquireOutcome back = Run(Settings({1, 3}, 2));
    EXPECT_EQ(numbers(File(1)), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(back.nRecordNo, 8) << "the number kept for older readers of the parameter file";
}
