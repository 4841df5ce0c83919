// Network lines without a device server: the URL forms, the telnet COM-PORT client byte by byte, the
// stream against a small in-test server, the reasons a connection fails, ports/COMn URL files, and
// the network allowance on the reply deadline.

#include "comm/myserialcommunication.h"
#include "platform/lineurl.h"
#include "platform/memoryport.h"
#include "platform/netstream.h"
#include "platform/openfailure.h"
#include "platform/portopener.h"
#include "platform/telnetcomport.h"
#include "tests/core/loopbackport.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Telnet command bytes, and 44, the option number of COM-PORT control in RFC 2217. IAC introduces
// every command, so a data byte of the same value, 255, has to be doubled on the wire.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, COMPORT = 44;

// Joins the parts in order, so a test can spell out a byte stream as commands and data instead of
// one long list.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The server's acknowledgement of one setting (command + 100) with its value.
Bytes Ack(uint8_t byCommand, const Bytes& value) {
    // For the baud rate, command 1, this gives 101. The value is inserted as it is, so a caller
    // whose value holds 0xFF must pass it already doubled.
    return Concat({{IAC, SB, COMPORT, static_cast<uint8_t>(byCommand + 100)}, value, {IAC, SE}});
}

// 9600 is 0x2580, sent as four bytes with the highest first. The other three values are the
// protocol's own codes: 8 data bits, 1 for no parity, 1 for one stop bit.
Bytes AcksFor9600N81() {
    return Concat({Ack(1, {0x00, 0x00, 0x25, 0x80}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1})});
}

// Rate, data bits, parity, stop bits. The last two are not the codes sent on the wire: parity 0
// goes out as 1 and stop bits 0 as 1, which is why the expected opening below ends its commands
// with 1 and 1.
const CSerialLineSettings k9600N81{9600, 8, 0, 0};

// The opening a client sends for 9600 baud, 8 data bits, no parity, one stop bit.
const Bytes kOpening9600N81 = {IAC,     WILL, 0,    IAC, DO, 0,   IAC, WILL,    COMPORT, IAC, SB,  COMPORT, 1,   0,
                               0,       0x25, 0x80, IAC, SE, IAC, SB,  COMPORT, 2,       8,   IAC, SE,      IAC, SB,
                               COMPORT, 3,    1,    IAC, SE, IAC, SB,  COMPORT, 4,       1,   IAC, SE};

// Two questions are kept apart: whether a text is meant as a line URL at all, and whether it is a
// usable one. A malformed address can then be told from a device path.
TEST(LineUrl, FormsThatNameALineAndFormsThatDoNot) {
    struct Case {
        const char* pszText;
        bool bValid;
        const char* pszNormal;
    } const kCases[] = {
        {"tcp://10.0.0.5:4001", true, "tcp://10.0.0.5:4001"},
        {"rfc2217://server-7.plant.local:2217", true, "rfc2217://server-7.plant.local:2217"},
        {"tcp://[::1]:4001", true, "tcp://[::1]:4001"},
        {"tcp://10.0.0.5:65535", true, "tcp://10.0.0.5:65535"},
        {"tcp://10.0.0.5", false, ""},
        {"tcp://10.0.0.5:0", false, ""},
        {"tcp://10.0.0.5:65536", false, ""},
        {"tcp://10.0.0.5:40x1", false, ""},
        {"tcp://:4001", false, ""},
        {"tcp://a b:4001", false, ""},
        {"tcp://host:4001/path", false, ""},
        {"udp://10.0.0.5:4001", false, ""},
        {"TCP://10.0.0.5:4001", false, ""},
        {"tcp://[::1:4001", false, ""},
    };
    for (const Case& c : kCases) {
        // This holds for the invalid rows too, including the unknown udp scheme and the upper-case
        // TCP.
        EXPECT_TRUE(LooksLikeLineUrl(c.pszText)) << c.pszText;
        const auto url = ParseLineUrl(c.pszText);
        EXPECT_EQ(url.has_value(), c.bValid) << c.pszText;
        // Valid rows must come back as the same text, brackets of an IPv6 address included. The
        // empty pszNormal of the invalid rows is not compared.
        if (url) {
            EXPECT_EQ(LineUrlText(*url), c.pszNormal);
        }
    }
    EXPECT_FALSE(LooksLikeLineUrl("/dev/ttyUSB0"));
}

