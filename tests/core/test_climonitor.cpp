// quorvel-cli monitor on the simulator's tap while a master drives the bus: our own command line
// (whose trace says what it sent and took) and mbpoll for the standard codes. The monitor's frames
// match the master's one for one, however the tap delivers them; garbled frames are flagged; Ctrl+C
// ends with the statistics; the tap's writer side never receives a byte.

#include "platform/gbk.h"
#include "platform/tracekinds.h"
#include "platform/tracelistener.h"
#include "tests/core/clirun.h"
#include "tests/core/simprocess.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kSim = QUORVEL_BIN_DIR "/quorvel-sim";

// One line of the monitor's JSON output, cut down to what the tests compare. A station or function
// code given as null becomes -1, and strLine keeps the whole line for failure messages and for
// comparing a replay word for word.
struct CHeard {
    std::string strDir;
    std::string strHex;
    int nStation = -1;
    int nFc = -1;
    bool bCrc = false;
    // Says only that the line has a reply_ms value, not how large it is; the tests take its
    // presence as the sign that a reply was paired with a request.
    bool bReplyMs = false;
    bool bUnanswered = false;
    std::string strLine;
};

// Finds one value by its key without a JSON parser: a quoted string up to the next quote, or a
// bare word up to a comma or closing brace. So "fc":3, gives 3 and "dir":"reply" gives reply. A
// key that is absent gives the same empty string as an empty value. The key goes into the pattern
// unescaped, so it must hold no regex characters.
std::string Field(const std::string& strLine, const std::string& strKey) {
    const std::regex re("\"" + strKey + "\":(\"[^\"]*\"|[^,}]*)");
    std::smatch match;
    if (!std::regex_search(strLine, match, re))
        return "";
    std::string strValue = match[1];
    return strValue.starts_with('"') ? strValue.substr(1, strValue.size() - 2) : strValue;
}

// Takes one JSON object per line and keeps their order, which the frame by frame comparisons rely
// on. Each line must carry station and fc as a number or null: for an absent key Field returns an
// empty string, on which std::stoi throws.
std::vector<CHeard> ParseJson(const std::string& strOut) {
    std::vector<CHeard> heard;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        CHeard h;
        h.strLine = strLine;
        h.strDir = Field(strLine, "dir");
        h.strHex = Field(strLine, "hex");
        h.nStation = Field(strLine, "station") == "null" ? -1 : std::stoi(Field(strLine, "station"));
        h.nFc = Field(strLine, "fc") == "null" ? -1 : std::stoi(Field(strLine, "fc"));
        h.bCrc = Field(strLine, "crc") == "true";
        h.bReplyMs = !Field(strLine, "reply_ms").empty();
        h.bUnanswered = Field(strLine, "unanswered") == "true";
        heard.push_back(h);
    }
    return heard;
}

// The frames a master's verbose trace shows: what it sent ("●发:", "●重发N:") and what it took ("收:").
void MasterTrace(const std::string& strErr, std::vector<std::string>& sent, std::vector<std::string>& taken) {
    std::istringstream in(strErr);
    // In the first pattern group 1 is the marker and group 2 the bytes, in the second the bytes
    // are group 1. Repeats are collected as frames of their own because the monitor hears them as
    // separate requests. A line with nothing after "收:" does not match, so a try that took no
    // bytes adds no reply.
    const std::regex reSent("\t(●发|●重发[12]):(.*)$"), reTaken("\t收:(.+)$");
    std::smatch match;
    for (std::string strLine; std::getline(in, strLine);) {
        if (std::regex_search(strLine, match, reSent))
            sent.push_back(match[2]);
        else if (std::regex_search(strLine, match, reTaken))
            taken.push_back(match[1]);
    }
}

class CliMonitor : public ::testing::Test {
protected:
    std::string Link() const { return m_folder.File("bus"); }
    std::string Tap() const { return m_folder.File("tap"); }
    std::string SimOut() const { return m_folder.File("sim-out.txt"); }

