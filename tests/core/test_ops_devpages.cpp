// The device configuration operations against the simulated instrument on an in-memory line and a
// manual clock: the identification read, factory recovery, the response delay and output debugging,
// each with the faults that matter (absent station, exception reply, stop) and what the instrument
// received, what the outcome says and how far the progress went.

#include "ops/factoryrecovery.h"
#include "ops/outputdebug.h"
#include "ops/productdelay.h"
#include "ops/productinfo.h"
#include "platform/gbk.h"
#include "sim/simbus.h"
#include "tests/core/commtestkit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace {

constexpr uint8_t kFcIdent = 0x47;
constexpr uint8_t kFcReadPara = 0x48;
constexpr uint8_t kFcRecover = 0x68;
constexpr uint8_t kFcOutputSwitch = 0x69;
constexpr uint8_t kFcFixedOutput = 0x6A;
constexpr uint8_t kFcWritePara = 0x6E;

// What the operation reported while it ran, one entry per call.
class CProgressLog : public COpProgress {
public:
    // The tables below compare these texts literally, so a change of wording here, such as "range
    // 0..4", has to be made in every expected list.
    void SetRange(int nLow, int nHigh) override { Add("range " + std::to_string(nLow) + ".." + std::to_string(nHigh)); }
    void SetPos(int nPos) override { Add("pos " + std::to_string(nPos)); }
    void SetStatus(int nPane, std::string_view strText) override {
        Add("status " + std::to_string(nPane) + " " + std::string(strText));
    }
    void ShowStation(int nStation) override { Add("station " + std::to_string(nStation)); }

    std::vector<std::string> entries;
    // Called from inside the running operation, which lets a test act at an exact point of it, for
    // instance raise a stop at "pos 2". Left empty, it does nothing.
    std::function<void(const std::string&)> fnOnEntry;

private:
    // The entry is stored before the callback runs, so the one that triggers a stop is still in
    // the log ahead of whatever the operation reports afterwards.
    void Add(std::string strEntry) {
        entries.push_back(strEntry);
        if (fnOnEntry)
            fnOnEntry(strEntry);
    }
};

enum class EFault {
    None,
    Absent,    // the station addressed does not exist
    Exception, // every request of the command's function code gets an exception reply
    Stop,      // a stop is requested as the request is sent, which the instrument never hears
};

// The text serves in failure messages and, with its spaces replaced, as the suffix of the test
// names, so it must differ for each fault. The last return is reached only by a value outside the
// enumerators.
const char* Name(EFault eFault) {
    switch (eFault) {
    case EFault::None:
        return "success";
    case EFault::Absent:
        return "absent station";
    case EFault::Exception:
        return "exception reply";
    case EFault::Stop:
        return "stop";
    }
    return "";
}

