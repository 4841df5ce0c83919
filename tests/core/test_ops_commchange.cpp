// The change of an instrument's station or line settings on the simulated bus: what the instrument
// hears, in order, what it took when a step fails, and the port reopened with the new settings.

#include "comm/mylogservice.h"
#include "ops/commchange.h"
#include "tests/core/opstestbench.h"

#include <functional>
#include <optional>

namespace {

constexpr int kStation = 3;
// 9600 baud, odd parity, two stop bits.
const CLineChange kLine{1, 9600, 1, 1};
const CStationChange kStationSeven{7, "7"};

// Builds an entry in the form Heard() returns: station, function code, parameter id. The station
// is the old one, 3, in the station change too, because that write goes out before the instrument
// has moved.
CHeard Write(uint8_t byId) {
    return {kStation, 0x6E, byId};
}
// The reset is expected at station 3 even after a new station number was written: the instrument
// goes on listening at its old address until the reset puts the stored settings into force.
const CHeard kReset{kStation, 0x66, 0};

// The bus holds this one instrument and the engine starts out addressed to it, so the station test
// can compare the whole station list with {7} afterwards.
class OpsCommChange : public COpsTest {
protected:
    void SetUp() override {
        COpsTest::SetUp();
        m_bus.AddInstrument(kStation, ESimModel::Transmitter);
        m_com.SetStationAddress(kStation);
    }
    // The pane 0 and pane 3 texts the change showed, in order.
    std::vector<std::pair<int, std::string>> Statuses() const { return m_progress.statuses; }
};

// The baud rate goes two ways: the instrument is sent the code 1, while the port is opened with
// 9600. The stop bits are an index in the change and in the outcome, so index 1 becomes 2 both in
// the instrument's parameter and at the port.
TEST_F(OpsCommChange, LineSettingsAreWrittenResetAndThePortReopensWithThem) {
    const CCommChangeOutcome outcome = ChangeLineSettings(Context(), kLine);

    EXPECT_EQ(Heard(), (std::vector<CHeard>{Write(READ_BT), Write(READ_ODDP), Write(READ_STOPBIT), kReset}));
    EXPECT_EQ(m_bus.Param(kStation, READ_BT), 1.0f);
    EXPECT_EQ(m_bus.Param(kStation, READ_ODDP), 1.0f);
    EXPECT_EQ(m_bus.Param(kStation, READ_STOPBIT), 2.0f);
    // Param() above shows what was stored; this is the line the instrument is using, which follows
    // the stored values only once the reset was taken.
    EXPECT_EQ(m_bus.ActiveLine(kStation), (CSimLineSettings{kStation, 1, 1, 2}));
    EXPECT_TRUE(outcome.Ok()) << outcome.result;
    EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{"通讯参数修改成功,请继续使用!"});
    EXPECT_EQ(outcome.nBaudCode, 1);
    EXPECT_EQ(outcome.nParity, 1);
    EXPECT_EQ(outcome.nStopIndex, 1);
    // An empty optional means the change did not touch that setting, so a caller must not read it
    // as station 0.
    EXPECT_EQ(outcome.nStation, std::nullopt);
    // The stop-bit write shows no text of its own, so three writes give two texts before the
    // reset. The port's description in pane 3 comes last, after the success text.
    EXPECT_EQ(Statuses(), (std::vector<std::pair<int, std::string>>{{0, "修改波特率"},
                                                                    {0, "修改校验模式"},
                                                                    {0, "复位产品"},
                                                                    {0, "关闭串口"},
                                                                    {0, "重新打开串口"},
                                                                    {0, "通讯参数修改成功"},
                                                                    {3, "COM3:9600,奇,"}}));
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].nBaudRate, 9600);
    EXPECT_EQ(m_opened[0].nParity, 1);
    EXPECT_EQ(m_opened[0].nStopBits, 2);
    float fStation = 0;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_DE, &fStation), COMM_OK) << "the instrument answers at the new settings";
}

