// The station search on the simulated bus: which stations are asked how often, what is found, and
// how the search ends (every station asked, a stop, a lost or closed port).

#include "ops/stationsearch.h"
#include "tests/core/opstestbench.h"

#include <functional>

namespace {

const std::string kQuickNothing = "快速搜索没有检测到仪表!\n\n响应延时较长的仪表(最长600毫秒)需要更长的超时时间，"
                                  "请加大超时时间或取消\"快速搜索\"后使用普通搜索。";
// The count in this text is fixed at 1, so it fits only a row in which exactly one station garbles
// its reply.
const std::string kQuickGarbled = "快速搜索对每个工位号只询问一次：有 1 个工位号的应答有误(校验错、长度不对或"
                                  "来自别的工位号)，这些仪表可能没有找到。请取消\"快速搜索\"后使用普通搜索。";
const std::string kLineLost = "搜索仪表异常!\n 错误原因:发送失败";

// The rows name their fields, and designated initializers must follow the declaration order, so
// moving a field here breaks the table. A field left out keeps its default: no stations, no
// faults, nothing expected.
struct CSearchCase {
    const char* pszName{};
    std::vector<int> stations{};
    // The first number is the largest station to ask. The second is 0 for the normal search, which
    // gives a silent station two tries, and non-zero for the quick one, which asks each station
    // once.
    CStationSearchSettings settings{};
    std::function<void(CSimBus&)> fnFaults{}; // may be empty
    // The request that meets the pull is not among those heard: with 2, station 1 answers the
    // first request, the second is lost, and addressed is {1}.
    int nPullAtRequest = 0;                   // the cable is pulled as this request arrives; 0 never
    bool bPortClosed = false;                 // closed before the search
    std::vector<int> addressed{};             // the station of every request the bus heard
    std::vector<int> found{};
    std::vector<std::string> messages{};
    bool bLineLost = false; // the search ended on the lost line
};

void PrintTo(const CSearchCase& row, std::ostream* pOut) {
    *pOut << row.pszName;
}

class OpsSearch : public COpsTest, public ::testing::WithParamInterface<CSearchCase> {};

TEST_P(OpsSearch, AsksEachStationAndTellsWhatAnswered) {
    const CSearchCase& row = GetParam();
    for (int nStation : row.stations)
        m_bus.AddInstrument(nStation, ESimModel::Transmitter);
    if (row.fnFaults)
        row.fnFaults(m_bus);
    PullAtRequest(row.nPullAtRequest);
    if (row.bPortClosed)
        m_com.CloseSerialPort();
    // No row searches as far as station 9, so a search that moved the target to the station it
    // probes would show up in the checks below.
    m_com.SetStationAddress(9);

    std::vector<std::pair<int, int>> told;
    std::vector<int> targets; // the engine's target station whenever a station was told
    // The callback runs during the search, so it sees the target as it stands between probes, not
    // just after the end.
    const CStationSearchOutcome outcome = SearchStations(Context(), row.settings, [&](int nStation, int nFoundCount) {
        told.emplace_back(nStation, nFoundCount);
        targets.push_back(m_com.GetStationAddress());
    });

    EXPECT_EQ(Addressed(), row.addressed);
    EXPECT_EQ(outcome.found, row.found);
    // Must stop the test on a mismatch, because the loop below uses the index of told on row.found
    // as well.
    ASSERT_EQ(told.size(), row.found.size());
    // The count includes the station being told: found {2, 4} has to arrive as (2, 1) and then (4,
    // 2).
    for (std::size_t i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i], std::pair(row.found[i], static_cast<int>(i) + 1)) << "told as it answered";
    EXPECT_EQ(outcome.vecMessages, row.messages);
    // Finding nothing is still COMM_OK; only the lost line makes the result an error.
    if (row.bLineLost)
        EXPECT_EQ(outcome.result, COMM_PORT_CLOSED);
    else
        EXPECT_EQ(outcome.result, COMM_OK);
    // The parentheses matter: they build one 9 for each told station, where braces would mean a
    // list of two numbers.
    EXPECT_EQ(targets, std::vector<int>(told.size(), 9)) << "each probe names its station; the target stays";
    EXPECT_EQ(m_com.GetStationAddress(), 9);
}

