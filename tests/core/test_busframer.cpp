// The bus monitor's framing, pairing and decoding of what another master and the instruments say:
// clean exchanges of every command shape however the adapter delivers them, garbled frames, replies
// that never come, and a capture file read back.

#include "comm/busframer.h"
#include "ops/buscapture.h"
#include "ops/busdecoder.h"
#include "ops/busmonitor.h"
#include "tests/core/commtestkit.h"
#include "tests/core/tempfolder.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using TimePoint = CClock::TimePoint;

// The length leaves out the two CRC bytes, which WithCrc adds afterwards. Filled({1, 0x41, 0x10},
// 19) is a head of 3 bytes plus 16 (0x10) of data, so the frame on the bus has 21.
Bytes Filled(Bytes head, size_t nLen, uint8_t byFill = 0x11) {
    head.resize(nLen, byFill);
    return head;
}

struct CExchange {
    const char* pszName;
    Bytes request;
    Bytes reply; // empty: none comes
};

// One exchange of every shape of our command set and of the standard codes (CRC appended).
std::vector<CExchange> EveryShape() {
    // There are 23 exchanges, and only the reset has no reply. An exception reply sets the top bit
    // of the command: 0x48 comes back as 0xC8, 3 as 0x83. Under anystation a request to station 0
    // is answered by station 7, so pairing cannot insist on equal station numbers there. The fc6
    // reply is the same bytes as its request, so only its place after the request tells which it
    // is.
    return {
        {"live", WithCrc({1, 0x41, 0x10}), WithCrc(Filled({1, 0x41, 0x10}, 19))},
        {"current", WithCrc({1, 0x43, 0x08}), WithCrc(Filled({1, 0x43, 0x08}, 11))},
        {"adc", WithCrc({2, 0x45, 0x10}), WithCrc(Filled({2, 0x45, 0x10}, 19))},
        {"calread", WithCrc({1, 0x46, 0, 1, 0x54}), WithCrc(Filled({1, 0x46, 0, 1}, 89))},
        {"ident", WithCrc({1, 0x47, 2, 0x20}), WithCrc(Filled({1, 0x47, 2, 0x20}, 36, 0x41))},
        {"read", WithCrc({3, 0x48, 84, 4}), WithCrc({3, 0x48, 84, 4, 0x42, 0xC8, 0, 0})},
        {"zero", WithCrc({1, 0x64, 1}), WithCrc({1, 0x64, 0, 0})},
        {"reset", WithCrc({1, 0x66, 0}), {}},
        {"calwrite", WithCrc(Filled({1, 0x67, 0, 1, 0x54}, 89)), WithCrc({1, 0x67, 0, 1, 0})},
        {"recover", WithCrc({1, 0x68, 1}), WithCrc({1, 0x68, 0})},
        {"output", WithCrc({1, 0x69, 5}), WithCrc({1, 0x69, 0})},
        {"fixed", WithCrc({1, 0x6A, 1, 4, 0x41, 0x40, 0, 0}), WithCrc({1, 0x6A, 0})},
        {"identwrite", WithCrc(Filled({1, 0x6B, 3, 0x20}, 36, 0x42)), WithCrc({1, 0x6B, 3, 0})},
        {"6c", WithCrc({1, 0x6C, 0xCD}), WithCrc({1, 0x6C, 0})},
        {"6d", WithCrc({1, 0x6D, 1, 4}), WithCrc({1, 0x6D, 1, 4, 0x3F, 0x80, 0, 0})},
        {"write", WithCrc({1, 0x6E, 2, 4, 0x40, 0, 0, 0}), WithCrc({1, 0x6E, 2, 0})},
        {"exception", WithCrc({1, 0x48, 200, 4}), WithCrc({1, 0xC8, 2})},
        {"anystation", WithCrc({0, 0x48, 62, 4}), WithCrc({7, 0x48, 62, 4, 0x40, 0xE0, 0, 0})},
        {"fc3", WithCrc({9, 3, 0, 10, 0, 3}), WithCrc({9, 3, 6, 0, 1, 0, 2, 0, 3})},
        {"fc4", WithCrc({9, 4, 0, 0, 0, 1}), WithCrc({9, 4, 2, 0x12, 0x34})},
        {"fc6", WithCrc({9, 6, 0, 5, 0, 99}), WithCrc({9, 6, 0, 5, 0, 99})},
        {"fc16", WithCrc({9, 16, 0, 1, 0, 2, 4, 0, 7, 0, 8}), WithCrc({9, 16, 0, 1, 0, 2})},
        {"fc3exception", WithCrc({9, 3, 0, 200, 0, 1}), WithCrc({9, 0x83, 2})},
    };
}

