// Read-all, write-all, backup and restore against the simulated instrument on the in-memory line and
// the manual clock: what the instrument received, what the outcome holds and says, and what the
// progress bar and the status bar were told.

#include "model/myproductorpara.h"
#include "ops/parabackup.h"
#include "ops/paraset.h"
#include "sim/simbus.h"
#include "tests/core/commtestkit.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Ids = std::vector<int>;

// What the progress bar and the status bar were told, one entry a call.
class CProgressLog : public COpProgress {
public:
    // Only the upper bound is logged, so an expected "range 31" says nothing about the lower one.
    void SetRange(int nLow, int nHigh) override { calls.push_back("range " + std::to_string(nHigh)); }
    void SetPos(int nPos) override { calls.push_back("pos " + std::to_string(nPos)); }
    void ShowStation(int nStation) override { calls.push_back("station " + std::to_string(nStation)); }
    std::vector<std::string> calls;
};

// What read-all handed over while it ran: "?ID" before a read, "ID=value" after it.
class CSinkLog : public CParaReadSink {
public:
    // This entry comes once per parameter, however many times its request is retried. A parameter
    // that fails leaves its "?ID" without a partner at the end of the log.
    void Reading(const CParaSetItem& item) override { calls.push_back("?" + std::to_string(item.byId)); }
    // The value goes through ParaValueText, the same formatter the test uses for its expected
    // text, so the log can be compared as a string.
    void Read(const CParaSetItem& item, float fValue) override {
        calls.push_back(std::to_string(item.byId) + "=" + ParaValueText(item, fValue));
    }
    std::vector<std::string> calls;
};

// The cases' arrangements reach the bus and the helpers through the fixture.
class OpsParaSet : public CCommFixture {
public:
    // The base fixture is set up first, then the station address, the instrument and the responder
    // that puts m_bus behind the line. Tests change the behaviour through the two hooks and leave
    // m_responder alone.
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(1);
        Select(ESimModel::PressureSwitch);
        m_responder = [this](const Bytes& request) {
            // Both hooks are optional: calling an empty std::function would throw, and the tests
            // reset them to nullptr between cases.
            if (m_fnBefore)
                m_fnBefore(request);
            // The reply is formed before m_fnAfter runs. A hook can therefore change what the
            // instrument holds after a write while the caller still gets the normal answer to that
            // write.
            auto reply = m_bus.HandleRequest(request);
            if (m_fnAfter)
                m_fnAfter(request);
            return reply;
        };
    }
    // The stop request is withdrawn before the base class tears down, since several cases end with
    // it still raised.
    void TearDown() override {
        m_com.SetStopRequested(false);
        CCommFixture::TearDown();
    }

    // The model selected, and an instrument of that kind at station 1.
    void Select(ESimModel eModel) {
        // The model name in the global theAppData and the kind of instrument on the bus are
        // changed together; the operations under test would otherwise work from one model while
        // the line answered as another.
        theAppData.SetChanPinName(SimModelName(eModel));
        // Removing first gives a new instrument, without the values an earlier case set. It also
        // runs when station 1 is already empty, as after the absent-station case.
        m_bus.RemoveInstrument(1);
        m_bus.AddInstrument(1, eModel);
    }
    COpContext Context() { return ContextOf(m_com, m_progress); }

    // The parameter IDs of the requests with function code byFc (read 0x48, write 0x6E), in order.
    Ids Requested(uint8_t byFc) const {
        // Byte 1 of a request is the function code and byte 2 the parameter ID, hence the size
        // test before indexing. Retries are not folded: a parameter refused three times appears
        // three times.
        Ids ids;
        for (const Bytes& request : m_requests)
            if (request.size() > 2 && request[1] == byFc)
                ids.push_back(request[2]);
        return ids;
    }
    // A stop requested as the nth request arrives (its reply still comes, unless the line is silent).
    void StopAtRequest(int nCount) {
        // The count is the size of m_requests, so it starts from the last clear(), and reads and
        // writes count alike. Equality raises the stop at one request only. Setting this replaces
        // any earlier m_fnBefore.
        m_fnBefore = [this, nCount](const Bytes&) {
            if (static_cast<int>(m_requests.size()) == nCount)
                m_com.SetStopRequested(true);
        };
    }
    std::vector<CParaWriteStep> WriteSteps(int nSwitchType, int nOutputType,
                                           const std::function<std::optional<float>(uint8_t)>& fnValue) const {
        // ParaSetWriteItems decides which parameters are written and in what order. A nullopt from
        // fnValue still makes a step, so the walk can report it as not written.
        std::vector<CParaWriteStep> steps;
        for (const CParaSetItem* pItem : ParaSetWriteItems(nSwitchType, nOutputType))
            steps.push_back({pItem, fnValue(pItem->byId)});
        return steps;
    }

    CSimBus m_bus{{}, ESimModel::PressureSwitch};
    CProgressLog m_progress;
    std::function<void(const Bytes&)> m_fnBefore;
    std::function<void(const Bytes&)> m_fnAfter;
};

