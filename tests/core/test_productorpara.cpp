// CmyProductorPara: access table per product model, stations and found-station cache, and the
// configuration and parameter files (defaults, limits, round trips, damaged files, failures).

#include "model/myproductorpara.h"
#include "comm/mylogservice.h"
#include "platform/gbk.h"
#include "platform/profilefile.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// A model whose working folder is a fresh private folder, as if the program started there.
class ProductorParaFiles : public ::testing::Test {
protected:
    // The folder is changed before the model is built because its constructor takes the working
    // folder of that moment for m_strDir and m_strParaFile. In the opposite order the tests would
    // load and save in the folder the test program was started from.
    void SetUp() override {
        m_strOldDir = std::filesystem::current_path().string();
        std::filesystem::current_path(m_folder.Path());
        m_para = std::make_unique<CmyProductorPara>();
    }
    // Goes back before m_folder is destroyed, so the process never stands in a folder that is
    // being removed and the next SetUp can read a valid current path.
    void TearDown() override { std::filesystem::current_path(m_strOldDir); }

    // A second model in the same folder, as at the next start of the program.
    std::unique_ptr<CmyProductorPara> NextRun() const { return std::make_unique<CmyProductorPara>(); }

    // Writes one scrambled key into the start-up parameter file.
    void WriteScrambled(const char* szSection, const char* szKey, const std::string& strValue) {
        // A CmyFile of its own, so the scramble switch does not carry over to the model's m_file.
        // The switch has to be on before WriteString, otherwise section, key and value would go in
        // as plain text and LoadParaFile would not find them.
        CmyFile file;
        file.SetScramble(true);
        file.WriteString(m_folder.File("confige.cfg"), szSection, szKey, strValue);
    }

    // Declared before m_para and therefore destroyed after it, so the folder outlives the model
    // that works in it.
    CTempFolder m_folder;
    std::string m_strOldDir;
    std::unique_ptr<CmyProductorPara> m_para;
};

// Runs fn in a child process and returns the text it returned. bDropRoot: as an unprivileged user
// (root writes anywhere); nFileSizeMax: the largest file the child may write (a full disk).
std::string InChild(const std::function<std::string()>& fn, bool bDropRoot, rlim_t nFileSizeMax = RLIM_INFINITY) {
    // The child sends its text up this pipe: fds[0] is the parent's reading end, fds[1] the
    // child's writing end. Each side closes the end it does not use.
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    // The child works on a copy of the memory. Whatever fn changes in a captured model is gone
    // when the child ends; only files on disk and the returned text reach the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Going over the file-size limit raises SIGXFSZ, which ends a process by default. With the
        // signal ignored the write returns EFBIG instead, and the save code gets to report it.
        std::signal(SIGXFSZ, SIG_IGN); // a refused write, not a killed process
        // Both the soft and the hard limit are set. The limit applies to regular files and not to
        // pipes, so the child can still send back a text longer than nFileSizeMax.
        const rlimit limit{nFileSizeMax, nFileSizeMax};
        // The group is dropped before the user, because a process that has given up root may no
        // longer change its group. A child that is not root to begin with keeps its user, and the
        // default of RLIM_INFINITY leaves the limit alone.
        if ((bDropRoot && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ||
            (nFileSizeMax != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0))
            ::_exit(2);
        // From here the child must leave through _exit: it skips the exit handlers and stream
        // flushing inherited from the test program, which would otherwise run a second time. Code
        // 2 means the preparation failed, 3 that the text was not sent whole.
        const std::string strOut = fn();
        const bool bWritten = ::write(fds[1], strOut.data(), strOut.size()) == static_cast<ssize_t>(strOut.size());
        ::_exit(bWritten ? 0 : 3);
    }
    ::close(fds[1]);
    // Reading goes on until end of file, which comes only once every writing end is closed, hence
    // the parent's own close just before. It is done ahead of waitpid because a child with more
    // text than the pipe holds would block in write while the parent waited for it.
    std::string strOut;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        strOut.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // The exit status decides whether the text counts. After a signal or a nonzero exit code the
    // caller gets "child failed", which matches none of the expected messages, so the comparison
    // in the test fails visibly.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? strOut : "child failed";
}

// Each failed save as the user is told of it, one per line.
std::string FailureTexts(std::initializer_list<CSaveResult> results) {
    // A successful save gives the line "saved", so a save that was expected to fail shows up at
    // its own place in the compared text.
    std::string strTexts;
    for (const CSaveResult& result : results)
        strTexts += (result.Ok() ? std::string("saved") : result.FailureText()) + "\n";
    return strTexts;
}

// Takes the system's own wording for the error number, so the expected messages do not depend on
// one platform's or language's text.
std::string Reason(int nErrno) {
    return std::generic_category().message(nErrno);
}