// Feeds pieces of bytes with their arrival times and collects what comes out.
class CFeed {
public:
    explicit CFeed(int nBaud = 19200) : m_framer(CBusLine{nBaud, 2, 0, 0}) {}

    // The whole piece gets the one arrival time t, as from a single read. Feed, Tick and Finish
    // append to the same m_events, so the results stay in the order the framer gave them.
    void Bytes_(const Bytes& bytes, TimePoint t) { m_framer.Feed(bytes.data(), bytes.size(), t, m_events); }
    void Tick(TimePoint t) { m_framer.Tick(t, m_events); }
    void Finish() { m_framer.Finish(m_events); }
    CBusFramer& Framer() { return m_framer; }

    std::vector<CBusFrame> Frames() const {
        std::vector<CBusFrame> frames;
        for (const CBusEvent& event : m_events)
            if (event.eKind == CBusEvent::EKind::Frame)
                frames.push_back(event.frame);
        return frames;
    }
    std::vector<Bytes> Unanswered() const {
        std::vector<Bytes> requests;
        for (const CBusEvent& event : m_events)
            if (event.eKind == CBusEvent::EKind::Unanswered)
                requests.push_back(event.frame.bytes);
        return requests;
    }

private:
    CBusFramer m_framer;
    std::vector<CBusEvent> m_events;
};

// The whole bus as one byte stream with the time each byte passed at 19200 baud: requests and their
// replies 5 ms apart, exchanges 30 ms apart.
struct CStream {
    Bytes bytes;
    std::vector<TimePoint> times;
};

CStream Timeline(const std::vector<CExchange>& exchanges) {
    CStream stream;
    // Starts at the clock's epoch, so that time_since_epoch of an entry is also its offset from
    // the start of the stream; the capture test writes that offset to its file.
    TimePoint t{};
    // Eleven bits at 19200 baud: 11 / 19200 s is about 573 us.
    const auto charTime = 573us;
    auto put = [&](const Bytes& frame) {
        for (uint8_t by : frame) {
            stream.bytes.push_back(by);
            stream.times.push_back(t);
            t += charTime;
        }
    };
    for (const CExchange& exchange : exchanges) {
        put(exchange.request);
        // put has already moved t past the last byte, so this is pure silence. After the reset,
        // which has no reply, the two gaps join into 35 ms.
        t += 5ms;
        put(exchange.reply);
        t += 30ms;
    }
    return stream;
}

// How the adapter hands the stream over: every byte when it passed, everything in one read, or what
// arrived within each 16 ms of a USB latency timer in one piece.
enum class EDelivery { ByteByByte, OneRead, Chunks16ms };