class OpsDevPages : public CCommFixture {
protected:
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(1);
        // Puts the simulated bus behind the fixture's line. It is set after the base SetUp so that
        // nothing done there can replace it.
        m_responder = [this](const Bytes& request) {
            // The request being handled is already in m_requests, so the count is 1 for the first
            // one. Each request, a retry included, raises the count, so the stop is raised at one
            // request only.
            if (static_cast<int>(m_requests.size()) == m_nStopAtRequest) {
                m_com.SetStopRequested(true);
                // The bus is not called and no bytes come back: the operation has to end through
                // the stop, and the instrument's state shows that the command never reached it.
                return std::vector<CMemoryChunk>{};
            }
            return m_bus.HandleRequest(request);
        };
    }

    COpContext Ctx() { return ContextOf(m_com, m_progress); }

    // Arranges eFault for the command with byFc; a stop comes at request nStopAt (1 = the first).
    void Arrange(EFault eFault, uint8_t byFc, uint8_t byException, int nStopAt = 1) {
        switch (eFault) {
        case EFault::None:
            break;
        case EFault::Absent:
            // The bus holds station 1 alone, so requests to station 5 stay unanswered and each
            // command runs through its three tries into COMM_TIMEOUT.
            m_com.SetStationAddress(5);
            break;
        case EFault::Exception:
            m_bus.AddException(1, byFc, byException);
            break;
        case EFault::Stop:
            m_nStopAtRequest = nStopAt;
            break;
        }
    }

    // Function code and first data byte of every request sent.
    std::vector<std::pair<int, int>> Sent() const {
        std::vector<std::pair<int, int>> sent;
        // A frame without data is four bytes long: station, function code and two checksum bytes.
        // Its third byte is then part of the checksum, so -1 is recorded in place of a data byte.
        for (const Bytes& request : m_requests)
            sent.emplace_back(request.at(1), request.size() > 4 ? request.at(2) : -1);
        return sent;
    }
    // Retries are kept, so a block that is asked for three times in vain appears three times.
    std::vector<int> IdentBlocksSent() const {
        std::vector<int> blocks;
        for (const auto& [nFc, nFirst] : Sent())
            if (nFc == kFcIdent)
                blocks.push_back(nFirst);
        return blocks;
    }
    size_t SentCount() const { return m_requests.size(); }

    // Modify() hands the instrument to a callback, so the result is carried out through a captured
    // variable. The type must be named at the call, as it cannot be deduced from a lambda. It
    // looks at station 1 under every fault, also when the engine was addressed to station 5.
    template <class T> T Inspect(const std::function<T(CSimInstrument&)>& fn) {
        T value{};
        m_bus.Modify(1, [&](CSimInstrument& instrument) { value = fn(instrument); });
        return value;
    }

    CSimBus m_bus{{1}};
    CProgressLog m_progress;
    // No request count equals -1, so without a stop arranged every request goes to the bus.
    int m_nStopAtRequest = -1;
};

// One test per fault: each gets a fresh line, instrument and clock.
class OpsFault : public OpsDevPages, public ::testing::WithParamInterface<EFault> {
protected:
    // The row of a table for the fault under test.
    template <class TRow, std::size_t N> const TRow& Row(const TRow (&rows)[N]) {
        // The reference points into the caller's table, which must outlive it. A missing row is
        // recorded as a failure that does not end the test, and the first row is returned only so
        // that there is something valid to refer to.
        for (const TRow& row : rows)
            if (row.eFault == GetParam())
                return row;
        ADD_FAILURE() << "no row for " << Name(GetParam());
        return rows[0];
    }
};

// Every TEST_P of OpsFault runs once for each of these four values, so each of its tables needs a
// row for all four.
INSTANTIATE_TEST_SUITE_P(Faults, OpsFault,
                         ::testing::Values(EFault::None, EFault::Absent, EFault::Exception, EFault::Stop),
                         [](const ::testing::TestParamInfo<EFault>& info) {
                             std::string strName = Name(info.param);
                             // GoogleTest does not accept spaces in a test name: "exception reply"
                             // becomes "exception_reply".
                             std::replace(strName.begin(), strName.end(), ' ', '_');
                             return strName;
                         });

using Texts = std::vector<std::string>;
using Entries = std::vector<std::string>;

// ---- identification ----