TEST(TelnetComPort, OpeningOffersBinaryAndComPortThenSetsTheLine) {
    CTelnetComPort telnet;
    EXPECT_EQ(telnet.Opening(k9600N81), kOpening9600N81);
    // Even parity, two stop bits; a rate whose bytes hold 0xFF has it doubled inside the command.
    const Bytes evenTwo = CTelnetComPort().Opening({0x1FF00, 8, 2, 2});
    // The three offers take 3 bytes each and the baud command's head (IAC, SB, COMPORT, 1) takes
    // 4, so 9 + 4 = 13 bytes are skipped. What follows starts with the rate 0x0001FF00, written as
    // 00 01 FF FF 00.
    const Bytes tail(evenTwo.begin() + 13, evenTwo.end()); // after the offers and the baud command's head
    EXPECT_EQ(tail, Concat({{0x00, 0x01, IAC, IAC, 0x00, IAC, SE},
                            {IAC, SB, COMPORT, 2, 8, IAC, SE},
                            {IAC, SB, COMPORT, 3, 3, IAC, SE},
                            {IAC, SB, COMPORT, 4, 2, IAC, SE}}));
}

TEST(TelnetComPort, DataIsEscapedOnTheWayOut) {
    Bytes out;
    // Five bytes go in and three of them are 0xFF, so eight come out. The call is static: escaping
    // depends on no negotiation state.
    CTelnetComPort::EncodeData(Bytes{0x01, 0xFF, 0x03, 0xFF, 0xFF}.data(), 5, out);
    EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetComPort, ReceivedBytesSplitIntoLineDataAndAnswers) {
    // Each row gives what arrives, what must reach the line's reader and what must be sent back to
    // the server. The cut rows split a sequence between two reads, because TCP keeps no message
    // borders.
    struct Case {
        const char* pszName;
        std::vector<Bytes> chunks; // as the socket delivers them
        Bytes data;
        Bytes replies;
    } const kCases[] = {
        {"plain data", {{0x01, 0x03, 0x00, 0x0D, 0x0A}}, {0x01, 0x03, 0x00, 0x0D, 0x0A}, {}},
        {"escaped 0xFF", {{0x01, IAC, IAC, 0x02}}, {0x01, 0xFF, 0x02}, {}},
        {"escape cut between reads", {{0x01, IAC}, {IAC, 0x02}}, {0x01, 0xFF, 0x02}, {}},
        {"acknowledgements inside data", {Concat({{0x01}, AcksFor9600N81(), {0x02}})}, {0x01, 0x02}, {}},
        {"the server agrees to what was offered", {{IAC, DO, COMPORT, IAC, DO, 0, IAC, WILL, 0}}, {}, {}},
        {"suppress go-ahead accepted once", {{IAC, WILL, 3, IAC, WILL, 3}}, {}, {IAC, DO, 3}},
        {"echo refused once", {{IAC, WILL, 1}, {IAC, WILL, 1}}, {}, {IAC, DONT, 1}},
        {"terminal type refused", {{IAC, DO, 24}}, {}, {IAC, WONT, 24}},
        {"command cut between reads", {{0x05, IAC, DO}, {24, 0x06}}, {0x05, 0x06}, {IAC, WONT, 24}},
        {"no-operation dropped", {{0x07, IAC, 241, 0x08}}, {0x07, 0x08}, {}},
        {"binary withdrawn is confirmed", {{IAC, WONT, 0}}, {}, {IAC, DONT, 0}},
    };
    // A fresh client for each row, because the answers depend on what it remembers: the second
    // WILL 3 in one row gets no reply since the first was already accepted.
    for (const Case& c : kCases) {
        CTelnetComPort telnet;
        // The offers have to be made first. Only then do the server's DO and WILL for them count
        // as agreement, which needs no reply; answering agreement with agreement could go on
        // forever.
        telnet.Opening(k9600N81);
        Bytes data, replies;
        // Both outputs collect over all chunks, so Decode must append to them and keep an
        // unfinished command inside the object until the next call.
        for (const Bytes& chunk : c.chunks)
            telnet.Decode(chunk.data(), static_cast<int>(chunk.size()), data, replies);
        EXPECT_EQ(data, c.data) << c.pszName;
        EXPECT_EQ(replies, c.replies) << c.pszName;
    }
}