TEST_F(OpsCommChange, StationIsWrittenResetAndTheEngineTalksToTheNewOne) {
    std::vector<std::string> traces;
    // The sink keeps a reference to the local vector, so it has to be taken away again before the
    // test returns; a later trace would otherwise write into a destroyed object.
    SetDebugInfoSink([&traces](ETraceKind, std::string_view strText) { traces.emplace_back(strText); });
    const CCommChangeOutcome outcome = ChangeStation(Context(), kStationSeven);
    SetDebugInfoSink(nullptr);

    EXPECT_EQ(Heard(), (std::vector<CHeard>{Write(READ_DE), kReset}));
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.front(), "7=新工位号");
    EXPECT_EQ(m_bus.Stations(), std::vector<int>{7});
    EXPECT_TRUE(outcome.Ok()) << outcome.result;
    EXPECT_EQ(outcome.vecMessages, std::vector<std::string>{"从机地址修改成功,请继续使用!"});
    EXPECT_EQ(outcome.nStation, 7);
    // The outcome keeps both ends of the move: the station the commands were sent to, 3, and the
    // one the instrument took, 7.
    EXPECT_EQ(outcome.nAddressed, kStation);
    EXPECT_EQ(outcome.nBaudCode, std::nullopt);
    EXPECT_EQ(m_com.GetStationAddress(), 7);
    EXPECT_EQ(m_opened.size(), 1u) << "reopened";
    float fStation = 0;
    EXPECT_EQ(m_com.Modbus_Read_Para_CS(READ_DE, &fStation), COMM_OK);
    EXPECT_EQ(fStation, 7.0f);
}

// A step that fails ends the change with its message (an exception reply is asked three times); what was taken before
// stays in the outcome, nothing is reset after a failed write and the port is not reopened unless the reset succeeded.
struct CFailureCase {
    const char* pszName{};
    bool bStation{}; // the station change, else the line settings
    // The bus and the engine are passed in because the table stands at namespace scope, where no
    // fixture exists to capture.
    std::function<void(CSimBus&, CmySerialCommunication&)> fnArrange{};
    // Retries are listed one by one; left out of a row, it demands that the instrument heard
    // nothing at all.
    std::vector<CHeard> heard{};
    std::vector<std::string> messages{};
    // Set only when the instrument confirmed the baud rate, also if a later step failed; it is
    // then what the instrument has stored though the port still runs at the old rate.
    std::optional<int> nBaudCode{};
    std::optional<int> nStation{};
    bool bStopped = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CFailureCase; without it a failing case would be printed as raw bytes.
void PrintTo(const CFailureCase& row, std::ostream* pOut) {
    *pOut << row.pszName;
}

class OpsCommChangeFailure : public OpsCommChange, public ::testing::WithParamInterface<CFailureCase> {};

TEST_P(OpsCommChangeFailure, EndsAtTheFailedStep) {
    const CFailureCase& row = GetParam();
    row.fnArrange(m_bus, m_com);
    const CCommChangeOutcome outcome =
        row.bStation ? ChangeStation(Context(), kStationSeven) : ChangeLineSettings(Context(), kLine);
    EXPECT_EQ(Heard(), row.heard);
    EXPECT_EQ(outcome.vecMessages, row.messages);
    EXPECT_EQ(outcome.nBaudCode, row.nBaudCode);
    EXPECT_EQ(outcome.nStation, row.nStation);
    EXPECT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Stopped(), row.bStopped) << outcome.result;
    EXPECT_TRUE(m_opened.empty()) << "not reopened";
}