    // Starts the monitor on the tap and waits until it listens.
    std::unique_ptr<CCliProcess> StartMonitor(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--port", Tap(), "--format", "json", "monitor"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto pMonitor = std::make_unique<CCliProcess>(m_folder.Path(), args);
        // Looks at the monitor's standard error up to 300 times, 10 ms apart, so for about 3
        // seconds. A master started sooner could speak before anyone listens. When the word never
        // appears the monitor is returned all the same, and the failure shows in the test's later
        // checks.
        for (int i = 0; i < 300 && ReadBytes(m_folder.File("cli-err.txt")).find("监听") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        return pMonitor;
    }

    // Ends the monitor as Ctrl+C does, once what was said has had time to reach it.
    CCliRun StopMonitor(CCliProcess& monitor) {
        std::this_thread::sleep_for(300ms);
        monitor.Signal(SIGINT);
        return monitor.Wait();
    }

    // Our command line as the master, its trace on standard error.
    CCliRun Master(int nStation, std::vector<std::string> command) {
        // The -v is what puts the trace on standard error that MasterTrace reads.
        std::vector<std::string> args{"--port", Link(), "-n", std::to_string(nStation), "-v"};
        args.insert(args.end(), command.begin(), command.end());
        return RunCli(m_master.Path(), args);
    }

    CTempFolder m_folder;
    // The master runs in a folder of its own, so that nothing it writes there touches the
    // cli-err.txt that StartMonitor watches.
    CTempFolder m_master;
};

// Without chunking and with a USB latency timer's 16 ms chunks.
class CliMonitorOnTap : public CliMonitor, public ::testing::WithParamInterface<int> {};

TEST_P(CliMonitorOnTap, ItsExchangesMatchTheMastersTraceOneForOne) {
    std::vector<std::string> sent, taken;
    CCliRun run;
    {
        // Lives only in this block: the monitor has to be stopped while the tap still exists, and
        // SimOut is read after the simulator is gone.
        CSimProcess sim(kSim, Link(),
                        {"--stations", "1,3", "--line-time", "--tap", Tap(), "--tap-chunk", std::to_string(GetParam())},
                        SimOut());
        ASSERT_TRUE(sim.IsReady());
        auto pMonitor = StartMonitor();
        // Nine commands to each of two stations make the 18 exchanges expected in the statistics
        // below, so a command added here changes that number.
        const std::vector<std::vector<std::string>> commands = {
            {"read", "84"}, {"read", "2"},  {"read", "84"},        {"live"},       {"current"},
            {"adc"},        {"ident", "2"}, {"write", "66", "10"}, {"read", "66"},
        };
        for (int nStation : {1, 3})
            for (const auto& command : commands) {
                // RunCli returns with the finished run before the next one starts, so sent and
                // taken grow in the order the frames crossed the bus.
                const CCliRun master = Master(nStation, command);
                ASSERT_EQ(master.nExit, 0) << master.strErr;
                MasterTrace(master.strErr, sent, taken);
            }
        run = StopMonitor(*pMonitor);
    }
    EXPECT_EQ(run.nExit, 0) << "Ctrl+C ends a monitor normally: " << run.strErr;
    EXPECT_NE(run.strErr.find("统计:"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("交换 18, CRC错误 0, 无应答 0"), std::string::npos) << run.strErr;
    std::vector<std::string> requests, replies;
    for (const CHeard& h : ParseJson(run.strOut)) {
        EXPECT_TRUE(h.bCrc) << h.strLine;
        if (h.strDir == "request")
            requests.push_back(h.strHex);
        else if (h.strDir == "reply" && h.bReplyMs)
            replies.push_back(h.strHex);
        else
            ADD_FAILURE() << "neither a request nor a paired reply: " << h.strLine;
    }
    EXPECT_EQ(requests, sent);
    EXPECT_EQ(replies, taken);
    EXPECT_NE(ReadBytes(SimOut()).find("tap: 0 bytes written by the listener"), std::string::npos)
        << ReadBytes(SimOut());
}

// The parameter is the value for --tap-chunk; googletest names the two runs by index, /0 and /1,
// not by 0 and 16.
INSTANTIATE_TEST_SUITE_P(Chunks, CliMonitorOnTap, ::testing::Values(0, 16));

// Station 1 garbles two replies and answers the third try properly, so its master still succeeds.
// Station 3 answers once under another address, which the monitor must show as station 4's reply,
// paired with nothing, while the request to station 3 stays unanswered.
TEST_F(CliMonitor, GarbledRepliesAreFlaggedAndAStrangersReplyLeavesTheRequestUnanswered) {
    CCliRun run;
    {
        CSimProcess sim(kSim, Link(),
                        {"--stations", "1,3", "--line-time", "--tap", Tap(), "--tap-chunk", "16", "--fault",
                         "1:wrong-crc:2", "--fault", "3:other-station:1"},
                        SimOut());
        ASSERT_TRUE(sim.IsReady());
        auto pMonitor = StartMonitor();
        EXPECT_EQ(Master(1, {"read", "84"}).nExit, 0);
        // The exit code is left unchecked; what counts here is what the monitor heard.
        Master(3, {"read", "84"});
        run = StopMonitor(*pMonitor);
    }
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    int nBad = 0, nGoodReplies = 0, nStranger = 0, nUnanswered3 = 0;
    for (const CHeard& h : ParseJson(run.strOut)) {
        // The order of the branches matters: garbled frames are taken out first, then the
        // stranger's reply, which would otherwise count as a good one and fail for having no
        // reply_ms. Good requests pass through with only the check against "unknown".
        if (!h.bCrc) {
            ++nBad;
            EXPECT_EQ(h.strDir, "reply") << h.strLine;
            EXPECT_EQ(h.nStation, 1) << h.strLine;
        } else if (h.strDir == "reply" && h.nStation == 4) {
            ++nStranger;
            EXPECT_FALSE(h.bReplyMs) << "paired with nothing: " << h.strLine;
        } else if (h.bUnanswered) {
            // Lines marked unanswered for station 1 are let through without being counted.
            nUnanswered3 += h.nStation == 3 ? 1 : 0;
        } else if (h.strDir == "reply") {
            ++nGoodReplies;
            EXPECT_TRUE(h.bReplyMs) << h.strLine;
        }
        EXPECT_NE(h.strDir, "unknown") << h.strLine;
    }
    EXPECT_EQ(nBad, 2) << run.strOut;
    EXPECT_EQ(nStranger, 1) << run.strOut;
    EXPECT_GE(nUnanswered3, 1) << run.strOut;
    EXPECT_GE(nGoodReplies, 2) << "the third try of station 1 and a later one of station 3: " << run.strOut;
    EXPECT_NE(run.strErr.find("CRC错误 2"), std::string::npos) << run.strErr;
}

// mbpoll's verbose output (libmodbus's debug) shows what it sent as "[01][03]..." and what it took
// as "<01><83>...".
void MbpollTrace(const std::string& strOut, std::vector<std::string>& sent, std::vector<std::string>& taken) {
    std::istringstream in(strOut);
    // Matches a byte in either kind of bracket; the line's first character decides the direction.
    // "[01][03]" becomes "01 03", the spacing of the monitor's hex field, so both can be compared
    // as strings.
    const std::regex reByte("[\\[<]([0-9A-F]{2})[\\]>]");
    for (std::string strLine; std::getline(in, strLine);) {
        if (strLine.empty() || (strLine[0] != '[' && strLine[0] != '<') || strLine.find("address") != std::string::npos)
            continue;
        std::string strHex;
        for (std::sregex_iterator it(strLine.begin(), strLine.end(), reByte), end; it != end; ++it)
            strHex += (strHex.empty() ? "" : " ") + (*it)[1].str();
        (strLine[0] == '[' ? sent : taken).push_back(strHex);
    }
}

// Joins the arguments with spaces and hands them to the shell unquoted, so none may hold spaces or
// shell characters. The space after the last one also keeps it apart from 2>&1. The exit status is
// dropped, and a failed popen gives an empty string.
std::string RunCapture(const std::vector<std::string>& args) {
    std::string strCommand;
    for (const std::string& strArg : args)
        strCommand += strArg + " ";
    std::string strOut;
    if (FILE* pPipe = popen((strCommand + "2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pPipe)) > 0;)
            strOut.append(buf, n);
        // Waits for the command to end, so one mbpoll is done before the next starts.
        pclose(pPipe);
    }
    return strOut;
}

TEST_F(CliMonitor, TheStandardCodesOfALibmodbusMasterAreFramedAndPaired) {
    std::vector<std::string> sent, taken;
    CCliRun run;
    {
        CSimProcess sim(kSim, Link(), {"--stations", "1", "--line-time", "--tap", Tap(), "--tap-chunk", "16"},
                        SimOut());
        ASSERT_TRUE(sim.IsReady());
        auto pMonitor = StartMonitor();
        // mbpoll: read holding (3), read input (4), write one register (6), write two (16); the
        // instruments refuse the standard codes with exception 1.
        const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> polls = {
            {{"-t", "4", "-r", "1", "-c", "3"}, {}},
            {{"-t", "3", "-r", "2", "-c", "2"}, {}},
            {{"-t", "4", "-r", "5"}, {"99"}},
            {{"-t", "4", "-r", "1"}, {"7", "8"}}};
        // The values to write follow the port on the command line; without them mbpoll reads. With
        // -1 it polls once, giving one request for each entry.
        for (const auto& [options, values] : polls) {
            std::vector<std::string> args{"mbpoll", "-m", "rtu", "-a", "1", "-b", "19200", "-P", "even", "-1", "-v"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(Link());
            args.insert(args.end(), values.begin(), values.end());
            MbpollTrace(RunCapture(args), sent, taken);
        }
        run = StopMonitor(*pMonitor);
    }
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    std::vector<std::string> requests, replies;
    std::vector<int> requestFcs;
    for (const CHeard& h : ParseJson(run.strOut)) {
        EXPECT_TRUE(h.bCrc) << h.strLine;
        if (h.strDir == "request") {
            requests.push_back(h.strHex);
            requestFcs.push_back(h.nFc);
        } else {
            EXPECT_EQ(h.strDir, "reply") << h.strLine;
            EXPECT_TRUE(h.bReplyMs) << h.strLine;
            EXPECT_NE(h.strLine.find("\"meaning\":\"非法功能\""), std::string::npos) << h.strLine;
            replies.push_back(h.strHex);
        }
    }
    EXPECT_EQ(requestFcs, (std::vector<int>{3, 4, 6, 16}));
    EXPECT_EQ(requests, sent);
    EXPECT_EQ(replies, taken);
    // Register 1 on mbpoll's command line is address 0 in the frame: station 01, code 03, start 00
    // 00, count 00 03.
    EXPECT_NE(run.strOut.find("\"command\":\"读保持寄存器\",\"crc\":true,\"hex\":\"01 03 00 00 00 03"),
              std::string::npos)
        << run.strOut;
}

TEST_F(CliMonitor, ASavedListeningReplaysToTheSameFramesAndTheFramesReachTheTrace) {
    const std::string strSocket = m_folder.File("trace.sock");
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(strSocket));
    CCliRun run;
    {
        CSimProcess sim(kSim, Link(), {"--stations", "1", "--line-time", "--tap", Tap()}, SimOut());
        ASSERT_TRUE(sim.IsReady());
        // Only the monitor sends to this viewer.
        setenv("QUORVEL_TRACE_SOCKET", strSocket.c_str(), 1);
        auto pMonitor = StartMonitor({"--save", "bus.cap", "--trace"});
        // The monitor got its copy of the environment when it started; the masters started below
        // must not inherit the variable.
        unsetenv("QUORVEL_TRACE_SOCKET");
        Master(1, {"read", "84"});
        Master(1, {"live"});
        Master(5, {"read", "84"}); // nobody at station 5
        run = StopMonitor(*pMonitor);
    }
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::vector<std::string> traced;
    // Reads until Receive returns something other than 1 and keeps only the listened lines, turned
    // from GBK into UTF-8 to match the literals here.
    for (CTraceLine line; listener.Receive(line, 200) == 1;)
        if (line.nKind == TraceKindNumber(ETraceKind::Listened))
            traced.push_back(GbkToUtf8(line.strGbk));
    // Two answered commands give a request and a reply each, so at least 4 lines; stopping here
    // also guards traced[0].
    ASSERT_GE(traced.size(), 4u);
    EXPECT_EQ(traced[0].rfind("请求 站1 读参数 84 READ_SLL", 0), 0u) << traced[0];

    // Runs in the folder the monitor ran in, where the relative name bus.cap leads to the saved
    // file.
    const CCliRun replay = RunCli(m_folder.Path(), {"--format", "json", "monitor", "--replay", "bus.cap"});
    EXPECT_EQ(replay.nExit, 0) << replay.strErr;
    const std::vector<CHeard> live = ParseJson(run.strOut), again = ParseJson(replay.strOut);
    // Must stop the test on a mismatch, since the loop indexes both lists by live's size. Whole
    // lines are compared, so the reply times have to come out the same in the replay too.
    ASSERT_EQ(live.size(), again.size()) << run.strOut << "\n---\n" << replay.strOut;
    for (size_t i = 0; i < live.size(); ++i)
        EXPECT_EQ(live[i].strLine, again[i].strLine);
    EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](const CHeard& h) { return h.bUnanswered; }))
        << "station 5 never answered: " << run.strOut;
}

} // namespace