TEST(TelnetComPort, AcknowledgedSettingsAndARefusal) {
    CTelnetComPort telnet;
    telnet.Opening(k9600N81);
    Bytes data, replies;
    // The rate is 0x0001FF00 with its 0xFF doubled, so the decoder must undo the escape inside a
    // command as well as in data.
    const Bytes acks = Concat({Ack(1, {0x00, 0x01, IAC, IAC, 0x00}), Ack(2, {8}), Ack(3, {1})});
    telnet.Decode(acks.data(), static_cast<int>(acks.size()), data, replies);
    EXPECT_FALSE(telnet.SettingsAcknowledged()); // stop size still open
    // The opening asked for 9600, yet 130816 is stored as acknowledged. The client records the
    // server's answer and does not compare it with the request.
    EXPECT_EQ(telnet.AcknowledgedBaudRate(), 0x1FF00u);
    const Bytes last = Ack(4, {1});
    telnet.Decode(last.data(), static_cast<int>(last.size()), data, replies);
    // True once all four settings have been answered, even though the rate differs from the one
    // requested. A caller that needs the exact rate must compare it itself.
    EXPECT_TRUE(telnet.SettingsAcknowledged());

    CTelnetComPort refusing;
    refusing.Opening(k9600N81);
    const Bytes dont = {IAC, DONT, COMPORT};
    refusing.Decode(dont.data(), 3, data, replies);
    // DONT for COM-PORT turns down the client's own offer. It is confirmed with WONT and
    // remembered as a refusal, so the caller need not wait for acknowledgements.
    EXPECT_TRUE(refusing.Refused());
    // The buffer was shared with the first client, so this also shows that acknowledgements draw
    // no reply.
    EXPECT_EQ(replies, (Bytes{IAC, WONT, COMPORT}));
}

// Clients on a loopback port, one after the other: each script talks to one client, then its
// connection is closed.
class CFakeServer {
public:
    using Script = std::function<void(int nFd)>;

    explicit CFakeServer(Script script) : CFakeServer(std::vector<Script>{std::move(script)}) {}
    // The socket listens before the constructor returns, so a test may connect at once, even if
    // the thread has not reached accept yet.
    explicit CFakeServer(std::vector<Script> scripts) {
        m_nListen = ListenOnLoopback(1, m_nPort);
        m_thread = std::thread([this, scripts = std::move(scripts)] {
            for (const Script& script : scripts) {
                // Blocks until a client comes. When Join shuts the listening socket down it fails,
                // and the thread ends with the remaining scripts not run.
                const int nFd = accept(m_nListen, nullptr, nullptr);
                if (nFd < 0)
                    return;
                // The descriptor belongs to the loop. A script ends its connection by returning
                // and must not close it itself.
                script(nFd);
                close(nFd);
            }
        });
    }
    // The thread must have ended before the listening descriptor is closed, since it may still be
    // using it in accept.
    ~CFakeServer() {
        Join();
        close(m_nListen);
    }
    // Waits until the scripts are done: what they recorded may be read from then on.
    void Join() {
        // Wakes a thread still blocked in accept. Without it, a server that gets fewer clients
        // than it has scripts would keep Join waiting forever.
        shutdown(m_nListen, SHUT_RDWR);
        // Tests call Join to read the results and the destructor calls it again, so a second call
        // must do nothing.
        if (m_thread.joinable())
            m_thread.join();
    }
    CLineUrl Url(ELineScheme eScheme) const { return {eScheme, "127.0.0.1", m_nPort}; }