// A station is left as soon as it answers properly. With 2 and 4 present and 5 the largest, that
// gives 1, 1, 2, 3, 3, 4, 5, 5. A fault without nTimes outlasts both tries, while nTimes = 1
// spoils only the first, so the second finds the station.
const CSearchCase kSearchCases[] = {
    {.pszName = "two tries for a silent station, one for one that answers",
     .stations = {2, 4},
     .settings = {5, 0},
     .addressed = {1, 1, 2, 3, 3, 4, 5, 5},
     .found = {2, 4}},
    {.pszName = "nothing answers",
     .settings = {3, 0},
     .addressed = {1, 1, 2, 2, 3, 3},
     .messages = {"没有检测到仪表!"}},
    {.pszName = "station 1 is asked even when the largest is 0",
     .settings = {0, 0},
     .addressed = {1, 1},
     .messages = {"没有检测到仪表!"}},
    {.pszName = "a garbled first reply is retried",
     .stations = {2},
     .settings = {3, 0},
     .fnFaults = [](CSimBus& bus) { bus.AddFault(2, {.eKind = ESimFault::WrongCrc, .nTimes = 1}); },
     .addressed = {1, 1, 2, 2, 3, 3},
     .found = {2}},
    {.pszName = "a station that only garbles is not found",
     .stations = {2},
     .settings = {2, 0},
     .fnFaults = [](CSimBus& bus) { bus.AddFault(2, {.eKind = ESimFault::WrongCrc}); },
     .addressed = {1, 1, 2, 2},
     .messages = {"没有检测到仪表!"}},
    {.pszName = "an exception reply is no answer",
     .stations = {1, 2},
     .settings = {2, 0},
     .fnFaults = [](CSimBus& bus) { bus.AddException(1, 0x48, 2); },
     .addressed = {1, 1, 2},
     .found = {2}},
    {.pszName = "quick: one short probe a station",
     .stations = {2, 4},
     .settings = {5, 50},
     .addressed = {1, 2, 3, 4, 5},
     .found = {2, 4}},
    {.pszName = "quick: a garbled reply suggests the normal search",
     .stations = {2, 4},
     .settings = {5, 50},
     .fnFaults = [](CSimBus& bus) { bus.AddFault(2, {.eKind = ESimFault::WrongCrc}); },
     .addressed = {1, 2, 3, 4, 5},
     .found = {4},
     .messages = {kQuickGarbled}},
    {.pszName = "quick: nothing answers", .settings = {3, 50}, .addressed = {1, 2, 3}, .messages = {kQuickNothing}},
    {.pszName = "a cable pulled mid-search ends it at once",
     .stations = {1, 3},
     .settings = {5, 0},
     .nPullAtRequest = 2,
     .addressed = {1},
     .found = {1},
     .messages = {kLineLost},
     .bLineLost = true},
    {.pszName = "a closed port ends it before the first station",
     .stations = {1},
     .settings = {5, 0},
     .bPortClosed = true,
     .messages = {kLineLost},
     .bLineLost = true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpsSearch, ::testing::ValuesIn(kSearchCases));

using OpsSearchStop = COpsTest;

// The stop comes as station 2 answers: no later station is asked, and what was found stays.
TEST_F(OpsSearchStop, AsksNoFurtherStation) {
    m_bus.AddInstrument(2, ESimModel::Transmitter);
    // Station 5 would answer if it were asked, so its absence from the found list shows that the
    // stop worked.
    m_bus.AddInstrument(5, ESimModel::Transmitter);
    m_com.SetStationAddress(9);
    // The stop is raised from inside the callback, while the search is still running with stations
    // 3 to 8 ahead of it.
    const CStationSearchOutcome outcome =
        SearchStations(Context(), {8, 0}, [this](int, int) { m_com.SetStopRequested(true); });
    // Station 1 is silent and uses both tries; station 2 answers its first, and the stop takes
    // hold before station 3.
    EXPECT_EQ(Addressed(), (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(outcome.found, std::vector<int>{2});
    EXPECT_TRUE(outcome.Stopped()) << outcome.result;
    EXPECT_TRUE(outcome.vecMessages.empty()) << "a stop says nothing";
    EXPECT_EQ(m_com.GetStationAddress(), 9);
}

} // namespace