// Both lists are in line order, which differs between them. The write list lacks the first five
// IDs read (84, 85, 2, 86, 87), leaving 14 of 19, and sends 18 before 17 and 25 before 24.
const Ids kSwitchRead = {84, 85, 2, 86, 87, 1, 29, 30, 10, 15, 16, 17, 18, 19, 22, 23, 24, 25, 26};
const Ids kSwitchWrite = {1, 29, 30, 10, 15, 16, 18, 17, 19, 22, 23, 25, 24, 26};

// Each row arranges one condition on the line, then checks the requests sent, the values kept, the
// messages, the failed parameter and the sink's log against one another.
TEST_F(OpsParaSet, ReadAll) {
    const struct {
        const char* pszCase;
        ESimModel eModel;
        // Runs after the per-case reset, so what it sets on the bus, the hooks or the stop request
        // holds for the read that follows.
        std::function<void(OpsParaSet&)> fnArrange;
        // One entry per request, so the three attempts at a failing parameter are listed three
        // times, while nValues counts only the parameters that were read.
        Ids requested;
        std::size_t nValues;
        CCommResult result;
        std::vector<std::string> messages;
        // A stop can also leave a failed parameter: it does when it cuts an exchange short, and
        // does not when the last exchange completed.
        int nFailedId; // 0: none
    } kCases[] = {
        {"all read; the switch has no analog output, its alarm values are skipped",
         ESimModel::PressureSwitch,
         nullptr,
         kSwitchRead,
         kSwitchRead.size(),
         COMM_OK,
         {},
         0},
        {"the transmitter's output type read as 0~5V: its alarm values are read",
         ESimModel::Transmitter,
         [](OpsParaSet& t) { t.m_bus.SetParam(1, READ_AMOD, 1); },
         Ids{84, 85, 2, 86, 87, 1, 29, 30, 89, 90, 10},
         11,
         COMM_OK,
         {},
         0},
        {"the display mode refused three times",
         ESimModel::PressureSwitch,
         [](OpsParaSet& t) {
             // The list gives which 0x48 requests are refused. The sixth read is ID 1, so 6, 7 and
             // 8 are its three attempts, and the five values before it are kept.
             t.m_bus.AddException(1, 0x48, 2, {6, 7, 8});
         },
         Ids{84, 85, 2, 86, 87, 1, 1, 1},
         5,
         COMM_DEV_PARA_ID_ERROR,
         {"显示模式参数读取失败!\n 错误原因:产品端 参数ID错误"},
         READ_DISI},
        {"the static-pressure sensor's message",
         ESimModel::MultiParamSensor,
         [](OpsParaSet& t) {
             // Here the tenth read is ID 116, so requests 10 to 12 are its three attempts and nine
             // values remain.
             t.m_bus.AddException(1, 0x48, 2, {10, 11, 12});
         },
         Ids{84, 85, 2, 86, 87, 1, 29, 30, 115, 116, 116, 116},
         9,
         COMM_DEV_PARA_ID_ERROR,
         {"读取参数异常！\n 错误原因:产品端 参数ID错误"},
         READ_SPH},
        {"an absent station",
         ESimModel::PressureSwitch,
         [](OpsParaSet& t) { t.m_bus.RemoveInstrument(1); },
         Ids{84, 84, 84},
         0,
         COMM_TIMEOUT,
         {"变送器下限参数读取失败！\n 错误原因:超时没有收到响应"},
         READ_SLL},
        {"a stop while the third parameter is read: it is kept, then the walk ends",
         ESimModel::PressureSwitch,
         [](OpsParaSet& t) { t.StopAtRequest(3); },
         Ids{84, 85, 2},
         3,
         COMM_STOPPED,
         {},
         0},
        {"a stop cuts a silent exchange short: quietly",
         ESimModel::PressureSwitch,
         [](OpsParaSet& t) {
             // With no reply, the exchange would be tried three times, as for the absent station.
             // The stop raised at request 1 leaves a single 84 and no message, yet 84 is still
             // named as the failed parameter.
             t.m_bus.AddFault(1, {ESimFault::Silence});
             t.StopAtRequest(1);
         },
         Ids{84},
         0,
         COMM_STOPPED,
         {},
         READ_SLL},
        {"no stop test right after the upper alarm value: the next read is tried, and the stop ends it",
         ESimModel::Transmitter,
         [](OpsParaSet& t) { t.StopAtRequest(10); },
         Ids{84, 85, 2, 86, 87, 1, 29, 30, 89, 90},
         10,
         COMM_STOPPED,
         {},
         READ_KK},
    };
    // The cases share one fixture, so the model, faults, request log, hook and stop request are
    // all put back before each one is arranged.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        Select(c.eModel);
        m_bus.ClearFaults(1);
        // This has to precede fnArrange and the read, because StopAtRequest counts from an empty
        // log.
        m_requests.clear();
        m_fnBefore = nullptr;
        m_com.SetStopRequested(false);
        if (c.fnArrange)
            c.fnArrange(*this);
        const int nOutputType = c.eModel == ESimModel::PressureSwitch ? kDigitalOutputType : 0;
        CSinkLog sink;

        const CParaReadOutcome outcome = ReadAllParameters(Context(), {0, nOutputType, nullptr}, sink);

        EXPECT_EQ(Requested(0x48), c.requested);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.vecMessages, c.messages);
        // No failed parameter is a null pointer, mapped to 0 to match the table's "none".
        EXPECT_EQ(outcome.pFailed != nullptr ? outcome.pFailed->byId : 0, c.nFailedId);
        // The two size checks are ASSERTs because the loop below indexes c.requested and
        // sink.calls by the number of values.
        ASSERT_EQ(outcome.values.size(), c.nValues);
        // Each value read leaves two entries and a failed one leaves a lone "?ID". For the refused
        // display mode that is 2 * 5 + 1 = 11, although eight requests were sent.
        ASSERT_EQ(sink.calls.size(), 2 * c.nValues + (outcome.pFailed != nullptr ? 1 : 0));
        for (std::size_t i = 0; i < outcome.values.size(); ++i) {
            const CParaValue& value = outcome.values[i];
            // Retries happen only on the parameter that ends the walk, so the values line up with
            // the start of the requested list.
            EXPECT_EQ(value.pItem->byId, c.requested[i]);
            EXPECT_EQ(value.fValue, m_bus.Param(1, value.pItem->byId)) << value.pItem->pszName;
            // Entry 2 * i is the "?ID" of value i and 2 * i + 1 its "ID=value"; only the latter's
            // text is compared.
            EXPECT_EQ(sink.calls[2 * i + 1],
                      std::to_string(value.pItem->byId) + "=" + ParaValueText(*value.pItem, value.fValue));
        }
    }
}

