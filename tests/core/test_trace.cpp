// The debug trace channel: lines reach a viewer in order with their kinds and byte counts, cost
// nothing without a viewer, and a viewer that stops reading cannot hold the sender up.

#include "platform/gbk.h"
#include "platform/tracechannel.h"
#include "platform/tracelistener.h"

#include "tempfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How the viewers name this test program as a sender.
std::string Self() {
    return std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "]";
}

struct SentLine {
    int nKind;
    std::string strUtf8;
};

// Trace lines as the communication code sends them, including an empty one.
const SentLine kLines[] = {
    {0, "●发:01 48 3C 04 32 C1"},
    {4, "Continue"},
    {1, "收:01 48 3C 42 C8 00 00 5E 0F"},
    {2, "发:6,理收:10,实收:10"},
    {0, ""},
    {111, "压力1.000000,温度25.000000"},
    {10, "ff"},
};

// Each test gets its own socket path in a fresh folder, through the override both sides honour.
class TraceTest : public testing::Test {
protected:
    void SetUp() override { setenv("QUORVEL_TRACE_SOCKET", m_strSocket.c_str(), 1); }
    void TearDown() override { unsetenv("QUORVEL_TRACE_SOCKET"); }

    CTempFolder m_folder;
    std::string m_strSocket = m_folder.File("trace.sock");
};

TEST_F(TraceTest, LinesArriveInOrderWithKindAndByteCount) {
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(m_strSocket));
    EXPECT_TRUE(TraceChannelListening());
    for (const SentLine& line : kLines)
        EXPECT_TRUE(TraceChannelSend(line.nKind, Utf8ToGbk(line.strUtf8)));
    for (const SentLine& sent : kLines) {
        CTraceLine got;
        ASSERT_EQ(listener.Receive(got, 1000), 1);
        std::string strGbk = Utf8ToGbk(sent.strUtf8);
        EXPECT_EQ(got.nKind, sent.nKind);
        EXPECT_EQ(got.nByteCount, static_cast<int>(strGbk.size()) + 1);
        EXPECT_EQ(got.strGbk, strGbk);
        EXPECT_EQ(got.SenderLabel(), Self());
    }
    CTraceLine extra;
    EXPECT_EQ(listener.Receive(extra, 0), 0);
}

// Sends one raw message as another program would: the header, then the payload bytes as given.
void SendRaw(const std::string& strSocket, uint32_t nPid, const std::string& strPayload) {
    int nFd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strSocket.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const CTraceHeader header{1, nPid, 0};
    std::string strMessage(reinterpret_cast<const char*>(&header), sizeof header);
    strMessage += strPayload;
    sendto(nFd, strMessage.data(), strMessage.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    close(nFd);
}

TEST_F(TraceTest, EachLineNamesItsSenderAndOlderSendersStillRead) {
    struct Case {
        const char* szWhat;
        std::string strPayload;
        std::string strText;
        int nByteCount;
        std::string strSender;
    };
    const Case kCases[] = {
        {"named sender", std::string("RE0:01\0quorvel-cli\0", 19), "RE0:01", 7, "quorvel-cli[4242]"},
        {"older sender without a name", std::string("RE0:01\0", 7), "RE0:01", 7, "[4242]"},
        {"empty text", std::string("\0quorvel\0", 9), "", 1, "quorvel[4242]"},
    };
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(m_strSocket));
    for (const Case& c : kCases) {
        SendRaw(m_strSocket, 4242, c.strPayload);
        CTraceLine got;
        ASSERT_EQ(listener.Receive(got, 1000), 1) << c.szWhat;
        EXPECT_EQ(got.strGbk, c.strText) << c.szWhat;
        EXPECT_EQ(got.nByteCount, c.nByteCount) << c.szWhat;
        EXPECT_EQ(got.SenderLabel(), c.strSender) << c.szWhat;
    }
}