TEST_F(OpsDevPages, IdentTextEndsAtTheFirstZeroAndDropsACutCharacter) {
    // In GBK this is 1 + 2 + 2 = 5 bytes. Cut to 4, the last byte is half a character, which has
    // to be dropped before the conversion, leaving "A测".
    const std::string strCut = Utf8ToGbk("A" + std::string("测") + "测"); // A + two 2-byte characters
    const struct {
        const char* pszName;
        // The first row gives its length, 5, because a string built from the literal alone would
        // end at the zero byte and the case would test nothing.
        std::string strBytes;
        std::size_t nLen;
        std::string strText;
    } cases[] = {
        {"zero byte inside", std::string("AB\0CD", 5), 5, "AB"},
        {"full length", Utf8ToGbk("阔维尔"), 6, "阔维尔"},
        {"last character cut off", strCut, 4, "A测"},
        {"empty", std::string(4, '\0'), 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdentText(reinterpret_cast<const uint8_t*>(c.strBytes.data()), c.nLen), c.strText) << c.pszName;
}

TEST_P(OpsFault, ReadProductInfo) {
    const struct {
        EFault eFault;
        // Used by the stop row only; Arrange ignores it for the other faults.
        int nStopAt;
        // The product number, block 3, is read first, then the vendor (0), the type code (1) and
        // the versions (2). A block that fails after its three tries ends the read, so no later
        // block appears.
        std::vector<int> blocks; // the blocks asked for, in order
        CCommResult result;
        Texts messages;
        int nTexts; // blocks read: product number, vendor, type code, versions
        // The position goes back to 0 however the read ends, while the station is shown only after
        // a complete one.
        Entries progress;
    } cases[] = {
        {EFault::None,
         0,
         {3, 0, 1, 2},
         COMM_OK,
         {},
         4,
         {"range 0..4", "pos 1", "pos 2", "pos 3", "pos 4", "pos 0", "station 1"}},
        {EFault::Absent, 0, {3, 3, 3}, COMM_TIMEOUT, {"读出产品编号错误!"}, 0, {"range 0..4", "pos 0"}},
        {EFault::Exception, 0, {3, 3, 3}, COMM_DEV_FUNCTION_ERROR, {"读出产品编号错误!"}, 0, {"range 0..4", "pos 0"}},
        // The stop comes while the vendor block is asked for.
        {EFault::Stop, 2, {3, 0}, COMM_STOPPED, {}, 1, {"range 0..4", "pos 1", "pos 0"}},
    };
    const auto& c = Row(cases);
    Arrange(c.eFault, kFcIdent, 1, c.nStopAt);

    const CProductInfoOutcome outcome = ReadProductInfo(Ctx());

    EXPECT_EQ(IdentBlocksSent(), c.blocks);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.vecMessages, c.messages);
    EXPECT_EQ(m_progress.entries, c.progress);
    // Listed in the order the blocks are read, so that one count describes the outcome: with
    // nTexts 1 the product number is set and the three after it must be empty.
    const std::optional<std::string> texts[] = {outcome.strProductNo, outcome.strVendor, outcome.strTypeCode,
                                                outcome.strHwVersion};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(texts[i].has_value(), i < c.nTexts) << i;
    // Both versions come from the same block, so the software version is there exactly when all
    // four blocks were read.
    EXPECT_EQ(outcome.strSwVersion.has_value(), c.nTexts == 4);
}

TEST_F(OpsDevPages, ProductInfoTextsAreThoseTheInstrumentHolds) {
    // Index 1 is the type code's block. The text mixes ASCII and Chinese characters, so it also
    // passes through the conversion from the instrument's encoding.
    m_bus.Modify(1, [](CSimInstrument& instrument) { instrument.SetIdentText(1, "6001-测试"); });
    const CProductInfoOutcome outcome = ReadProductInfo(Ctx());
    EXPECT_EQ(outcome.strProductNo, "QV202612151");
    EXPECT_EQ(outcome.strVendor, "阔维尔测控仪表有限公司");
    EXPECT_EQ(outcome.strTypeCode, "6001-测试");
    EXPECT_EQ(outcome.strHwVersion, "HW V2.10");
    EXPECT_EQ(outcome.strSwVersion, "SW V5.03");
}

// A failure after two blocks keeps the two read and says which block failed.
TEST_F(OpsDevPages, FailedTypeCodeKeepsTheBlocksBefore) {
    // The numbers count the ident requests: 1 and 2 are the product number and the vendor, and 3,
    // 4 and 5 are the three tries of the type code.
    m_bus.AddException(1, kFcIdent, 2, {3, 4, 5});
    const CProductInfoOutcome outcome = ReadProductInfo(Ctx());
    EXPECT_EQ(IdentBlocksSent(), (std::vector<int>{3, 0, 1, 1, 1}));
    EXPECT_EQ(outcome.vecMessages, Texts{"读出产品类型代码错误!"});
    EXPECT_TRUE(outcome.strProductNo && outcome.strVendor);
    EXPECT_FALSE(outcome.strTypeCode || outcome.strHwVersion || outcome.strSwVersion);
}