// The bar counts each parameter read, the first six show the answering station, and the end shows
// it again and empties the bar.
TEST_F(OpsParaSet, ReadAllProgress) {
    Select(ESimModel::Transmitter);
    ASSERT_TRUE(ReadAllParameters(Context(), {0, 0, nullptr}).Ok());
    // The range is 31 although this model reads 11 parameters, so the bar goes back to 0 without
    // having reached its end.
    std::vector<std::string> want = {"range 31"};
    for (int nStep = 1; nStep <= 11; ++nStep) {
        // The station is shown before the position moves on, so steps 1 to 6 give two entries each
        // and steps 7 to 11 one.
        if (nStep <= 6)
            want.push_back("station 1");
        want.push_back("pos " + std::to_string(nStep));
    }
    want.insert(want.end(), {"station 1", "pos 0"});
    EXPECT_EQ(m_progress.calls, want);

    m_progress.calls.clear();
    // With nobody answering there is no station to show and no step to count, but the bar is still
    // set up and emptied.
    m_bus.RemoveInstrument(1);
    EXPECT_FALSE(ReadAllParameters(Context(), {0, 0, nullptr}).Ok());
    EXPECT_EQ(m_progress.calls, (std::vector<std::string>{"range 31", "pos 0"}));
}

TEST_F(OpsParaSet, WriteAll) {
    // Eleven names: the scaling factor itself, then the ten steps after it. The refused step thus
    // heads the list of those not written.
    const std::string strRestAfterScale =
        "显示值比例迁移、第一路输出有效设定值、第一路输出复位设定值、第一路输出复位前延时、"
        "第一路输出有效前延时、第一路输出方式、第二路输出有效设定值、第二路输出复位设定值、"
        "第二路输出复位前延时、第二路输出有效前延时、第二路输出方式";
    const struct {
        const char* pszCase;
        std::function<void(OpsParaSet&)> fnArrange;
        // Compared with each ID as the steps are built; no step has ID 0, so 0 leaves every step
        // with a value.
        int nWithoutValue; // a step the front end has no value for (0: none)
        Ids requested;
        std::size_t nWritten;
        CCommResult result;
        std::vector<std::string> messages;
    } kCases[] = {
        {"every step sent", nullptr, 0, kSwitchWrite, kSwitchWrite.size(), COMM_OK, {"参数成功写入!"}},
        {"a step without a value is kept and named",
         nullptr,
         READ_FLT_FORMAT,
         Ids{1, 30, 10, 15, 16, 18, 17, 19, 22, 23, 25, 24, 26},
         kSwitchWrite.size() - 1,
         COMM_OK,
         {"参数写入完成，以下参数保持仪表原值未写入: 浮点数据格式"}},
        {"the instrument refuses the scaling factor three times",
         [](OpsParaSet& t) {
             // The float format has no value and sends no request, so the writes run 1, 30, 10.
             // The scaling factor is the third, and 3, 4 and 5 are its three attempts.
             t.m_bus.AddException(1, 0x6E, 4, {3, 4, 5});
         },
         READ_FLT_FORMAT,
         Ids{1, 30, 10, 10, 10},
         2,
         COMM_DEV_OUT_OF_RANGE,
         {"显示比例迁移参数写入失败!\n 错误原因:产品端 数据超出范围\n以下参数未写入: 浮点数据格式、" +
          strRestAfterScale}},
        {"a stop while the second step is sent: it is done, then the walk ends",
         [](OpsParaSet& t) { t.StopAtRequest(2); },
         0,
         Ids{1, 29},
         2,
         COMM_STOPPED,
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        Select(ESimModel::PressureSwitch);
        m_requests.clear();
        m_fnBefore = nullptr;
        m_com.SetStopRequested(false);
        if (c.fnArrange)
            c.fnArrange(*this);
        // Values other than the simulator's own.
        const std::vector<CParaWriteStep> steps = WriteSteps(0, kDigitalOutputType, [&](uint8_t byId) {
            // Everything is written as 1 except READ_KK, which gets 0.5.
            return byId == c.nWithoutValue ? std::nullopt : std::optional<float>(byId == READ_KK ? 0.5f : 1.0f);
        });

        const CParaWriteOutcome outcome = WriteAllParameters(Context(), steps);

        EXPECT_EQ(Requested(0x6E), c.requested);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.vecMessages, c.messages);
        // Two steps count as written in the stop case as well: the one in progress when the stop
        // came is completed and recorded.
        ASSERT_EQ(outcome.written.size(), c.nWritten);
        for (const CParaValue& written : outcome.written)
            EXPECT_EQ(m_bus.Param(1, written.pItem->byId), written.fValue) << written.pItem->pszName;
        // Each step ends in exactly one of the two lists, whether it was refused, had no value or
        // was never reached. In the refused case that is 2 + 12 = 14.
        EXPECT_EQ(outcome.written.size() + outcome.notWritten.size(), steps.size());
        // The bar is emptied on every way out: success, refusal and stop.
        EXPECT_EQ(m_progress.calls.back(), "pos 0");
    }
}