// Every file-kept field of two models equal.
void ExpectSameFileFields(const CmyProductorPara& a, const CmyProductorPara& b) {
    // Numbers, floats included, are compared exactly: a value has to survive being written as text
    // and read back without any rounding. A field newly kept in the file needs a line here and a
    // value in FillDistinct, or the round trip tests will not notice it. The version and the
    // network allowance are left out because saving does not write them.
    EXPECT_EQ(a.m_nPort, b.m_nPort);
    EXPECT_EQ(a.m_nBaudRate, b.m_nBaudRate);
    EXPECT_EQ(a.m_nDataBits, b.m_nDataBits);
    EXPECT_EQ(a.m_nParity, b.m_nParity);
    EXPECT_EQ(a.m_nStopBits, b.m_nStopBits);
    EXPECT_EQ(a.m_nStation, b.m_nStation);
    EXPECT_EQ(a.m_nMaxStation, b.m_nMaxStation);
    EXPECT_EQ(a.m_nHostWait, b.m_nHostWait);
    EXPECT_EQ(a.m_nFullWait, b.m_nFullWait);
    EXPECT_EQ(a.m_nQuickSearch, b.m_nQuickSearch);
    EXPECT_EQ(a.m_nQuickSearchTimeout, b.m_nQuickSearchTimeout);
    EXPECT_EQ(a.m_strChanPinName, b.m_strChanPinName);
    EXPECT_EQ(a.m_strVendor, b.m_strVendor);
    EXPECT_EQ(a.m_strTypeCode, b.m_strTypeCode);
    EXPECT_EQ(a.m_strHwVersion, b.m_strHwVersion);
    EXPECT_EQ(a.m_strSwVersion, b.m_strSwVersion);
    EXPECT_EQ(a.m_strProductNo, b.m_strProductNo);
    EXPECT_EQ(a.m_nDisplayMode, b.m_nDisplayMode);
    EXPECT_EQ(a.m_nRangeUnit, b.m_nRangeUnit);
    EXPECT_EQ(a.m_nPressUnit, b.m_nPressUnit);
    EXPECT_EQ(a.m_fScale, b.m_fScale);
    EXPECT_EQ(a.m_fSetPoint1, b.m_fSetPoint1);
    EXPECT_EQ(a.m_fResetPoint1, b.m_fResetPoint1);
    EXPECT_EQ(a.m_fResetDelay1, b.m_fResetDelay1);
    EXPECT_EQ(a.m_fSetDelay1, b.m_fSetDelay1);
    EXPECT_EQ(a.m_nOutMode1, b.m_nOutMode1);
    EXPECT_EQ(a.m_fSetPoint2, b.m_fSetPoint2);
    EXPECT_EQ(a.m_fResetPoint2, b.m_fResetPoint2);
    EXPECT_EQ(a.m_fResetDelay2, b.m_fResetDelay2);
    EXPECT_EQ(a.m_fSetDelay2, b.m_fSetDelay2);
    EXPECT_EQ(a.m_nOutMode2, b.m_nOutMode2);
    EXPECT_EQ(a.m_fRangeLow, b.m_fRangeLow);
    EXPECT_EQ(a.m_fRangeHigh, b.m_fRangeHigh);
    EXPECT_EQ(a.m_nOutputReverse, b.m_nOutputReverse);
    EXPECT_EQ(a.m_fAlarmLow, b.m_fAlarmLow);
    EXPECT_EQ(a.m_fAlarmHigh, b.m_fAlarmHigh);
    EXPECT_EQ(a.m_nDeviceStation, b.m_nDeviceStation);
    EXPECT_EQ(a.m_fSensorLow, b.m_fSensorLow);
    EXPECT_EQ(a.m_fSensorHigh, b.m_fSensorHigh);
    EXPECT_EQ(a.m_nOutputType, b.m_nOutputType);
    EXPECT_EQ(a.m_nTempComp, b.m_nTempComp);
    EXPECT_EQ(a.m_nSensorInput, b.m_nSensorInput);
    EXPECT_EQ(a.m_fStaticLow, b.m_fStaticLow);
    EXPECT_EQ(a.m_fStaticHigh, b.m_fStaticHigh);
    EXPECT_EQ(a.m_nStaticUnit, b.m_nStaticUnit);
    EXPECT_EQ(a.m_strSavePath, b.m_strSavePath);
    EXPECT_EQ(a.m_nRecordNo, b.m_nRecordNo);
}

// Distinct values, none a default, for every file-kept field.
void FillDistinct(CmyProductorPara& p) {
    // Since no value equals its default, a key that is not saved or not found again loads the
    // default and shows as a difference. With the port left at 3, for example, a lost key would go
    // unnoticed.
    p.m_nPort = 7;
    p.m_nBaudRate = 4800;
    p.m_nDataBits = 7;
    p.m_nParity = 1;
    p.m_nStopBits = 3;
    p.m_nStation = 99; // stored unchanged, not range-checked
    p.m_nMaxStation = 12;
    p.m_nHostWait = 450;
    p.m_nFullWait = 1;
    p.m_nQuickSearch = 1;
    p.m_nQuickSearchTimeout = 700;
    p.m_strChanPinName = "多参数字传感器";
    // Holds the characters that have a meaning in the file format (=, [, ] and ;) next to Chinese
    // text, so the round trip also shows that a value is not cut at one of them.
    p.m_strVendor = "厂商 = [甲]; 乙";
    p.m_strTypeCode = "TC-3051";
    p.m_strHwVersion = "硬件 V2";
    p.m_strSwVersion = "sw 1.07";
    p.m_strProductNo = "No.000123";
    p.m_nDisplayMode = 3;
    p.m_nRangeUnit = 2;
    p.m_nPressUnit = 6;
    p.m_fScale = 0.125f;
    p.m_fSetPoint1 = 1.5f;
    p.m_fResetPoint1 = -2.25f;
    p.m_fResetDelay1 = 3.5f;
    p.m_fSetDelay1 = 4.75f;
    p.m_nOutMode1 = 1;
    p.m_fSetPoint2 = 5.5f;
    p.m_fResetPoint2 = 6.25f;
    p.m_fResetDelay2 = 7.5f;
    p.m_fSetDelay2 = 8.75f;
    p.m_nOutMode2 = 2;
    p.m_fRangeLow = -100.5f;
    p.m_fRangeHigh = 2500.25f;
    p.m_nOutputReverse = 1;
    // 3.8 has no exact binary form, unlike 0.125 or 2500.25, so this field tests whether enough
    // digits are written to get the same float back.
    p.m_fAlarmLow = 3.8f;
    p.m_fAlarmHigh = 20.5f;
    p.m_nDeviceStation = 17;
    p.m_fSensorLow = -1.0f;
    p.m_fSensorHigh = 16.0f;
    p.m_nOutputType = 1;
    p.m_nTempComp = 1;
    p.m_nSensorInput = 4;
    p.m_fStaticLow = 0.5f;
    p.m_fStaticHigh = 40.0f;
    p.m_nStaticUnit = 5;
    p.m_strSavePath = "/home/技术员/采集 数据";
    p.m_nRecordNo = 12345;
}