    // Reads exactly n bytes (fewer when the client closes or 2 s pass).
    static Bytes Receive(int nFd, size_t n) {
        Bytes got;
        while (got.size() < n) {
            // The 2 s limit starts anew with each wait, so a slow client that keeps sending is not
            // cut off.
            pollfd pfd{nFd, POLLIN, 0};
            uint8_t by[256];
            if (poll(&pfd, 1, 2000) <= 0)
                break;
            // Asks for no more than is still missing. Bytes past n stay in the socket for the
            // script's next Receive, which lets a script take the opening and the request apart.
            const ssize_t nRead = read(nFd, by, std::min(sizeof by, n - got.size()));
            if (nRead <= 0)
                break;
            got.insert(got.end(), by, by + nRead);
        }
        return got;
    }
    static void Send(int nFd, const Bytes& bytes) {
        // The result is kept only so that ignoring it raises no warning. Bytes that were not sent
        // show up in the test's comparisons.
        [[maybe_unused]] const ssize_t n = write(nFd, bytes.data(), bytes.size());
    }

private:
    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_thread;
};

// Returns the last wait's result, negative once the line has failed; bytes read before that stay
// in got. nWant is where reading stops, not a limit: one read may bring up to 64 bytes, so got can
// end longer.
int ReadAll(CSerialStream& stream, Bytes& got, size_t nWant) {
    CWakeEvent wake;
    int nLast = 0;
    // 50 waits of 40 ms bound the call to about 2 s when nothing arrives.
    for (int i = 0; i < 50 && got.size() < nWant; ++i) {
        nLast = stream.WaitReadable(std::chrono::milliseconds(40), wake);
        if (nLast < 0)
            return nLast;
        uint8_t buf[64];
        const int n = stream.Read(buf, sizeof buf);
        if (n > 0)
            got.insert(got.end(), buf, buf + n);
    }
    return nLast;
}

TEST(NetStream, Rfc2217SetsTheLineAndEscapesDataBothWays) {
    Bytes opening, request;
    CFakeServer server([&](int nFd) {
        // The opening is taken whole before anything is sent, so that the next Receive starts at
        // the client's reaction and not in leftovers of the opening.
        opening = CFakeServer::Receive(nFd, kOpening9600N81.size());
        // WILL 3 comes in the same write as the acknowledgements, so the client has to negotiate
        // an extra option while it is still opening the line.
        CFakeServer::Send(nFd, Concat({{IAC, DO, COMPORT, IAC, WILL, 3}, AcksFor9600N81()}));
        // The request's three bytes hold one 0xFF and so take four on the wire.
        request = CFakeServer::Receive(nFd, 3 + 4); // the client's DO 3, then the request
        CFakeServer::Send(nFd, {0x01, IAC, IAC, 0x02, IAC, IAC});
        // Keeps the connection up while the client reads. Returning here would close it, and the
        // client could see a dropped line.
        CFakeServer::Receive(nFd, 1); // until the client closes
    });
    ClearOpenFailure();
    auto stream = CNetStream::Open(server.Url(ELineScheme::kRfc2217), k9600N81);
    ASSERT_NE(stream, nullptr) << OpenFailureText(LastOpenFailure(), 0);
    EXPECT_TRUE(stream->CrossesNetwork());
    const Bytes frame = {0x01, 0xFF, 0x03};
    // Counts the caller's bytes, not the four that go out after escaping.
    EXPECT_EQ(stream->Write(frame.data(), 3), 3);
    Bytes reply;
    ReadAll(*stream, reply, 3);
    EXPECT_EQ(reply, (Bytes{0x01, 0xFF, 0x02, 0xFF}));
    stream->Close();
    // The server thread fills opening and request, so they may be compared only after it has
    // ended. Closing the stream first releases the script's last Receive.
    server.Join();
    EXPECT_EQ(opening, kOpening9600N81);
    EXPECT_EQ(request, (Bytes{IAC, DO, 3, 0x01, 0xFF, 0xFF, 0x03}));
}