// Backup saves what read-all found; restore writes it into another instrument with the checks of
// write-all, reads back and compares.
class OpsParaBackup : public OpsParaSet {
public:
    // A backup of an instrument holding values other than the simulator's defaults.
    CmyProductorPara BackedUp() {
        // The set point 50 is above the reset point 40, as the checks before a restore demand. 0.5
        // and 60.25 are exact in binary, so they can be compared for equality after the trip
        // through the file.
        const std::pair<uint8_t, float> kValues[] = {{READ_DISI, 2}, {READ_KK, 0.5f},    {READ_SM1, 50},
                                                     {READ_RM1, 40}, {READ_SM2, 60.25f}, {READ_MOD2, 3}};
        for (const auto& [byId, fValue] : kValues)
            m_bus.SetParam(1, byId, fValue);
        CmyProductorPara para;
        para.SetChanPinName(SimModelName(ESimModel::PressureSwitch));
        const CParaBackupOutcome outcome = BackupParameters(Context(), para, m_folder.File("a.cfg"));
        EXPECT_TRUE(outcome.read.Ok());
        EXPECT_TRUE(outcome.saved.Ok()) << outcome.saved.FailureText();
        // The file is loaded into a second object, so the values a test sees come from the disk
        // and not from the object that was backed up.
        CmyProductorPara file;
        file.SetParaFilePath(m_folder.File("a.cfg"));
        // The load result is kept in the fixture because RestoreParameters needs it beside the
        // values; m_load is meaningful only after BackedUp has run.
        m_load = file.LoadParaFileHeld();
        // Another instrument, as it left the factory.
        Select(ESimModel::PressureSwitch);
        // Drops the traffic of the backup, so Requested() afterwards shows the restore alone.
        m_requests.clear();
        return file;
    }