// A stop seen between two blocks ends the read before the next one is asked for.
TEST_F(OpsDevPages, StopBetweenBlocksEndsTheRead) {
    // "pos 2" is reported once the vendor block is in, so the stop is raised with no request under
    // way. The type code is then never asked for, and the position is still set back to 0.
    m_progress.fnOnEntry = [this](const std::string& strEntry) {
        if (strEntry == "pos 2")
            m_com.SetStopRequested(true);
    };
    const CProductInfoOutcome outcome = ReadProductInfo(Ctx());
    EXPECT_EQ(IdentBlocksSent(), (std::vector<int>{3, 0}));
    EXPECT_EQ(outcome.result, COMM_STOPPED);
    EXPECT_TRUE(outcome.vecMessages.empty());
    EXPECT_EQ(m_progress.entries, (Entries{"range 0..4", "pos 1", "pos 2", "pos 0"}));
}

// Reads one block without touching the progress display. The versions block yields two texts, the
// vendor block one. A failure shows in the result alone: no message is composed, unlike in
// ReadProductInfo.
TEST_F(OpsDevPages, IdentBlockOfTheCommandLine) {
    const CIdentBlockOutcome vendor = ReadIdentBlock(Ctx(), kIdentVendor);
    EXPECT_EQ(vendor.vecTexts, Texts{"阔维尔测控仪表有限公司"});
    const CIdentBlockOutcome versions = ReadIdentBlock(Ctx(), kIdentVersions);
    EXPECT_EQ(versions.vecTexts, (Texts{"HW V2.10", "SW V5.03"}));
    EXPECT_TRUE(m_progress.entries.empty());

    m_com.SetStationAddress(5);
    const CIdentBlockOutcome absent = ReadIdentBlock(Ctx(), kIdentProductNo);
    EXPECT_EQ(absent.result, COMM_TIMEOUT);
    EXPECT_TRUE(absent.vecTexts.empty() && absent.vecMessages.empty());
}

// ---- factory recovery ----

TEST_P(OpsFault, RecoverFactoryData) {
    // The success text appears twice, in status pane 0 here and as the outcome's message. A stop
    // gives neither, yet the position still runs through 2 back to 0.
    const Entries kSaid = {"range 0..2", "pos 1", "status 0 恢复数据成功!", "pos 2", "pos 0"};
    const Entries kFailed = {"range 0..2", "pos 1", "status 0 恢复数据失败!", "pos 2", "pos 0"};
    const struct {
        EFault eFault;
        size_t nSent;
        CCommResult result;
        Texts messages;
        Entries progress;
        int nRecoveries;
    } cases[] = {
        {EFault::None, 1, COMM_OK, {"恢复数据成功!"}, kSaid, 1},
        {EFault::Absent, 3, COMM_TIMEOUT, {"恢复数据失败!"}, kFailed, 0},
        {EFault::Exception, 3, COMM_DEV_RECOVERY_REFUSED, {"恢复数据失败!"}, kFailed, 0},
        {EFault::Stop, 1, COMM_STOPPED, {}, {"range 0..2", "pos 1", "pos 2", "pos 0"}, 0},
    };
    const auto& c = Row(cases);
    // What an exception code means depends on the command: 4 is a refused recovery here but a
    // value out of range when a parameter is written. The refusal is tried three times like any
    // other exception reply.
    Arrange(c.eFault, kFcRecover, 4);

    const COpOutcome outcome = RecoverFactoryData(Ctx());

    EXPECT_EQ(SentCount(), c.nSent);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.vecMessages, c.messages);
    EXPECT_EQ(m_progress.entries, c.progress);
    EXPECT_EQ(Inspect<int>([](CSimInstrument& instrument) { return instrument.FactoryRecoveries(); }), c.nRecoveries);
}