TEST_F(TraceTest, WithoutViewerSendsFailAtOnceAndALaterViewerIsFound) {
    EXPECT_FALSE(TraceChannelListening());
    auto start = Clock::now();
    int nAccepted = 0;
    for (int i = 0; i < 10000; ++i)
        nAccepted += TraceChannelSend(0, "Continue");
    EXPECT_EQ(nAccepted, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    // A socket left by a viewer that died is as good as none, and as cheap.
    {
        int nFd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        m_strSocket.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(nFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        close(nFd);
    }
    start = Clock::now();
    for (int i = 0; i < 10000; ++i)
        nAccepted += TraceChannelSend(0, "Continue");
    EXPECT_EQ(nAccepted, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    // A viewer started now replaces the stale socket and gets the very next line.
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(m_strSocket));
    EXPECT_TRUE(TraceChannelSend(3, "RE0:01"));
    CTraceLine got;
    ASSERT_EQ(listener.Receive(got, 1000), 1);
    EXPECT_EQ(got.strGbk, "RE0:01");

    // And once it has gone again, sends fail again.
    listener.Close();
    EXPECT_FALSE(TraceChannelSend(3, "RE1:01"));
    EXPECT_FALSE(TraceChannelListening());
}

TEST_F(TraceTest, StalledViewerDoesNotHoldTheSenderUp) {
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(m_strSocket));
    // The viewer never reads: once its queue is full, lines are dropped after one short wait.
    const int nSends = 5000; // more than any receive queue holds
    int nAccepted = 0;
    auto start = Clock::now();
    for (int i = 0; i < nSends; ++i)
        nAccepted += TraceChannelSend(0, std::to_string(i));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_GT(nAccepted, 0);
    EXPECT_LT(nAccepted, nSends);

    // What was queued arrives in order, and the viewer that reads again gets new lines, told how
    // many were dropped before them.
    CTraceLine got;
    for (int i = 0; i < nAccepted; ++i) {
        ASSERT_EQ(listener.Receive(got, 1000), 1);
        EXPECT_EQ(got.strGbk, std::to_string(i));
        EXPECT_EQ(got.nDroppedBefore, 0u);
    }
    EXPECT_TRUE(TraceChannelSend(4, Utf8ToGbk("超时,重试")));
    ASSERT_EQ(listener.Receive(got, 1000), 1);
    EXPECT_EQ(got.strGbk, Utf8ToGbk("超时,重试"));
    EXPECT_EQ(got.nDroppedBefore, static_cast<uint32_t>(nSends - nAccepted));
}

TEST_F(TraceTest, ConcurrentSendersKeepLinesWholeAndInOrder) {
    CTraceListener listener;
    ASSERT_TRUE(listener.Open(m_strSocket));
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 300;
    std::atomic<bool> bSending{true};
    std::vector<int> lastSeen(kThreads, -1);
    int nBad = 0;
    int nReceived = 0;
    // Lines may be dropped while the reader lags, but never torn, mixed or reordered.
    std::thread reader([&] {
        CTraceLine got;
        for (;;) {
            if (listener.Receive(got, 10) != 1) {
                if (!bSending)
                    break; // the senders are done and the queue is empty
                continue;
            }
            ++nReceived;
            int nThread = got.nKind;
            int nSeq = std::atoi(got.strGbk.c_str());
            std::string strExpected = std::to_string(nSeq) + std::string(50, static_cast<char>('a' + nThread));
            if (nThread < 0 || nThread >= kThreads || got.strGbk != strExpected || nSeq <= lastSeen[nThread] ||
                got.nByteCount != static_cast<int>(strExpected.size()) + 1)
                ++nBad;
            else
                lastSeen[nThread] = nSeq;
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < kLinesPerThread; ++i)
                TraceChannelSend(t, std::to_string(i) + std::string(50, 'a' + t));
        });
    for (std::thread& sender : senders)
        sender.join();
    bSending = false;
    reader.join();
    EXPECT_EQ(nBad, 0);
    EXPECT_GT(nReceived, 0);
}

// Reads one line from the viewer's output, waiting up to a few seconds.
std::string ReadOutputLine(int nFd, std::string& strPending) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    size_t nEnd;
    while ((nEnd = strPending.find('\n')) == std::string::npos && Clock::now() < deadline) {
        pollfd pfd{nFd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buffer[512];
        ssize_t n = read(nFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        strPending.append(buffer, static_cast<size_t>(n));
    }
    if (nEnd == std::string::npos)
        return "<no line>";
    std::string strLine = strPending.substr(0, nEnd);
    strPending.erase(0, nEnd + 1);
    return strLine;
}

TEST_F(TraceTest, ViewerProgramPrintsSenderKindAndUtf8Text) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(QUORVEL_BIN_DIR "/quorvel-trace", "quorvel-trace", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!TraceChannelListening() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(TraceChannelListening());

    for (const SentLine& line : kLines)
        EXPECT_TRUE(TraceChannelSend(line.nKind, Utf8ToGbk(line.strUtf8)));
    std::string strPending;
    for (const SentLine& line : kLines)
        EXPECT_EQ(ReadOutputLine(pipeFds[0], strPending),
                  Self() + "\t" + std::to_string(line.nKind) + "\t" + line.strUtf8);

    // A viewer that stops reading for a while: what the sender had to drop is told before the next line.
    kill(pid, SIGSTOP);
    int nAccepted = 0;
    for (int i = 0; i < 200; ++i)
        nAccepted += TraceChannelSend(0, std::to_string(i));
    kill(pid, SIGCONT);
    ASSERT_LT(nAccepted, 200);
    for (int i = 0; i < nAccepted; ++i)
        EXPECT_EQ(ReadOutputLine(pipeFds[0], strPending), Self() + "\t0\t" + std::to_string(i));
    EXPECT_TRUE(TraceChannelSend(1, "again"));
    EXPECT_EQ(ReadOutputLine(pipeFds[0], strPending), Self() + "\tdropped\t" + std::to_string(200 - nAccepted));
    EXPECT_EQ(ReadOutputLine(pipeFds[0], strPending), Self() + "\t1\tagain");

    // SIGTERM ends the viewer cleanly and takes its socket away.
    kill(pid, SIGTERM);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_strSocket)));
    EXPECT_FALSE(TraceChannelSend(0, "after"));
    close(pipeFds[0]);
}

TEST(TraceChannelPath, PrivateFolderIsCreatedAndCheckedByDefault) {
    unsetenv("QUORVEL_TRACE_SOCKET");
    unsetenv("XDG_RUNTIME_DIR");
    std::string strPath = TraceChannelPath(true);
    std::string strFolder = "/tmp/quorvel-" + std::to_string(getuid());
    ASSERT_EQ(strPath, strFolder + "/trace.sock");
    EXPECT_EQ(fs::status(strFolder).permissions() & fs::perms::all, fs::perms::owner_all);

    // A folder that others can enter is refused rather than used.
    fs::permissions(strFolder, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_EQ(TraceChannelPath(false), "");
    EXPECT_FALSE(TraceChannelSend(0, "leak"));
    fs::permissions(strFolder, fs::perms::owner_all);
    EXPECT_EQ(TraceChannelPath(false), strPath);
}

} // namespace