TEST(NetStream, RawTcpPassesBytesAsTheyAreAndADropReadsAsAFailedDevice) {
    Bytes request;
    CFakeServer server([&](int nFd) {
        request = CFakeServer::Receive(nFd, 3);
        // The script returns right after sending, which closes the connection with the reply still
        // on its way.
        CFakeServer::Send(nFd, {0xFF, 0xFF, 0x05});
    });
    auto stream = CNetStream::Open(server.Url(ELineScheme::kTcp), k9600N81);
    ASSERT_NE(stream, nullptr);
    const Bytes frame = {0xFF, 0x00, 0xFF};
    EXPECT_EQ(stream->Write(frame.data(), 3), 3);
    Bytes reply;
    // The bytes sent before the server closed are still read, then the end shows as -1.
    EXPECT_EQ(ReadAll(*stream, reply, 4), -1);
    EXPECT_EQ(reply, (Bytes{0xFF, 0xFF, 0x05}));
    server.Join();
    EXPECT_EQ(request, frame);
    // After the drop, each call reports the loss with -1, so a caller cannot mistake it for a
    // quiet line with 0 bytes waiting.
    EXPECT_EQ(stream->BytesWaiting(), -1);
    EXPECT_EQ(stream->Write(frame.data(), 3), -1);
}

TEST(NetStream, ServersThatDoNotSetTheLineFailTheOpenWithTheReason) {
    struct Case {
        const char* pszName;
        Bytes answer;
        EOpenFailure eKind;
    } const kCases[] = {
        {"option refused", {IAC, DONT, COMPORT}, EOpenFailure::kNoComPort},
        {"no answer at all", {}, EOpenFailure::kNoComPort},
        {"another speed acknowledged",
         Concat({Ack(1, {0x00, 0x00, 0x4B, 0x00}), Ack(2, {8}), Ack(3, {1}), Ack(4, {1})}), EOpenFailure::kSettings},
    };
    // In the last row the server acknowledges 0x4B00, which is 19200, instead of 9600. The line
    // would run at the wrong speed, so the open must fail although all four settings were
    // answered.
    for (const Case& c : kCases) {
        CFakeServer server([&](int nFd) {
            CFakeServer::Receive(nFd, kOpening9600N81.size());
            // The silent row sends zero bytes, and the client has to run into its own time limit.
            CFakeServer::Send(nFd, c.answer);
            // Asks for more than will come, to hold the connection open. An early close would be
            // another kind of failure than a server that stays but does not set the line.
            CFakeServer::Receive(nFd, 100); // until the client gives up
        });
        ClearOpenFailure();
        // The 300 ms limit must stay below the 2 s of the server's Receive, or the server would
        // leave first and change what is tested.
        EXPECT_EQ(CNetStream::Open(server.Url(ELineScheme::kRfc2217), k9600N81, std::chrono::milliseconds(300)),
                  nullptr)
            << c.pszName;
        EXPECT_EQ(LastOpenFailure().eKind, c.eKind) << c.pszName;
        EXPECT_EQ(LastOpenFailure().strPath, LineUrlText(server.Url(ELineScheme::kRfc2217))) << c.pszName;
    }
}

// ser2net still releasing its port from our last connection: it says so and ends the new one.
TEST(NetStream, AServerEndingTheNewConnectionAtOnceIsConnectedAgain) {
    const Bytes busy = {'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'};
    for (const ELineScheme eScheme : {ELineScheme::kTcp, ELineScheme::kRfc2217}) {
        Bytes request;
        // The first client gets the text and is closed at once; the second script serves the
        // connection made after that. Open must make both attempts within one call.
        CFakeServer server({[&](int nFd) { CFakeServer::Send(nFd, busy); },
                            [&](int nFd) {
                                // A raw TCP line is ready once connected. The other scheme also
                                // needs its settings acknowledged, or Open would fail on the
                                // second connection too.
                                if (eScheme == ELineScheme::kRfc2217) {
                                    CFakeServer::Receive(nFd, kOpening9600N81.size());
                                    CFakeServer::Send(nFd, AcksFor9600N81());
                                }
                                request = CFakeServer::Receive(nFd, 2);
                            }});
        auto stream = CNetStream::Open(server.Url(eScheme), k9600N81);
        ASSERT_NE(stream, nullptr) << OpenFailureText(LastOpenFailure(), 0);
        EXPECT_TRUE(stream->Purge()) << "the refusal's text is gone with its connection";
        EXPECT_EQ(stream->Write(Bytes{0x01, 0x02}.data(), 2), 2);
        stream->Close();
        server.Join();
        EXPECT_EQ(request, (Bytes{0x01, 0x02}));
    }
}