// ---- response delay ----

TEST_P(OpsFault, ReadProductDelay) {
    const std::string kPrefix = "读出参数 通讯延时 错误.\n 错误原因:";
    // A failed read and a stopped one leave the same trace, without "pos 4"; only the message
    // tells them apart, as a stop has none.
    const Entries kFailed = {"range 0..5", "pos 1", "pos 2", "pos 3", "pos 0"};
    const struct {
        EFault eFault;
        // 123.75 must come out as 123, so a change from cutting to rounding, which would give 124,
        // fails here. The 80 of the other rows must not appear in the outcome, whose delay stays 0
        // when nothing was read.
        float fSent; // what the instrument holds
        CCommResult result;
        double dDelayMs;
        Texts messages;
        Entries progress;
    } cases[] = {
        {EFault::None, 123.75f, COMM_OK, 123, {}, {"range 0..5", "pos 1", "pos 2", "pos 3", "pos 4", "pos 0"}},
        {EFault::Absent, 80, COMM_TIMEOUT, 0, {kPrefix + CommResultText(COMM_TIMEOUT)}, kFailed},
        {EFault::Exception, 80, COMM_DEV_PARA_ID_ERROR, 0, {kPrefix + CommResultText(COMM_DEV_PARA_ID_ERROR)}, kFailed},
        {EFault::Stop, 80, COMM_STOPPED, 0, {}, kFailed},
    };
    const auto& c = Row(cases);
    m_bus.SetParam(1, READ_CDLY, c.fSent);
    Arrange(c.eFault, kFcReadPara, 2);

    const CProductDelayOutcome outcome = ReadProductDelay(Ctx());

    // Only the first request is compared, as retries may follow it; the pair is the function code
    // and the parameter id.
    EXPECT_EQ(Sent().front(), std::make_pair(int(kFcReadPara), int(READ_CDLY)));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.dDelayMs, c.dDelayMs);
    EXPECT_EQ(outcome.vecMessages, c.messages);
    EXPECT_EQ(m_progress.entries, c.progress);
}

// The integer part of what the instrument sent, towards zero and never "-0".
TEST_F(OpsDevPages, ProductDelayIsTheIntegerPart) {
    for (const auto& [fSent, dShown] : {std::pair{599.9f, 599.0}, {-7.9f, -7.0}, {-0.5f, 0.0}}) {
        m_bus.SetParam(1, READ_CDLY, fSent);
        const CProductDelayOutcome outcome = ReadProductDelay(Ctx());
        EXPECT_EQ(outcome.dDelayMs, dShown) << fSent;
        // Cutting -0.5 gives -0.0, which compares equal to 0.0, so the check above would let it
        // pass and "-0" could be shown. The sign bit tells them apart, and -7.9 must keep its sign
        // as -7.
        EXPECT_EQ(std::signbit(outcome.dDelayMs), std::signbit(dShown)) << fSent;
    }
}