    CTempFolder m_folder;
    CParaFileLoad m_load;
};

TEST_F(OpsParaBackup, BackupThenRestoreReadsBackEqual) {
    const CmyProductorPara file = BackedUp();
    EXPECT_EQ(file.m_fSetPoint2, 60.25f);
    EXPECT_EQ(file.m_nOutMode2, 3);

    const CParaRestoreOutcome outcome = RestoreParameters(Context(), file, m_load);

    // The stages in the order the restore takes them: the range read, the checks, the writes, the
    // reading back.
    EXPECT_TRUE(outcome.range.Ok() && outcome.strRefused.empty() && outcome.write.Ok() && outcome.readBack.Ok());
    // The instrument's range and output type, then write-all and read-all of what the file keeps
    // (the float format is in no file).
    Ids reads = {84, 85, 86};
    // Three reads come before the writes and 18 after them: the 19 of kSwitchRead less the float
    // format.
    std::copy_if(kSwitchRead.begin(), kSwitchRead.end(), std::back_inserter(reads),
                 [](int nId) { return nId != READ_FLT_FORMAT; });
    EXPECT_EQ(Requested(0x48), reads);
    EXPECT_EQ(Requested(0x6E), (Ids{1, 30, 10, 15, 16, 18, 17, 19, 22, 23, 25, 24, 26}));
    EXPECT_TRUE(outcome.write.notWritten.empty());
    // One comparison for each of the 13 parameters written.
    EXPECT_EQ(outcome.compared.size(), 13u);
    EXPECT_FALSE(outcome.Differs());
    EXPECT_EQ(m_bus.Param(1, READ_SM2), 60.25f);
    // What the file holds and the model does not write: the read-only range, told with the
    // instrument's values.
    std::vector<int> notWritten;
    for (const CParaComparison& item : outcome.notWritten)
        notWritten.push_back(item.pItem->byId);
    EXPECT_EQ(notWritten, (std::vector<int>{READ_SLL, READ_SLH, READ_UNI, READ_AMOD, READ_ATUR}));
}