// At namespace scope so that the trace sink, a lambda without captures, can reach it.
std::vector<std::string> g_traces;

} // namespace

// ---- Access table ----

TEST(AccessTable, AllFlagsClearUntilAModelIsSelected) {
    // The table is one for the whole process; look at it in a freshly started copy of this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style starts the program anew for the statement instead of only forking, so
    // a model selected by an earlier test is not inherited. The loop also asks for -1 and
    // PARA_CODE_COUNT, one code outside the table at each end; the exit code carries the answer
    // back.
    EXPECT_EXIT(
        {
            bool bAnySet = false;
            for (int nCode = -1; nCode <= PARA_CODE_COUNT; ++nCode)
                bAnySet = bAnySet || CmyProductorPara::IsParaValid(nCode) || CmyProductorPara::IsParaVisible(nCode) ||
                          CmyProductorPara::IsParaWritable(nCode) || CmyProductorPara::IsParaReadable(nCode);
            std::exit(bAnySet ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The expected access mode of each code range is listed per model, and a second table turns a mode
// into the four flags. Each model is selected in turn and the whole list checked, so flags left
// over from the model before would be found out.
TEST(AccessTable, ModesAndFlagsPerModel) {
    struct SRow {
        int nFirst;
        int nLast;
        const char* szSwitch; // "压力开关"
        const char* szMulti;  // "多参数字传感器"
        const char* szTrans;  // "温度/液位/压力变送器"
    };
    // Ranges include both ends. Codes 15..19, for instance, are "R/W" for the first model and "/"
    // for the other two, so switching models has to take rights away as well as grant them.
    const SRow rows[] = {
        {0, 0, "X", "X", "X"},         {1, 1, "R/W", "R/W", "R/W"},   {2, 2, "R", "R", "R"},
        {3, 3, "/", "R", "/"},         {4, 9, "X", "X", "X"},         {10, 10, "R/W", "R/W", "R/W"},
        {15, 19, "R/W", "/", "/"},     {20, 21, "X", "X", "X"},       {22, 26, "R/W", "/", "/"},
        {29, 30, "R/W", "R/W", "R/W"}, {62, 66, "R/W", "R/W", "R/W"}, {71, 71, "", "", ""},
        {84, 87, "R", "R", "R"},       {88, 88, "X", "X", "X"},       {89, 90, "R/W", "R", "R/W"},
        {115, 116, "/", "R", "/"},     {117, 254, "X", "X", "X"},
    };
    // The four flags that must follow from one mode text.
    struct SFlags {
        const char* szMode;
        bool bValue, bVisible, bWrite, bRead;
    };
    // "/" is shown but has no value to read or write, "R" adds value and reading, "R/W" adds
    // writing. "X" and the empty text both give no flag at all.
    const SFlags flags[] = {
        {"X", 0, 0, 0, 0}, {"/", 0, 1, 0, 0}, {"R", 1, 1, 0, 1}, {"R/W", 1, 1, 1, 1}, {"", 0, 0, 0, 0}};
    const std::string models[] = {"压力开关", "多参数字传感器", "温度/液位/压力变送器"};
    // Checked with ASSERT because the loop below indexes the name list by model number; with fewer
    // names it would read past the end.
    ASSERT_EQ(g_szChanPinNames.size(), 3u);
    CmyProductorPara para;
    for (int nModel = 0; nModel < 3; ++nModel) {
        ASSERT_EQ(g_szChanPinNames[nModel], models[nModel]);
        para.SetChanPinName(models[nModel]);
        EXPECT_EQ(para.GetChanPinName(), models[nModel]);
        for (const SRow& row : rows) {
            std::string mode = nModel == 0 ? row.szSwitch : nModel == 1 ? row.szMulti : row.szTrans;
            // The search result is used directly, so a mode newly used in rows needs its line in
            // flags too.
            const SFlags& f =
                *std::find_if(std::begin(flags), std::end(flags), [&](const SFlags& x) { return mode == x.szMode; });
            for (int nCode = row.nFirst; nCode <= row.nLast; ++nCode) {
                SCOPED_TRACE(models[nModel] + " code " + std::to_string(nCode));
                EXPECT_EQ(CmyProductorPara::GetParaAccess(nCode)->strMode, mode);
                EXPECT_EQ(CmyProductorPara::IsParaValid(nCode), f.bValue);
                EXPECT_EQ(CmyProductorPara::IsParaVisible(nCode), f.bVisible);
                EXPECT_EQ(CmyProductorPara::IsParaWritable(nCode), f.bWrite);
                EXPECT_EQ(CmyProductorPara::IsParaReadable(nCode), f.bRead);
            }
        }
        // 254 is the last code with an entry. Beyond it and below 0 there is no entry, and the
        // four questions must answer no without touching the table.
        for (int nCode : {-1, 255, 256}) {
            EXPECT_EQ(CmyProductorPara::GetParaAccess(nCode), nullptr);
            EXPECT_FALSE(CmyProductorPara::IsParaValid(nCode) || CmyProductorPara::IsParaVisible(nCode) ||
                         CmyProductorPara::IsParaWritable(nCode) || CmyProductorPara::IsParaReadable(nCode));
        }
    }

    // A name that is no model (also an empty one, or one differing by a blank) keeps every flag
    // of the last selection ("温度/液位/压力变送器").
    for (const char* szName : {"", "未知型号", "压力开关 "}) {
        // An unknown name is still stored in the model, but the table is only partly changed: the
        // mode text of code 1 becomes empty while the flags stay. Mode text and flags can
        // therefore disagree after such a call.
        para.SetChanPinName(szName);
        EXPECT_EQ(para.m_strChanPinName, szName);
        EXPECT_EQ(CmyProductorPara::GetParaAccess(1)->strMode, "");
        EXPECT_EQ(CmyProductorPara::GetParaAccess(254)->strMode, "X"); // 248..254 keep their modes
        // The flags still answer for the last valid model: 89 is "R/W" there, 15 is "/" (visible,
        // not readable) and 71 has no mode, so it is not valid.
        EXPECT_TRUE(CmyProductorPara::IsParaWritable(89));
        EXPECT_TRUE(CmyProductorPara::IsParaVisible(15) && !CmyProductorPara::IsParaReadable(15));
        EXPECT_FALSE(CmyProductorPara::IsParaValid(71));
    }
}

// ---- Construction, stations, cache ----

TEST(ProductorPara, ConstructionValues) {
    // These are the values before anything is loaded. Several differ from what loading without a
    // file gives: port 1 here and 3 there, station 0 and 2, host wait 0 and 32, scale 0 and 1.
    CmyProductorPara para;
    std::string strDir = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(para.m_strDir, strDir);
    EXPECT_EQ(para.m_strParaFile, strDir + "confige.cfg");
    EXPECT_FALSE(para.m_file.IsScramble());
    EXPECT_EQ(para.m_strVersion, "1.1.1.0");
    EXPECT_EQ(para.m_nBaudRate, 19200);
    EXPECT_EQ(para.m_nDataBits, 8);
    EXPECT_EQ(para.m_nParity, 2);
    EXPECT_EQ(para.m_nStopBits, 1);
    EXPECT_EQ(para.m_nPort, 1);
    EXPECT_EQ(para.m_nStation, 0);
    EXPECT_EQ(para.m_nHostWait, 0);
    EXPECT_EQ(para.m_nMaxStation, 32);
    EXPECT_EQ(para.m_fScale, 0.0f);
    EXPECT_EQ(para.m_fRangeLow, 10.0f);
    EXPECT_EQ(para.m_fRangeHigh, 110.0f);
    // Runs up to and including MAX_STATION, since the arrays are indexed by station or slot number
    // and have an element for 0 too.
    for (int n = 0; n <= MAX_STATION; ++n)
        EXPECT_TRUE(para.m_nFoundStation[n] == 0 && para.m_bOnline[n] == 0);
    for (int n = 0; n < PARA_ENABLE_COUNT; ++n)
        EXPECT_EQ(para.m_bParaEnable[n], 1);
    // Called with no model selected in this object, it must leave every enable flag at 1.
    para.ParaEnable_ByChanPin();
    for (int n = 0; n < PARA_ENABLE_COUNT; ++n)
        EXPECT_EQ(para.m_bParaEnable[n], 1);
    EXPECT_EQ(g_szUnitName[0], "无");
    EXPECT_EQ(g_szUnitName[26], "℃");
    EXPECT_EQ(g_szUnitName[28], "K");
    // The length limit is in GBK bytes, not in characters or UTF-8 bytes: "℃" counts 2 here
    // although it takes 3 bytes in the source.
    for (std::string_view name : g_szUnitName)
        EXPECT_LE(Utf8ToGbk(name).size(), 19u) << name;
}

TEST(ProductorPara, SetStationBounds) {
    // 0 to 32 is stored as given; anything outside is replaced by 2 rather than cut to the nearest
    // end, so 33 gives 2 and not 32.
    const std::pair<int, int> cases[] = {{-1, 2}, {0, 0}, {1, 1}, {32, 32}, {33, 2}, {255, 2}};
    CmyProductorPara para;
    for (auto [nIn, nStored] : cases) {
        // Starts each case from a value that no case expects, so a call that stored nothing would
        // be noticed.
        para.m_nStation = 9;
        para.SetStation(nIn);
        EXPECT_EQ(para.m_nStation, nStored) << nIn;
    }
}

TEST(ProductorPara, FoundStationCacheAndOnlineFlags) {
    g_traces.clear();
    // The sink is process-wide and stays in place after the test, which is why it is taken out
    // again at the end. Each trace is kept as "kind:text", so one comparison checks both.
    SetDebugInfoSink([](ETraceKind eKind, std::string_view strText) {
        g_traces.push_back(std::to_string(TraceKindNumber(eKind)) + ":" + std::string(strText));
    });
    CmyProductorPara para;
    // 0 and 33 lie just outside the slots 1..32. Such calls must neither write beside the arrays
    // nor leave a trace, and the same goes for a station number out of range in a good slot.
    for (int nSlot : {-1, 0, 33}) {
        para.AddFoundStation(nSlot, 5);
        para.SetStationOnline(nSlot);
    }
    for (int nStation : {-1, 0, 33})
        para.AddFoundStation(1, nStation);
    EXPECT_TRUE(g_traces.empty());
    for (int n = 0; n <= MAX_STATION; ++n)
        EXPECT_TRUE(para.m_nFoundStation[n] == 0 && para.m_bOnline[n] == 0) << n;

    para.AddFoundStation(1, 7);
    para.AddFoundStation(32, 3);
    EXPECT_EQ(g_traces, (std::vector<std::string>{"0:在缓存1里增加新找到工位号7", "0:在缓存32里增加新找到工位号3"}));
    EXPECT_EQ(para.m_nFoundStation[1], 7);
    EXPECT_EQ(para.m_nFoundStation[32], 3);
    para.SetStationOnline(32);
    // A station counts as online when its number is stored in some slot or its own flag is set.
    // Slot 1 holds 7, so 7 is online but 1 is not; slot 32 holds 3, which puts 3 online, while 32
    // is online only through SetStationOnline.
    for (int n = -1; n <= 33; ++n)
        EXPECT_EQ(para.IsStationOnline(n), n == 7 || n == 3 || n == 32) << n;

    // Clearing has to empty both sources: station 32 would stay online if only the found numbers
    // were reset.
    para.ClearStationCache();
    for (int n = 0; n <= MAX_STATION; ++n)
        EXPECT_TRUE(para.m_nFoundStation[n] == 0 && !para.IsStationOnline(n)) << n;
    SetDebugInfoSink(nullptr);
}

// ---- Files ----

TEST_F(ProductorParaFiles, StartUpWithNoFilesLoadsTheDefaults) {
    m_para->LoadAll();
    const CmyProductorPara& p = *m_para;
    EXPECT_EQ(p.m_nPort, 3);
    EXPECT_EQ(p.m_nBaudRate, 19200);
    EXPECT_EQ(p.m_nDataBits, 8);
    EXPECT_EQ(p.m_nParity, 2);
    EXPECT_EQ(p.m_nStopBits, 1);
    EXPECT_EQ(p.m_nStation, 2);
    EXPECT_EQ(p.m_nMaxStation, 32);
    EXPECT_EQ(p.m_nHostWait, 32);
    EXPECT_EQ(p.m_nFullWait, 0);
    EXPECT_EQ(p.m_nQuickSearch, 0);
    EXPECT_EQ(p.m_nQuickSearchTimeout, 150);
    EXPECT_EQ(p.m_fRangeLow, 10.0f);
    EXPECT_EQ(p.m_fRangeHigh, 110.0f);
    EXPECT_EQ(p.m_fAlarmLow, 3.5f);
    EXPECT_EQ(p.m_fAlarmHigh, 23.0f);
    EXPECT_EQ(p.m_fScale, 1.0f);
    EXPECT_EQ(p.m_nDeviceStation, 2);
    EXPECT_EQ(p.m_strVersion, "");
    // The joined text is empty only if every one of these strings is empty.
    EXPECT_EQ(p.m_strChanPinName + p.m_strVendor + p.m_strTypeCode + p.m_strHwVersion + p.m_strSwVersion +
                  p.m_strProductNo + p.m_strSavePath,
              "");
    EXPECT_EQ(p.m_nDisplayMode + p.m_nRangeUnit + p.m_nPressUnit + p.m_nOutMode1 + p.m_nOutMode2 + p.m_nOutputReverse +
                  p.m_nOutputType + p.m_nTempComp + p.m_nSensorInput + p.m_nStaticUnit + p.m_nRecordNo,
              0);
    for (float f :
         {p.m_fSetPoint1, p.m_fResetPoint1, p.m_fResetDelay1, p.m_fSetDelay1, p.m_fSetPoint2, p.m_fResetPoint2,
          p.m_fResetDelay2, p.m_fSetDelay2, p.m_fSensorLow, p.m_fSensorHigh, p.m_fStaticLow, p.m_fStaticHigh})
        EXPECT_EQ(f, 0.0f);
    // Reading must not leave an empty file behind; only a save may create one.
    EXPECT_TRUE(m_folder.Names().empty()) << "loading created a file";
}

TEST_F(ProductorParaFiles, HostWaitIsLimitedAfterLoading) {
    // The range is 0..600, and three kinds of odd input have different results: 900 is cut to 600,
    // text without a number reads as 0, and an empty value counts as not set and gives the default
    // 32.
    const std::pair<const char*, int> cases[] = {{"900", 600}, {"-5", 0}, {"600", 600}, {"0", 0},
                                                 {"250", 250}, {"x", 0},  {"", 32}};
    for (auto [szStored, nLoaded] : cases) {
        WriteScrambled("通讯参数", "主机等待时间", szStored);
        m_para->LoadParaFile();
        EXPECT_EQ(m_para->m_nHostWait, nLoaded) << szStored;
    }
}

TEST_F(ProductorParaFiles, WaitAndSearchSettingsAreLimitedAfterLoading) {
    struct CCase {
        const char* pszKey;
        const char* pszStored;
        // A pointer to the field a case checks, so one loop serves settings held in different
        // members.
        int CmyProductorPara::*pField;
        int nLoaded;
    };
    // The two switches take any nonzero number as on, so 7 and -1 both load as 1. The timeout is
    // kept within 20..2000, and an empty value gives 150 rather than the lower limit.
    const CCase cases[] = {
        {"完整等待", "1", &CmyProductorPara::m_nFullWait, 1},
        {"完整等待", "7", &CmyProductorPara::m_nFullWait, 1},
        {"完整等待", "", &CmyProductorPara::m_nFullWait, 0},
        {"快速搜索", "-1", &CmyProductorPara::m_nQuickSearch, 1},
        {"快速搜索", "0", &CmyProductorPara::m_nQuickSearch, 0},
        {"快速搜索超时", "5", &CmyProductorPara::m_nQuickSearchTimeout, 20},
        {"快速搜索超时", "3000", &CmyProductorPara::m_nQuickSearchTimeout, 2000},
        {"快速搜索超时", "400", &CmyProductorPara::m_nQuickSearchTimeout, 400},
        {"快速搜索超时", "", &CmyProductorPara::m_nQuickSearchTimeout, 150},
    };
    // All cases write to the same file, so keys from earlier cases are still in it. That does no
    // harm, as each case overwrites its own key and looks only at its own field.
    for (const CCase& c : cases) {
        WriteScrambled("通讯参数", c.pszKey, c.pszStored);
        m_para->LoadParaFile();
        EXPECT_EQ((*m_para).*c.pField, c.nLoaded) << c.pszKey << "=" << c.pszStored;
    }
}

// The network allowance is set by hand in the plain file: loaded within 0..10000 ms, never written.
TEST_F(ProductorParaFiles, NetAllowanceIsReadLimitedAndLeftAsItIs) {
    const std::pair<const char*, int> cases[] = {{"", 100}, {"250", 250}, {"-3", 0}, {"20000", 10000}};
    for (auto [szStored, nLoaded] : cases) {
        // Written with a default CmyFile, which does not scramble, because ReadCommSettings looks
        // for this key in plain text.
        CmyFile().WriteString(m_folder.File("confige.cfg"), "通讯参数", "网络余量", szStored);
        m_para->ReadCommSettings();
        EXPECT_EQ(m_para->m_nNetAllowance, nLoaded) << szStored;
    }
    // The last case has left 20000 in the file. Saving must leave that text alone, so neither 42
    // nor the limited 10000 may take its place.
    m_para->m_nNetAllowance = 42;
    m_para->SaveCommSettings();
    const std::string strAfter = ReadBytes(m_folder.File("confige.cfg"));
    EXPECT_NE(strAfter.find(Utf8ToGbk("网络余量=20000\r\n")), std::string::npos) << "the hand-set value stays";
    EXPECT_EQ(strAfter.find("=42"), std::string::npos);
}

TEST_F(ProductorParaFiles, EveryKeyRoundTripsThroughSaveAndLoad) {
    FillDistinct(*m_para);
    m_para->SaveCommSettings();
    m_para->SaveAll();
    auto next = NextRun();
    // A new model is used for loading, so equal fields can only have come from the file.
    next->LoadAll();
    ExpectSameFileFields(*m_para, *next);
    EXPECT_EQ(next->m_strVersion, "") << "nothing writes the version";

    // Each operation on its own reads back what its own save wrote, and nothing else.
    auto other = NextRun();
    // Starts with the same values that are already on disk. Each step below then changes one
    // group, saves it and loads only that group into next.
    FillDistinct(*other);
    other->m_nPort = 8;
    other->SaveCommSettings();
    next->ReadCommSettings();
    EXPECT_EQ(next->m_nPort, 8);
    other->m_strSavePath = "/data";
    other->m_nRecordNo = 1;
    other->SaveFileInfo();
    next->ReadFileInfo();
    EXPECT_EQ(next->m_strSavePath, "/data");
    other->m_nMaxStation = 5;
    other->SaveParaFile();
    next->LoadParaFile();
    EXPECT_EQ(next->m_nMaxStation, 5);
    // Holds only if each partial save and load left the other groups as they were; a save that
    // reset foreign keys or a load that fell back to defaults would show here.
    ExpectSameFileFields(*other, *next);
}

TEST_F(ProductorParaFiles, NewParameterFileHoldsTheKeysInSaveOrder) {
    FillDistinct(*m_para);
    m_para->SaveAll();
    const char* keys[] = {
        "最大工位数",        "主机等待时间",   "产品名称",        "厂商名称",        "产品类型代码",
        "硬件版本号",        "软件版本号",     "产品编号",        "显示模式",        "显示单位",
        "压力输出单位",      "显示值比例迁移", "第1路输出设定值", "第1路复位设定值", "第1路复位延时时间",
        "第1路输出延时时间", "第1路输出方式",  "第2路输出设定值", "第2路复位设定值", "第2路复位延时时间",
        "第2路输出延时时间", "第2路输出方式",  "变送器下限",      "变送器上限",      "模拟输出反向",
        "模拟输出下限",      "模拟输出上限",   "产品工位号",      "传感器下限",      "传感器上限",
        "模拟输出类型",      "启动温度补偿",   "传感器输入类型",  "静压传感器下限",  "静压传感器上限",
        "静压显示单位",      "文件路径",       "保存编号",        "完整等待",        "快速搜索",
        "快速搜索超时",      "发布到MQTT",     "MQTT服务器",      "MQTT主题前缀",    "MQTT用户名",
        "MQTT密码文件",      "MQTT CA文件"};
    // Sections in order of first use: 通讯参数, 基本信息, 产品参数, 数据采集; keys 37 and 38 join 基本信息.
    std::vector<std::string> expected;
    // Names are turned into GBK first and then scrambled, because the file holds GBK bytes;
    // scrambling the UTF-8 text would give other bytes.
    auto section = [](const char* sz) { return "[" + CmyFile::Scramble(Utf8ToGbk(sz)) + "]"; };
    auto key = [&](int n) { return CmyFile::Scramble(Utf8ToGbk(keys[n])); };
    expected.push_back(section("通讯参数"));
    expected.push_back(key(0));
    expected.push_back(key(1));
    // The wait and search keys come late in saving order (indexes 38 to 40) but stand here,
    // because a new key is added to the end of its section if that section already exists.
    for (int n = 38; n < 41; ++n)
        expected.push_back(key(n));
    expected.push_back("");
    expected.push_back(section("基本信息"));
    expected.push_back(key(2));
    expected.push_back(key(36));
    expected.push_back(key(37));
    expected.push_back("");
    expected.push_back(section("产品参数"));
    for (int n = 3; n < 36; ++n)
        expected.push_back(key(n));
    expected.push_back("");
    expected.push_back(section("数据采集"));
    for (int n = 41; n < 47; ++n)
        expected.push_back(key(n));

    std::string data = ReadBytes(m_folder.File("confige.cfg"));
    std::vector<std::string> lines;
    // Splits at CRLF only, so a line ended by LF alone would stick to the next one and break the
    // comparison.
    for (std::size_t start = 0, end; (end = data.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = data.substr(start, end - start);
        // Section lines and blank lines are kept whole; from a key line only the part before the
        // first "=" is kept, as the values do not matter here. Asking for line[0] of an empty line
        // is allowed, since std::string yields a null character there.
        lines.push_back(line[0] == '[' || line.empty() ? line : line.substr(0, line.find('=')));
    }
    EXPECT_EQ(lines, expected);
    // The file is nothing but scrambled sections and keys: no plain name shows.
    EXPECT_EQ(data.find(Utf8ToGbk("参数")), std::string::npos);
}

TEST_F(ProductorParaFiles, DisplayModeLoadsItsOwnKeyThenTheOlderOne) {
    // With only the older key present its value 4 is used. Once both keys exist the newer one
    // decides, whatever the older one says.
    WriteScrambled("产品参数", "主副屏显示信息", "4");
    m_para->LoadParaFile();
    EXPECT_EQ(m_para->m_nDisplayMode, 4) << "older file";
    WriteScrambled("产品参数", "显示模式", "2");
    m_para->LoadParaFile();
    EXPECT_EQ(m_para->m_nDisplayMode, 2) << "the key saving writes wins";
    // A value found under neither key so far. If saving wrote to the older key, the next run would
    // load 2 instead of 1.
    m_para->m_nDisplayMode = 1;
    m_para->SaveParaFile();
    auto next = NextRun();
    next->LoadParaFile();
    EXPECT_EQ(next->m_nDisplayMode, 1);
}

TEST_F(ProductorParaFiles, BothConfigNamesAreOneFileInTheWorkingFolder) {
    // Whichever save comes first creates the file; the other joins it.
    FillDistinct(*m_para);
    // The parameter save comes first and gives the file its lower-case name; the communication
    // save must then find and extend that file instead of making a second one in its own spelling.
    m_para->SaveAll();
    m_para->SaveCommSettings();
    EXPECT_EQ(m_folder.Names(), std::set<std::string>{"confige.cfg"});
    std::string data = ReadBytes(m_folder.File("confige.cfg"));
    // Plain and scrambled entries share the file, and the plain section keeps its readable header
    // directly above its keys.
    EXPECT_NE(data.find(Utf8ToGbk("[通讯参数]\r\n串口号=7\r\n波特率=4800\r\n")), std::string::npos)
        << "plain keys readable in an editor";
    auto next = NextRun();
    next->LoadAll();
    ExpectSameFileFields(*m_para, *next);

    // A file copied from Windows under another spelling serves both as well.
    std::filesystem::rename(m_folder.File("confige.cfg"), m_folder.File("CONFIGE.CFG"));
    auto copied = NextRun();
    copied->LoadAll();
    ExpectSameFileFields(*m_para, *copied);
    // Saving through either route must go into the file found, without creating one under the
    // usual name.
    copied->m_nPort = 2;
    copied->SaveCommSettings();
    copied->SaveAll();
    EXPECT_EQ(m_folder.Names(), std::set<std::string>{"CONFIGE.CFG"});

    // A parameter file elsewhere is only ever its exact name.
    m_para->SetParaFilePath(m_folder.File("other.cfg"));
    m_para->SaveParaFile();
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"CONFIGE.CFG", "other.cfg"}));
}

TEST_F(ProductorParaFiles, ReadsTheConfigurationFileMadeOnWindows) {
    // The sample is copied byte for byte into the private folder, so its encoding and line ends
    // stay as they were and the stored sample itself is not touched.
    WriteBytes(m_folder.File("Confige.cfg"), ReadBytes(QUORVEL_FIXTURES "/windows_confige.cfg"));
    m_para->LoadAll();
    EXPECT_EQ(m_para->m_strVersion, "5.0.0.1");
    EXPECT_EQ(m_para->m_nPort, 4);
    EXPECT_EQ(m_para->m_nBaudRate, 9600);
    EXPECT_EQ(m_para->m_nDataBits, 7);
    EXPECT_EQ(m_para->m_nParity, 1);
    EXPECT_EQ(m_para->m_nStopBits, 2);
    EXPECT_EQ(m_para->m_nStation, 40); // stored as the file has it
    EXPECT_EQ(m_para->m_nHostWait, 32);
}

TEST_F(ProductorParaFiles, DamagedFilesLoadDefaultsForWhatCannotBeRead) {
    std::string junk(4096, '\0');
    // 131 is odd, so the lowest byte goes through all 256 values before it repeats: 7, 138, 13 and
    // so on, sixteen rounds in 4096 bytes. The junk therefore also holds zero bytes, line ends,
    // "[" and "=".
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 131 + 7);
    // In order: bytes without structure, lines with no "=" or no name, a key of 1048576
    // characters, and values that are not valid GBK.
    const std::string contents[] = {
        junk,
        "no equals sign\r\n[\r\n=\r\n" + Utf8ToGbk("[通讯参数]\r\n串口号\r\n"),
        Utf8ToGbk("[通讯参数]\r\n") + std::string(1 << 20, 'K') + "=1\r\n",
        Utf8ToGbk("[通讯参数]\r\n波特率=\xFF\xFE\r\n串口号=5\xFF\r\n"),
    };
    for (const std::string& content : contents) {
        WriteBytes(m_folder.File("Confige.cfg"), content);
        auto para = NextRun();
        para->LoadAll();
        EXPECT_EQ(para->m_nDataBits, 8);
        EXPECT_EQ(para->m_nHostWait, 32);
        EXPECT_EQ(para->m_fAlarmHigh, 23.0f);
        // 3 is the default where no port can be read; 5 comes from the last content, where a digit
        // stands before the invalid byte.
        EXPECT_TRUE(para->m_nPort == 3 || para->m_nPort == 5);
        // Saving onto the damaged file must also work: what was loaded from it has to come back
        // unchanged in the next run.
        para->SaveAll();
        para->SaveCommSettings();
        auto next = NextRun();
        next->LoadAll();
        ExpectSameFileFields(*para, *next);
    }
    // Invalid GBK is no number ("??" reads 0); a number before it still counts.
    auto last = NextRun();
    // The content is written again because the saves in the loop have changed the file.
    WriteBytes(m_folder.File("Confige.cfg"), contents[3]);
    last->ReadCommSettings();
    // The key is present and has a value, so it reads as 0 and not as the default 19200 that an
    // absent or empty value would give.
    EXPECT_EQ(last->m_nBaudRate, 0);
    EXPECT_EQ(last->m_nPort, 5);
}

TEST_F(ProductorParaFiles, FailedSaveLeavesThePreviousFilesIntact) {
    FillDistinct(*m_para);
    m_para->SaveCommSettings();
    m_para->SaveAll();
    std::string before = ReadBytes(m_folder.File("Confige.cfg"));
    auto changed = NextRun();
    // Loaded first, so it differs from the file only in the two fields changed next; a save that
    // got through in spite of the fault would alter the bytes.
    changed->LoadAll();
    changed->m_nPort = 1;
    changed->m_strVendor = "新厂商";
    // Stops the save at three stages: while writing, while flushing to disk and while putting the
    // new file in place. At each of them the old content must still be there, with no extra file
    // left in the folder.
    for (EProfileFault fault : {EProfileFault::Write, EProfileFault::Sync, EProfileFault::Rename}) {
        SetProfileFault(fault);
        changed->SaveAll();
        changed->SaveCommSettings();
        // The fault setting is global, so it is withdrawn before the checks; otherwise it would
        // also stop saves in later tests.
        SetProfileFault(EProfileFault::None);
        EXPECT_EQ(ReadBytes(m_folder.File("Confige.cfg")), before);
        EXPECT_EQ(m_folder.Names(), std::set<std::string>{"Confige.cfg"});
    }
    auto next = NextRun();
    next->LoadAll();
    ExpectSameFileFields(*m_para, *next);
}

TEST_F(ProductorParaFiles, UnwritableFolderLosesNoFile) {
    FillDistinct(*m_para);
    EXPECT_TRUE(m_para->SaveCommSettings().Ok());
    EXPECT_TRUE(m_para->SaveAll().Ok());
    std::string before = ReadBytes(m_folder.File("Confige.cfg"));
    // Without write permission on the folder no file can be created or renamed in it. Root is not
    // held back by this, which is why the saves run in a child that has dropped its rights.
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0555), 0);
    // Each save says why it failed; run where the folder really is unwritable.
    const std::string strTold = InChild(
        [this] {
            m_para->m_nPort = 1;
            m_para->m_strVendor = "丢失";
            // The first two results are kept in variables because the path must be changed between
            // them and the third save. Both name the shared configuration file, the third one
            // new.cfg.
            const CSaveResult all = m_para->SaveAll();
            const CSaveResult comm = m_para->SaveCommSettings();
            m_para->SetParaFilePath(m_folder.File("new.cfg"));
            return FailureTexts({all, comm, m_para->SaveParaFile()});
        },
        true);
    ::chmod(m_folder.Path().c_str(), 0700);
    const std::string strDenied = ": " + Reason(EACCES) + "\n";
    EXPECT_EQ(strTold, "保存文件失败: " + m_folder.File("Confige.cfg") + strDenied +
                           "保存文件失败: " + m_folder.File("Confige.cfg") + strDenied +
                           "保存文件失败: " + m_folder.File("new.cfg") + strDenied);
    EXPECT_EQ(ReadBytes(m_folder.File("Confige.cfg")), before);
    EXPECT_EQ(m_folder.Names(), std::set<std::string>{"Confige.cfg"});
}