// Designated initializers must follow the order of the fields in CFailureCase, and what a row
// leaves out takes the default there. The two reset rows still expect the new baud code or
// station, since those writes were taken before the reset was refused.
const CFailureCase kFailureCases[] = {
    {.pszName = "silent station, line settings",
     .fnArrange = [](CSimBus& bus, CmySerialCommunication&) { bus.AddFault(kStation, {}); },
     .heard = {Write(READ_BT), Write(READ_BT), Write(READ_BT)},
     .messages = {"波特率参数写入错误!\n 错误原因:超时没有收到响应"}},
    {.pszName = "silent station, station",
     .bStation = true,
     .fnArrange = [](CSimBus& bus, CmySerialCommunication&) { bus.AddFault(kStation, {}); },
     .heard = {Write(READ_DE), Write(READ_DE), Write(READ_DE)},
     .messages = {"仪表工位号参数写入错误!\n 错误原因:超时没有收到响应"}},
    {.pszName = "parity refused after the baud rate was taken",
     .fnArrange =
         [](CSimBus& bus, CmySerialCommunication&) {
             // The numbers count the instrument's 0x6E requests: the first is the baud rate, which
             // passes, and 2, 3 and 4 are the three tries of the parity. The stop bits and the
             // reset are then never sent.
             bus.AddException(kStation, 0x6E, 3, {2, 3, 4});
         },
     .heard = {Write(READ_BT), Write(READ_ODDP), Write(READ_ODDP), Write(READ_ODDP)},
     .messages = {"奇偶校验参数写入错误!\n 错误原因:产品端 数据长度错误"},
     .nBaudCode = 1},
    {.pszName = "garbled stop-bit reply",
     .fnArrange =
         [](CSimBus& bus, CmySerialCommunication&) {
             // The fault already meets the first write, the baud rate. A wrong echo is not tried
             // again, unlike silence or an exception reply, so one request is heard, and the baud
             // code stays unset because nothing confirmed it.
             bus.AddFault(kStation, {.eKind = ESimFault::WrongEcho, .nTimes = -1});
         },
     .heard = {Write(READ_BT)},
     .messages = {"波特率参数写入错误!\n 错误原因:未知错误"}},
    {.pszName = "reset refused, line settings",
     .fnArrange = [](CSimBus& bus, CmySerialCommunication&) { bus.AddException(kStation, 0x66, 1); },
     .heard = {Write(READ_BT), Write(READ_ODDP), Write(READ_STOPBIT), kReset, kReset, kReset},
     .messages = {"通讯参数写入失败!\n 错误原因:产品端 功能码错误"},
     .nBaudCode = 1},
    {.pszName = "reset refused, station",
     .bStation = true,
     .fnArrange = [](CSimBus& bus, CmySerialCommunication&) { bus.AddException(kStation, 0x66, 1); },
     .heard = {Write(READ_DE), kReset, kReset, kReset},
     .messages = {"从机地址写入失败!\n 错误原因:产品端 功能码错误"},
     .nStation = 7},
    {.pszName = "stop before the first write",
     .fnArrange = [](CSimBus&, CmySerialCommunication& com) { com.SetStopRequested(true); },
     .bStopped = true},
    {.pszName = "port closed",
     .fnArrange = [](CSimBus&, CmySerialCommunication& com) { com.CloseSerialPort(); },
     .messages = {"波特率参数写入错误!\n 错误原因:发送失败"}},
};

// No name generator is given, so the cases run under their index, 0 to 7 in table order; the row's
// own name appears through PrintTo.
INSTANTIATE_TEST_SUITE_P(Cases, OpsCommChangeFailure, ::testing::ValuesIn(kFailureCases));

// The stations the tool knows follow an instrument to its new station.
TEST(StationList, FollowsAStationChange) {
    struct CCase {
        const char* pszName;
        // The first list is the stations found by a search, the second those online. They follow
        // different rules: the new number enters the found list only in place of the old one, but
        // the online list in any case unless it is 0.
        CStationList before;
        int nFrom, nTo;
        CStationList after;
    };
    // In the first row 3 becomes 7 where it stood in {5, 3, 9}, while the online list {3, 5, 9}
    // comes out in ascending order as {5, 7, 9}. From station 0 nothing is removed, as a broadcast
    // does not tell which instrument moved.
    const CCase cases[] = {
        {"the new station takes the old one's place", {{5, 3, 9}, {3, 5, 9}}, 3, 7, {{5, 7, 9}, {5, 7, 9}}},
        {"onto a station found already: listed once", {{3, 5}, {3, 5}}, 3, 5, {{5}, {5}}},
        {"a station set online by hand, not found", {{}, {3}}, 3, 7, {{}, {7}}},
        {"an instrument no search found", {{5}, {3, 5}}, 3, 7, {{5}, {5, 7}}},
        {"sent to the broadcast address: nothing taken away", {{3, 5}, {3, 5}}, 0, 7, {{3, 5}, {3, 5, 7}}},
        {"to station 0: reached by broadcast only", {{3, 5}, {3, 5}}, 3, 0, {{5}, {5}}},
        {"its own station again", {{3}, {3}}, 3, 3, {{3}, {3}}},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const CStationList after = FollowStationChange(c.before, c.nFrom, c.nTo);
        EXPECT_EQ(after.found, c.after.found);
        EXPECT_EQ(after.online, c.after.online);
    }
}

} // namespace