void Deliver(const CStream& stream, EDelivery eDelivery, CFeed& feed) {
    // One read carries one time, so every gap is lost and the framer has only the bytes themselves
    // to split by.
    if (eDelivery == EDelivery::OneRead) {
        feed.Bytes_(stream.bytes, stream.times.back());
        return;
    }
    for (size_t i = 0; i < stream.bytes.size();) {
        size_t nEnd = i + 1;
        TimePoint t = stream.times[i];
        if (eDelivery == EDelivery::Chunks16ms) {
            // Gathers what passed in the 16 ms from the first byte not yet delivered. Without gaps
            // that is 28 bytes, as the next would come at 28 x 573 = 16044 us, so a frame of 91
            // bytes takes at least four pieces; a short request and its reply, only 5 ms apart,
            // can share one.
            while (nEnd < stream.bytes.size() && stream.times[nEnd] < stream.times[i] + 16ms)
                ++nEnd;
            t = stream.times[i] + 16ms;
        }
        feed.Bytes_(Bytes(stream.bytes.begin() + i, stream.bytes.begin() + nEnd), t);
        i = nEnd;
    }
}

class CleanStream : public ::testing::TestWithParam<EDelivery> {};

// nAt walks the frames in the order they came out, and each exchange must take up exactly its
// request and, if it has one, its reply. Reply times are only checked for being there, since they
// differ with the delivery.
TEST_P(CleanStream, EveryShapeIsSplitAndPairedRight) {
    const std::vector<CExchange> exchanges = EveryShape();
    const CStream stream = Timeline(exchanges);
    CFeed feed;
    Deliver(stream, GetParam(), feed);
    feed.Finish();
    const std::vector<CBusFrame> frames = feed.Frames();
    size_t nAt = 0;
    for (const CExchange& exchange : exchanges) {
        SCOPED_TRACE(exchange.pszName);
        ASSERT_LT(nAt, frames.size());
        EXPECT_EQ(frames[nAt].bytes, exchange.request);
        EXPECT_EQ(frames[nAt].eDir, EBusDir::Request);
        EXPECT_TRUE(frames[nAt].bCrcOk);
        ++nAt;
        if (exchange.reply.empty())
            continue;
        ASSERT_LT(nAt, frames.size());
        EXPECT_EQ(frames[nAt].bytes, exchange.reply);
        EXPECT_EQ(frames[nAt].eDir, EBusDir::Reply);
        EXPECT_TRUE(frames[nAt].bCrcOk);
        EXPECT_EQ(frames[nAt].request, exchange.request);
        EXPECT_TRUE(frames[nAt].replyMs.has_value());
        ++nAt;
    }
    // 23 requests and 22 replies make 45 frames; one more would be a piece wrongly split off.
    EXPECT_EQ(nAt, frames.size());
    // Holds for the reset too: no reply to it is expected, so the silence after it is not
    // reported.
    EXPECT_TRUE(feed.Unanswered().empty());
}

INSTANTIATE_TEST_SUITE_P(Deliveries, CleanStream,
                         ::testing::Values(EDelivery::ByteByByte, EDelivery::OneRead, EDelivery::Chunks16ms));

TEST(BusFramer, ReplyTimeRunsFromTheRequestsLastByteToTheRepliesLastByte) {
    CFeed feed;
    const TimePoint t0{};
    feed.Bytes_(WithCrc({3, 0x48, 84, 4}), t0);
    // Each frame is fed in one piece, so its last byte has the piece's time: 12 ms minus 0.
    feed.Bytes_(WithCrc({3, 0x48, 84, 4, 0x42, 0xC8, 0, 0}), t0 + 12ms);
    const std::vector<CBusFrame> frames = feed.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(*frames[1].replyMs, 12.0);
}

struct CGarbleCase {
    const char* pszName;
    Bytes heard;                 // after a good request 01 48 54 04, before the next good request
    std::vector<EBusDir> pieces; // what the heard bytes come out as, none valid
    bool bUnanswered;            // the first request is named unanswered
};