// A disk that fills up part-way (a file-size limit refuses the bytes beyond it): every save says so
// and the previous files stay whole.
TEST_F(ProductorParaFiles, SaveOnAFullDiskSaysWhyAndKeepsThePreviousFile) {
    FillDistinct(*m_para);
    // With a separate parameter file the two kinds of save can be told apart: each message has to
    // name the file that its own save was writing.
    m_para->SetParaFilePath(m_folder.File("set1.cfg"));
    ASSERT_TRUE(m_para->SaveCommSettings().Ok());
    ASSERT_TRUE(m_para->SaveAll().Ok());
    const std::string strConfig = ReadBytes(m_folder.File("Confige.cfg"));
    const std::string strPara = ReadBytes(m_folder.File("set1.cfg"));
    const std::string strTold = InChild(
        [this] {
            m_para->m_strVendor = std::string(200, 'v');
            // The entries of a braced list are evaluated from left to right, so the four saves run
            // in the order in which their messages are expected.
            return FailureTexts(
                {m_para->SaveCommSettings(), m_para->SaveParaFile(), m_para->SaveFileInfo(), m_para->SaveAll()});
        },
        false, 64);
    const std::string strFull = ": " + Reason(EFBIG) + "\n";
    const std::string strConfigTold = "保存文件失败: " + m_folder.File("Confige.cfg") + strFull;
    const std::string strParaTold = "保存文件失败: " + m_folder.File("set1.cfg") + strFull;
    // Only the first save writes the configuration file; the parameter, file information and
    // complete saves all go to set1.cfg, hence the same line three times. The limit of 64 bytes is
    // too small for either file.
    EXPECT_EQ(strTold, strConfigTold + strParaTold + strParaTold + strParaTold);
    EXPECT_EQ(ReadBytes(m_folder.File("Confige.cfg")), strConfig);
    EXPECT_EQ(ReadBytes(m_folder.File("set1.cfg")), strPara);
    // No half-written file may remain beside the two old ones.
    EXPECT_EQ(m_folder.Names(), (std::set<std::string>{"Confige.cfg", "set1.cfg"}));
}