// A file that does not hold every parameter the restore would write writes nothing and names the
// keys: no default value ever reaches the instrument.
TEST_F(OpsParaBackup, FileWithoutEveryWrittenKeyWritesNothing) {
    // Called for the file it leaves in the folder and for the fresh instrument; the values it
    // returns are not needed here.
    BackedUp();
    const std::string strBackup = ReadBytes(m_folder.File("a.cfg"));
    std::string strNoise;
    // Fixed noise, the same in every run: byte values from 0 to 250, starting 0, 138, 25. Zero
    // bytes are among them, and appending one character at a time keeps them.
    for (int i = 0; i < 600; ++i)
        strNoise += static_cast<char>((i * 7919) % 251);
    const struct {
        const char* pszCase;
        std::string strBytes;
        // Only the start is compared, as the full text goes on to name further missing keys.
        std::string strRefused; // its start
    } kCases[] = {
        {"empty", "", "缺少参数: 显示模式、压力输出单位、显示值比例迁移、第1路输出设定值"},
        {"random bytes", strNoise, "缺少参数: 显示模式"},
        {"hello world", "hello world\n", "缺少参数: 显示模式"},
        {"the first 300 bytes of a backup", strBackup.substr(0, 300), "缺少参数: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        WriteBytes(m_folder.File("f.cfg"), c.strBytes);
        CmyProductorPara file;
        // The model is set by hand, since an empty file cannot supply one.
        file.SetChanPinName(SimModelName(ESimModel::PressureSwitch));
        file.SetParaFilePath(m_folder.File("f.cfg"));
        const CParaFileLoad load = file.LoadParaFileHeld();
        m_requests.clear();
        const CParaRestoreOutcome outcome = RestoreParameters(Context(), file, load);
        EXPECT_TRUE(outcome.strRefused.starts_with(c.strRefused)) << outcome.strRefused;
        // Only writes are ruled out; the check says nothing about reads.
        EXPECT_TRUE(Requested(0x6E).empty());
    }
    // A key whose text is no number is named as such.
    CmyProductorPara file;
    file.SetChanPinName(SimModelName(ESimModel::PressureSwitch));
    file.SetParaFilePath(m_folder.File("a.cfg"));
    // One value in the good backup is replaced and the other keys stay, so the load reports this
    // key as bad and none as missing.
    file.m_file.SetScramble(true);
    file.m_file.WriteString(m_folder.File("a.cfg"), "产品参数", "第1路输出设定值", "fifty");
    const CParaFileLoad load = file.LoadParaFileHeld();
    EXPECT_EQ(load.bad, std::vector<std::string>{"第1路输出设定值"});
    m_requests.clear();
    // The whole text is compared here: the invalid key is the only complaint.
    EXPECT_EQ(RestoreParameters(Context(), file, load).strRefused, "参数值无效: 第1路输出设定值");
    EXPECT_TRUE(Requested(0x6E).empty());
}

TEST_F(OpsParaBackup, RestoreStopsAtTheFirstProblem) {
    const struct {
        const char* pszCase;
        std::function<void(OpsParaBackup&, CmyProductorPara&)> fnArrange;
        std::string strRefused;
        // Counts write requests, retries included: the refused case has 5, for ID 1, ID 30 and
        // three attempts at ID 10.
        std::size_t nWrites;
        CCommResult writeResult;
        std::vector<int> differing;
    } kCases[] = {
        {"a value the checks refuse: nothing written",
         [](OpsParaBackup&, CmyProductorPara& file) { file.m_fResetPoint1 = 70; },
         "第一路晶体管/继电器的复位设定值应当小于等于有效设定值",
         0,
         COMM_OK,
         {}},
        {"the instrument refuses a write",
         [](OpsParaBackup& t, CmyProductorPara&) {
             // The ordinals count write requests only. The restore's own reads come first and do
             // not shift them, so 3, 4 and 5 still hit the scaling factor.
             t.m_bus.AddException(1, 0x6E, 4, {3, 4, 5});
         },
         "",
         5,
         COMM_DEV_OUT_OF_RANGE,
         {}},
        {"the instrument keeps another value than the one written",
         [](OpsParaBackup& t, CmyProductorPara&) {
             // The write of 50 is acknowledged and the instrument then holds 51. The write
             // therefore succeeds, and the difference shows only when the value is read back and
             // compared.
             t.m_fnAfter = [&t](const Bytes& request) {
                 if (request[1] == 0x6E && request[2] == READ_SM1)
                     t.m_bus.SetParam(1, READ_SM1, 51);
             };
         },
         "",
         13,
         COMM_OK,
         {READ_SM1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszCase);
        // A hook left from an earlier case would go on changing the instrument's values after a
        // write.
        m_fnAfter = nullptr;
        CmyProductorPara file = BackedUp();
        // Must follow BackedUp, which loads the file and puts a new instrument on the line. In the
        // first case the reset point becomes 70 against a set point of 50, which the checks
        // refuse.
        c.fnArrange(*this, file);

        const CParaRestoreOutcome outcome = RestoreParameters(Context(), file, m_load);

        EXPECT_EQ(outcome.strRefused, c.strRefused);
        EXPECT_EQ(Requested(0x6E).size(), c.nWrites);
        // When the checks refuse the file, no write is attempted and the write result stays
        // COMM_OK; strRefused is what tells of the failure.
        EXPECT_EQ(outcome.write.result, c.writeResult);
        std::vector<int> differing;
        for (const CParaComparison& compared : outcome.compared)
            if (!compared.Same())
                differing.push_back(compared.pItem->byId);
        EXPECT_EQ(differing, c.differing);
        // Differs() sums up the comparisons, so it is also false when the restore ended early with
        // nothing found different.
        EXPECT_EQ(outcome.Differs(), !c.differing.empty());
    }
}

// The model an instrument is of, by the type code it holds; a refused read names none.
TEST_F(OpsParaSet, ReadInstrumentModel) {
    const struct {
        ESimModel eModel;
        // For the null row the exception is added with an empty list of ordinals, and the read
        // fails for good.
        const char* pszTypeCode; // none: the instrument refuses the read
        // Empty both when the read is refused and when the code read belongs to none of the
        // models, as "3001-DPS" and "6001" show.
        std::optional<std::string_view> model;
    } kCases[] = {
        {ESimModel::PressureSwitch, "1001-PS", "压力开关"},
        {ESimModel::MultiParamSensor, "4002-MPS", "多参数字传感器"},
        {ESimModel::Transmitter, "0003-PT", "温度/液位/压力变送器"},
        {ESimModel::Transmitter, "3001-DPS", std::nullopt},
        {ESimModel::Transmitter, "6001", std::nullopt},
        {ESimModel::Transmitter, nullptr, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszTypeCode != nullptr ? c.pszTypeCode : "refused");
        // The simulated kind does not decide the answer: a transmitter given the code "3001-DPS"
        // gets no model.
        Select(c.eModel);
        if (c.pszTypeCode != nullptr)
            m_bus.Modify(1, [&](CSimInstrument& instrument) { instrument.SetIdentText(1, c.pszTypeCode); });
        else
            m_bus.AddException(1, 0x47, 1, {});

        const CInstrumentModelOutcome outcome = ReadInstrumentModel(Context());

        // Ok() speaks of the read alone; a code that matches no model is still a successful read.
        EXPECT_EQ(outcome.Ok(), c.pszTypeCode != nullptr);
        // A refused read leaves the type code empty. The null pointer is replaced by "" because a
        // std::string cannot be compared with null.
        EXPECT_EQ(outcome.strTypeCode, c.pszTypeCode != nullptr ? c.pszTypeCode : "");
        EXPECT_EQ(outcome.model, c.model);
    }
}

} // namespace