// Damage a neighbour or a noisy line does: every garbled frame is flagged, none is read as valid.
TEST(BusFramer, GarbledFramesAreFlaggedAndNeverReadAsValid) {
    const Bytes reply = WithCrc({1, 0x48, 84, 4, 0x42, 0xC8, 0, 0});
    Bytes wrongCrc = reply;
    wrongCrc.back() ^= 0xFF;
    // Takes off both CRC bytes and the last data byte, leaving 7 of 10 bytes.
    const Bytes cut(reply.begin(), reply.end() - 3);
    Bytes stray{0x00};
    stray.insert(stray.end(), reply.begin(), reply.end());
    Bytes trailing = reply;
    trailing.push_back(0x00);
    const CGarbleCase cases[] = {
        {"wrong CRC", wrongCrc, {EBusDir::Reply}, false},
        {"cut short", cut, {EBusDir::Reply}, false},
        {"noise", {0xFF, 0x00, 0xFE}, {EBusDir::Unknown}, true},
        {"stray byte before the reply", stray, {EBusDir::Unknown, EBusDir::Reply}, false},
        {"trailing byte after the reply", trailing, {EBusDir::Reply, EBusDir::Unknown}, false},
    };
    const Bytes request = WithCrc({1, 0x48, 84, 4});
    // Asks for parameter 85 instead of 84, so the first and the last frame cannot be mistaken for
    // each other.
    const Bytes next = WithCrc({1, 0x48, 85, 4});
    for (const CGarbleCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (const bool bMerged : {false, true}) {
            SCOPED_TRACE(bMerged ? "in one read" : "with silences");
            CFeed feed;
            const TimePoint t0{};
            // In one read there are no silences to mark where the damage ends; the framer has to
            // find the next good request inside the same piece.
            if (bMerged) {
                Bytes all = request;
                all.insert(all.end(), c.heard.begin(), c.heard.end());
                all.insert(all.end(), next.begin(), next.end());
                feed.Bytes_(all, t0 + 16ms);
            } else {
                feed.Bytes_(request, t0);
                feed.Bytes_(c.heard, t0 + 10ms);
                feed.Bytes_(next, t0 + 200ms);
            }
            feed.Finish();
            const std::vector<CBusFrame> frames = feed.Frames();
            ASSERT_GE(frames.size(), 2u);
            EXPECT_EQ(frames.front().bytes, request);
            EXPECT_EQ(frames.back().bytes, next);
            EXPECT_TRUE(frames.back().bCrcOk);
            Bytes heard;
            std::vector<EBusDir> pieces;
            int nValid = 0;
            for (size_t i = 1; i + 1 < frames.size(); ++i) {
                heard.insert(heard.end(), frames[i].bytes.begin(), frames[i].bytes.end());
                pieces.push_back(frames[i].eDir);
                nValid += frames[i].bCrcOk ? 1 : 0;
            }
            EXPECT_EQ(heard, c.heard); // not one byte dropped
            EXPECT_EQ(pieces, c.pieces);
            // The stray and trailing byte cases carry the good reply beside the bad byte.
            EXPECT_EQ(nValid, c.pieces.size() == 2 ? 1 : 0);
            // A damaged reply still ends the wait, so the request is not named unanswered; of
            // these cases only the noise, which is not taken for a reply, leaves it open.
            EXPECT_EQ(feed.Unanswered().size(), c.bUnanswered ? 1u : 0u);
        }
    }
}

// 04 C8 02 E6 00 holds a frame of four bytes with a right CRC of its own (04 C8, then 02 E6): cut by
// a chunk boundary after its fourth byte, it must still be taken whole.
TEST(BusFramer, AChunkBoundaryInsideAFrameIsNoSilenceThatEndsIt) {
    const Bytes reply = WithCrc({4, 0xC8, 2});
    // Checks the premise of the test: the first four bytes must pass as a frame on their own, or
    // the cut would prove nothing.
    ASSERT_EQ(WithCrc({4, 0xC8}), Bytes(reply.begin(), reply.begin() + 4));
    CFeed feed;
    const TimePoint t0{};
    feed.Bytes_(WithCrc({4, 0x48, 108, 4}), t0);
    feed.Bytes_(Bytes(reply.begin(), reply.begin() + 4), t0 + 16ms);
    // 8 ms have passed without a byte, more than the 5 ms that end a frame of unknown code in a
    // test below. The rest of this reply is still on its way, so the tick must not give out the
    // four bytes.
    feed.Tick(t0 + 24ms);
    feed.Bytes_(Bytes(reply.begin() + 4, reply.end()), t0 + 32ms);
    feed.Finish();
    const std::vector<CBusFrame> frames = feed.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].bytes, reply);
    EXPECT_TRUE(frames[1].replyMs.has_value());
}