TEST(NetStream, ConnectionFailuresAreSaidAsPortOpenFailures) {
    // A port nobody listens on: bound, never listening.
    const int nFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLen = sizeof addr;
    // Port 0 in the zeroed address lets the kernel pick a free port, and getsockname then reads
    // back which one it was.
    bind(nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
    const std::string strClosed = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    // The second address uses the reserved top-level name .invalid, which is meant never to
    // resolve, so the lookup fails without depending on a real host.
    struct Case {
        std::string strUrl;
        EOpenFailure eKind;
        std::string strText;
    } const kCases[] = {
        {strClosed, EOpenFailure::kRefused,
         "COM7 对应的 " + strClosed +
             " 拒绝连接：那里没有设备服务器在这个端口上等待连接，或它只接受一个连接而已被占用。"},
        {"rfc2217://no-such-host.invalid:4001", EOpenFailure::kNoHost,
         "COM7 对应的 rfc2217://no-such-host.invalid:4001 的主机名查不到：请检查拼写或 DNS 设置，也可以直接写 IP "
         "地址。"},
    };
    for (const Case& c : kCases) {
        ClearOpenFailure();
        // The settings pointer is given, so this is a real open and not a probe. The URL is
        // dereferenced unchecked, so each row must hold one that parses.
        EXPECT_EQ(OpenNetLine(*ParseLineUrl(c.strUrl), &k9600N81), nullptr);
        EXPECT_EQ(LastOpenFailure().eKind, c.eKind) << c.strUrl;
        EXPECT_EQ(OpenFailureText(LastOpenFailure(), 7), c.strText);
    }
    // The socket stays bound until here so that no other program can take the port and start
    // listening on it during the test.
    close(nFd);
}

TEST(NetStream, TheProbeConnectsNowhere) {
    // Atomic because the server thread may set it while the test reads it without having joined.
    std::atomic<bool> bConnected{false};
    CFakeServer server([&](int) { bConnected = true; });
    // Null settings mark a probe. A device server may accept a single client, so a connection made
    // just to look could block the real one.
    EXPECT_EQ(OpenNetLine(server.Url(ELineScheme::kTcp), nullptr), nullptr);
    // Gives the server thread time to accept a connection, if one was made, before the flag is
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bConnected);
}

class NetPortEntry : public ::testing::Test {
protected:
    // Entries are looked up as ports/COMn below the current folder, so the test has to move into a
    // folder of its own. The old one is stored first for TearDown.
    void SetUp() override {
        m_oldFolder = fs::current_path();
        fs::create_directory(m_folder.File("ports"));
        fs::current_path(m_folder.Path());
    }
    void TearDown() override { fs::current_path(m_oldFolder); }
    void WriteEntry(int nPort, const std::string& strText) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the test reads it. An earlier entry for the same port is overwritten.
        std::ofstream(m_folder.File("ports/COM" + std::to_string(nPort)), std::ios::binary) << strText;
    }

    CTempFolder m_folder;
    fs::path m_oldFolder;
};