TEST_P(OpsFault, WriteProductDelay) {
    const std::string kPrefix = "写入参数 通讯延时 错误.\n 错误原因:";
    const Entries kFailed = {"range 0..5", "pos 1", "pos 2", "pos 3", "pos 0"};
    const struct {
        EFault eFault;
        CCommResult result;
        float fHeld; // what the instrument holds afterwards
        Texts messages;
        Entries progress;
    } cases[] = {
        {EFault::None,
         COMM_OK,
         250,
         {"通讯延时参数写入成功!"},
         {"range 0..5", "pos 1", "pos 2", "pos 3", "pos 4", "pos 0"}},
        {EFault::Absent, COMM_TIMEOUT, 80, {kPrefix + CommResultText(COMM_TIMEOUT)}, kFailed},
        {EFault::Exception, COMM_DEV_OUT_OF_RANGE, 80, {kPrefix + CommResultText(COMM_DEV_OUT_OF_RANGE)}, kFailed},
        {EFault::Stop, COMM_STOPPED, 80, {}, kFailed},
    };
    const auto& c = Row(cases);
    // A known start value, so that 80 afterwards proves the write was not taken and 250 that it
    // was.
    m_bus.SetParam(1, READ_CDLY, 80);
    Arrange(c.eFault, kFcWritePara, 4);

    const COpOutcome outcome = WriteProductDelay(Ctx(), 250);

    EXPECT_EQ(Sent().front(), std::make_pair(int(kFcWritePara), int(READ_CDLY)));
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(m_bus.Param(1, READ_CDLY), c.fHeld);
    EXPECT_EQ(outcome.vecMessages, c.messages);
    EXPECT_EQ(m_progress.entries, c.progress);
}

// ---- output debugging ----

TEST_P(OpsFault, SetFixedOutput) {
    const struct {
        EFault eFault;
        float fValue;
        size_t nSent;
        CCommResult result;
        // Empty means that the instrument has no fixed output set, which is not the same as a
        // fixed output of 0. It is read from the instrument itself, so a success reply alone would
        // not satisfy the first row.
        std::optional<float> held;
        Texts messages;
    } cases[] = {
        {EFault::None, 12.0f, 1, COMM_OK, 12.0f, {}},
        {EFault::Absent, 12.0f, 3, COMM_TIMEOUT, std::nullopt, {"固定电流输出异常！"}},
        {EFault::Exception, 12.0f, 3, COMM_DEV_FUNCTION_ERROR, std::nullopt, {"固定电流输出异常！"}},
        {EFault::Stop, 12.0f, 1, COMM_STOPPED, std::nullopt, {}},
    };
    const auto& c = Row(cases);
    Arrange(c.eFault, kFcFixedOutput, 1);

    const COpOutcome outcome = SetFixedOutput(Ctx(), c.fValue);

    EXPECT_EQ(SentCount(), c.nSent);
    EXPECT_EQ(Sent().front().first, kFcFixedOutput);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(Inspect<std::optional<float>>([](CSimInstrument& instrument) { return instrument.FixedOutput(); }),
              c.held);
    EXPECT_EQ(outcome.vecMessages, c.messages);
}

// Channel 1 forced valid, then channel 2 reset: one message per failing command; a stop ends the
// series before the next command.
TEST_P(OpsFault, SwitchOutputs) {
    const std::vector<CSwitchCommand> commands = {{1, true}, {2, false}};
    const struct {
        EFault eFault;
        // A failing command does not end the series: two commands with three tries each make 6
        // requests and two messages. A stop does end it, so the second command is not sent and the
        // count stays 1.
        size_t nSent;
        CCommResult result;
        // Bit 0 stands for channel 1, so forcing that channel gives 0x01, and resetting channel 2
        // must leave the bit alone.
        uint8_t byMask;
        Texts messages;
    } cases[] = {
        {EFault::None, 2, COMM_OK, 0x01, {}},
        {EFault::Absent, 6, COMM_TIMEOUT, 0x00, {"写入参数异常！", "写入参数异常！"}},
        {EFault::Exception, 6, COMM_DEV_FUNCTION_ERROR, 0x00, {"写入参数异常！", "写入参数异常！"}},
        {EFault::Stop, 1, COMM_STOPPED, 0x00, {}},
    };
    const auto& c = Row(cases);
    Arrange(c.eFault, kFcOutputSwitch, 1);

    const COpOutcome outcome = SwitchOutputs(Ctx(), commands);

    EXPECT_EQ(SentCount(), c.nSent);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(Inspect<uint8_t>([](CSimInstrument& instrument) { return instrument.OutputMask(); }), c.byMask);
    EXPECT_EQ(outcome.vecMessages, c.messages);
}

} // namespace