TEST(BusFramer, AReplyFromAnotherStationIsUnpairedAndTheRequestUnanswered) {
    CFeed feed;
    const TimePoint t0{};
    feed.Bytes_(WithCrc({1, 0x48, 84, 4}), t0);
    // Same command but station 2, while station 1 was asked. The frame is still recognised as a
    // reply, only without a reply time, and it does not settle the open request.
    feed.Bytes_(WithCrc({2, 0x48, 84, 4, 0x42, 0xC8, 0, 0}), t0 + 10ms);
    feed.Bytes_(WithCrc({1, 0x48, 85, 4}), t0 + 300ms);
    const std::vector<CBusFrame> frames = feed.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1].eDir, EBusDir::Reply);
    EXPECT_FALSE(frames[1].replyMs.has_value());
    ASSERT_EQ(feed.Unanswered().size(), 1u);
    EXPECT_EQ(feed.Unanswered()[0], WithCrc({1, 0x48, 84, 4}));
}

TEST(BusFramer, ARequestIsNamedUnansweredWhenItsReplyWaitRunsOutNotBefore) {
    CFeed feed;
    const TimePoint t0{};
    feed.Bytes_(WithCrc({1, 0x41, 0x10}), t0);
    // The wait is asked for by command code, so the test takes it from the framer and probes 1 ms
    // to either side.
    const auto window = feed.Framer().ReplyWindow(0x41);
    feed.Tick(t0 + window - 1ms);
    EXPECT_TRUE(feed.Unanswered().empty());
    feed.Tick(t0 + window + 1ms);
    EXPECT_EQ(feed.Unanswered().size(), 1u);
}

TEST(BusFramer, NoReplyIsAwaitedForABroadcastOrTheReset) {
    // Station 0 with the standard code 6 is a broadcast, which no station answers; the same
    // address with 0x48 does get a reply, as the anystation exchange shows. So address and code
    // decide together.
    for (const Bytes& request : {WithCrc({0, 6, 0, 1, 0, 2}), WithCrc({1, 0x66, 0})}) {
        CFeed feed;
        const TimePoint t0{};
        feed.Bytes_(request, t0);
        feed.Tick(t0 + 20s);
        feed.Bytes_(WithCrc({1, 0x41, 0x10}), t0 + 21s);
        EXPECT_TRUE(feed.Unanswered().empty());
        ASSERT_FALSE(feed.Frames().empty());
        EXPECT_FALSE(feed.Frames()[0].bExpectsReply);
    }
}

TEST(BusFramer, AFrameOfAnUnknownCodeIsFramedBySilenceAndItsCrc) {
    CFeed feed;
    const TimePoint t0{};
    const Bytes frame = WithCrc({5, 0x01, 0x00, 0x13, 0x00, 0x25});
    feed.Bytes_(frame, t0);
    // The framer does not go by length for code 1: the silence ends the frame, and the CRC then
    // tells whether it is whole. Neither shows the direction, which stays Unknown.
    feed.Tick(t0 + 5ms);
    const std::vector<CBusFrame> frames = feed.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, frame);
    EXPECT_TRUE(frames[0].bCrcOk);
    EXPECT_FALSE(frames[0].bByLength);
    EXPECT_EQ(frames[0].eDir, EBusDir::Unknown);
}