TEST_F(NetPortEntry, OneLineFileNamesANetworkLineAndNothingElseIsRead) {
    struct Case {
        const char* pszName;
        std::string strContent;
        bool bUrl;
        const char* pszText; // the text a list shows; nullptr: not checked
    } const kCases[] = {
        {"URL and line end", "tcp://10.0.0.5:4001\n", true, "tcp://10.0.0.5:4001"},
        {"blanks and CR LF", "  rfc2217://10.0.0.5:2217 \r\n", true, "rfc2217://10.0.0.5:2217"},
        {"two lines", "tcp://10.0.0.5:4001\ntcp://10.0.0.6:4001\n", false, "tcp://10.0.0.5:4001"},
        {"not a URL", "/dev/ttyUSB0\n", false, "/dev/ttyUSB0"},
        {"too long", "tcp://" + std::string(400, 'a') + ":4001", false, nullptr},
        {"empty", "", false, ""},
    };
    for (const Case& c : kCases) {
        WriteEntry(7, c.strContent);
        const auto entry = ComPortNetEntry(7);
        // Two levels of result: no entry means there is no such plain file, while an entry without
        // a URL means the file is there but its content is unusable. The second can then be
        // reported with the text that was found.
        ASSERT_TRUE(entry.has_value()) << c.pszName;
        EXPECT_EQ(entry->url.has_value(), c.bUrl) << c.pszName;
        if (c.pszText) {
            EXPECT_EQ(entry->strText, c.pszText) << c.pszName;
        }
    }
    // A link stays a link, even to a URL file; a named pipe is never read.
    WriteEntry(8, "tcp://10.0.0.5:4001\n");
    fs::create_symlink(m_folder.File("ports/COM8"), m_folder.File("ports/COM9"));
    EXPECT_FALSE(ComPortNetEntry(9).has_value());
    // Opening a pipe for reading normally blocks until a writer comes, so the entry's type has to
    // be checked before it is opened.
    ASSERT_EQ(mkfifo(m_folder.File("ports/COM10").c_str(), 0600), 0);
    EXPECT_FALSE(ComPortNetEntry(10).has_value());
    // COM11 was not created at all; a missing file also gives no entry.
    EXPECT_FALSE(ComPortNetEntry(11).has_value());
}

TEST_F(NetPortEntry, AFileWithoutAUrlFailsTheOpenWithTheReason) {
    // An address without its scheme, an easy slip when writing the file by hand.
    WriteEntry(7, "10.0.0.5:4001\n");
    ClearOpenFailure();
    EXPECT_EQ(OpenComPort(7, &k9600N81), nullptr);
    EXPECT_EQ(OpenFailureText(LastOpenFailure(), 7),
              "COM7 对应的 " + m_folder.File("ports/COM7") +
                  " 不是有效的网络地址：文件中应只有一行 tcp://主机:端口 或 rfc2217://主机:端口。");
}

// A memory line that says it runs over a network.
class CNetMemoryPort : public CMemoryPort {
public:
    using CMemoryPort::CMemoryPort;
    // Differs from its base in this answer alone, so any difference in waiting time comes from it.
    bool CrossesNetwork() const override { return true; }
};

TEST(NetAllowance, EveryTryOfANetworkLineWaitsTheAllowanceLonger) {
    // A silent station: each of the three tries waits out its deadline.
    auto SilentReadMs = [](bool bNetwork, int nAllowanceMs) {
        // Time is read from this clock, so the waits can be compared to the exact millisecond. It
        // is declared before the engine because the ports built by the opener use it by reference.
        CManualClock clock;
        CmySerialCommunication com;
        com.SetClock(clock);
        com.SetNetAllowance(nAllowanceMs);
        com.SetPortOpener([&clock, bNetwork](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
            // Answers each request with no chunks at all, which the engine sees as a station that
            // stays silent.
            auto silent = [](const Bytes&) { return std::vector<CMemoryChunk>{}; };
            if (bNetwork)
                return std::make_unique<CNetMemoryPort>(silent, clock);
            return std::make_unique<CMemoryPort>(silent, clock);
        });
        EXPECT_EQ(com.OpenSerialPort(), 1);
        const CClock::TimePoint tStart = clock.Now();
        EXPECT_EQ(com.Modbus_Read_Para_CS(READ_SLL, nullptr), COMM_TIMEOUT);
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - tStart).count();
    };
    // The local line is measured with an allowance set as well, and serves as the base for the
    // other three figures.
    const auto nLocal = SilentReadMs(false, 100);
    // The allowance counts once per try and not once per read: 3 tries of 100 ms make 300 ms more.
    EXPECT_EQ(SilentReadMs(true, 100) - nLocal, 3 * 100);
    EXPECT_EQ(SilentReadMs(true, 0), nLocal);
    // Even 500 ms changes nothing for a line that does not cross a network.
    EXPECT_EQ(SilentReadMs(false, 500), nLocal);
}

} // namespace