CBusFrame Paired(const Bytes& request, const Bytes& reply) {
    CBusFrame frame;
    frame.bytes = reply;
    frame.request = request;
    frame.eDir = EBusDir::Reply;
    frame.bCrcOk = true;
    frame.replyMs = 10;
    return frame;
}

CBusFrame Request(const Bytes& request) {
    CBusFrame frame;
    frame.bytes = request;
    frame.eDir = EBusDir::Request;
    frame.bCrcOk = true;
    return frame;
}

// Values are JSON text: a string keeps its quotes and a number has none. "(none)" bears no quotes
// of its own, so it cannot be mistaken for a JSON string.
std::string ValueOf(const CBusDecoded& decoded, const std::string& strKey) {
    for (const CBusValue& value : decoded.values)
        if (value.strKey == strKey)
            return value.strJson;
    return "(none)";
}

TEST(BusDecoder, ParametersCarryTheirNameAndTheUnitTheStationWasHeardToUse) {
    CBusDecoder decoder;
    // The value is a big-endian float: 42 C8 00 00 is 100, and 40 00 00 00 further down is 2. One
    // decoder serves the whole test because it remembers the units heard, so the order of the
    // calls matters.
    const Bytes readSll = WithCrc({3, 0x48, 84, 4});
    CBusDecoded decoded = decoder.Decode(Paired(readSll, WithCrc({3, 0x48, 84, 4, 0x42, 0xC8, 0, 0})));
    EXPECT_EQ(decoded.strCommand, "读参数");
    EXPECT_EQ(ValueOf(decoded, "name"), "\"READ_SLL\"");
    EXPECT_EQ(ValueOf(decoded, "value"), "100");
    EXPECT_EQ(ValueOf(decoded, "unit"), "(none)");
    // The range unit read from station 3 (2: MPa) goes with station 3's range values from then on.
    decoder.Decode(Paired(WithCrc({3, 0x48, 2, 4}), WithCrc({3, 0x48, 2, 4, 0x40, 0, 0, 0})));
    decoded = decoder.Decode(Paired(readSll, WithCrc({3, 0x48, 84, 4, 0x42, 0xC8, 0, 0})));
    EXPECT_EQ(ValueOf(decoded, "unit"), "\"MPa\"");
    // Station 4 has not been heard to name its unit, and station 3's must not be lent to it.
    decoded = decoder.Decode(Paired(WithCrc({4, 0x48, 84, 4}), WithCrc({4, 0x48, 84, 4, 0x42, 0xC8, 0, 0})));
    EXPECT_EQ(ValueOf(decoded, "unit"), "(none)");
}

TEST(BusDecoder, ExceptionsIdentificationAndCommunicationChangesAreNamed) {
    CBusDecoder decoder;
    // The same exception code 2 gets its text by the command: the instrument's own wording for
    // 0x48, the Modbus meaning for code 3.
    CBusDecoded decoded = decoder.Decode(Paired(WithCrc({1, 0x48, 200, 4}), WithCrc({1, 0xC8, 2})));
    EXPECT_EQ(ValueOf(decoded, "meaning"), "\"产品端 参数ID错误\"");
    decoded = decoder.Decode(Paired(WithCrc({9, 3, 0, 200, 0, 1}), WithCrc({9, 0x83, 2})));
    EXPECT_EQ(ValueOf(decoded, "meaning"), "\"非法数据地址\"");
    Bytes ident{1, 0x47, 2, 0x20};
    for (char c : std::string("HW V2.10"))
        ident.push_back(static_cast<uint8_t>(c));
    // The data is two fields of 16 bytes, each filled up with zeros: together 32, the 0x20 of the
    // head. The decoder must drop the zeros and join the fields with one space.
    ident.resize(4 + 16, 0);
    for (char c : std::string("SW V5.03"))
        ident.push_back(static_cast<uint8_t>(c));
    ident.resize(4 + 32, 0);
    decoded = decoder.Decode(Paired(WithCrc({1, 0x47, 2, 0x20}), WithCrc(ident)));
    EXPECT_EQ(ValueOf(decoded, "text"), "\"HW V2.10 SW V5.03\"");
    // The flag is set from the write request alone, before any reply, and by the parameter: 63
    // sets it, 84 does not.
    decoded = decoder.Decode(Request(WithCrc({1, 0x6E, 63, 4, 0x40, 0, 0, 0})));
    EXPECT_TRUE(decoded.bCommChange);
    EXPECT_EQ(ValueOf(decoded, "name"), "\"READ_BT\"");
    decoded = decoder.Decode(Request(WithCrc({1, 0x6E, 84, 4, 0x40, 0, 0, 0})));
    EXPECT_FALSE(decoded.bCommChange);
}

// Collects what a run hands to its sink.
class CCollect : public CBusMonitorSink {
public:
    // Events of every kind are kept, so an unanswered request would show up as an extra entry.
    void Event(const CBusEvent& event, std::chrono::system_clock::time_point tWall) override {
        events.push_back(event.frame.bytes);
        times.push_back(tWall);
    }
    void Statistics(const CBusStats&, bool bFinal) override { nFinal += bFinal ? 1 : 0; }
    std::vector<Bytes> events;
    std::vector<std::chrono::system_clock::time_point> times;
    int nFinal = 0;
};

TEST(BusCapture, AFileKeptWhileListeningReadsBackToTheSameFramesAndTimes) {
    CTempFolder folder;
    const std::string strPath = folder.File("bus.cap");
    const CStream stream = Timeline(EveryShape());
    const auto tWallStart = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    {
        CBusCaptureFile file;
        ASSERT_TRUE(file.Create(strPath, CBusLine{19200, 2, 0, 0}, tWallStart));
        // One Append per byte keeps every byte's own offset in microseconds, so the replay has the
        // same timing as the byte by byte delivery below.
        for (size_t i = 0; i < stream.bytes.size(); ++i)
            ASSERT_TRUE(file.Append(
                std::chrono::duration_cast<std::chrono::microseconds>(stream.times[i].time_since_epoch()).count(),
                &stream.bytes[i], 1));
        ASSERT_TRUE(file.Close(-1));
    }
    std::string strError;
    const std::optional<CBusCapture> capture = ReadBusCapture(strPath, strError);
    ASSERT_TRUE(capture) << strError;
    EXPECT_EQ(capture->line.nBaudRate, 19200);
    CCollect replayed;
    const CBusMonitorOutcome outcome = ReplayBus(*capture, {}, replayed);
    EXPECT_EQ(outcome.eEnd, EBusMonitorEnd::Replayed);
    EXPECT_EQ(replayed.nFinal, 1);
    CFeed direct;
    Deliver(stream, EDelivery::ByteByByte, direct);
    direct.Finish();
    std::vector<Bytes> expected;
    for (const CBusFrame& frame : direct.Frames())
        expected.push_back(frame.bytes);
    EXPECT_EQ(replayed.events, expected);
    // The time of a frame is that of its first byte, at offset 0; the fifth and last byte of this
    // request passed 4 x 573 = 2292 us later.
    EXPECT_EQ(replayed.times.front(), tWallStart);
    // 23 exchanges less the reset, which has no reply.
    EXPECT_EQ(outcome.stats.Exchanges(), 22);
    EXPECT_EQ(outcome.stats.CrcErrors(), 0);

    std::ofstream(folder.File("bad.cap")) << "quorvel-bus-capture 1\nline 19200 2 0 0\nstart 0\n12 01 4G\n";
    EXPECT_FALSE(ReadBusCapture(folder.File("bad.cap"), strError));
    EXPECT_NE(strError.find("第 4 行"), std::string::npos);
}

} // namespace
