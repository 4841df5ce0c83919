// The instrument simulator against hand-written frames, its faults, and the quorvel-sim program on a pty.

#include "platform/gbk.h"
#include "sim/simbus.h"
#include "sim/simframe.h"
#include "sim/simframer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the frame by value, so the caller's bytes stay without a CRC and can be used again.
Bytes WithCrc(Bytes frame) {
    SimAppendCrc(frame);
    return frame;
}

// Frames carry a float as four bytes, highest first: 2.0 is 40 00 00 00 in the hand-written
// requests below.
Bytes FloatBytes(float f) {
    Bytes out;
    SimPutFloat(out, f);
    return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole reply, pieces joined.
Bytes Joined(const std::vector<CMemoryChunk>& chunks) {
    // The delays are dropped, so tests of timing look at the chunks themselves. No chunks gives an
    // empty result, which is how silence appears to the callers.
    Bytes all;
    for (const auto& chunk : chunks)
        all = Concat(all, chunk.data);
    return all;
}

// Adds a valid CRC, so requests that are meant to be damaged must go to HandleRequest directly.
Bytes Ask(CSimBus& bus, const Bytes& bodyWithoutCrc) {
    return Joined(bus.HandleRequest(WithCrc(bodyWithoutCrc)));
}

// A good reply is station, function, ID, length 4, four float bytes and two CRC bytes, 10 in all,
// with the float at index 4. Any other length, such as a 5-byte exception or silence, gives
// -12345, a value no test expects.
float ReadParam(CSimBus& bus, uint8_t byStation, uint8_t byId) {
    const Bytes reply = Ask(bus, {byStation, 0x48, byId, 0x04});
    return reply.size() == 10 ? SimGetFloat(&reply[4]) : -12345.0f;
}

// Returns the raw reply: 6 bytes when the write was accepted, 5 for an exception.
Bytes WriteParam(CSimBus& bus, uint8_t byStation, uint8_t byId, float fValue) {
    return Ask(bus, Concat({byStation, 0x6E, byId, 0x04}, FloatBytes(fValue)));
}

} // namespace

TEST(SimFrame, CrcMatchesPublishedVectors) {
    const char* psz = "123456789";
    // The standard check value of CRC-16/MODBUS over the nine digits.
    EXPECT_EQ(SimCrc16(reinterpret_cast<const uint8_t*>(psz), 9), 0x4B37);
    // With no bytes the start value comes back unchanged, and a null pointer is accepted at length
    // 0.
    EXPECT_EQ(SimCrc16(nullptr, 0), 0xFFFF);
    // The CRC here is 0x9C11 and goes out low byte first, as 11 9C. The swapped order must be
    // rejected, as the last check shows.
    EXPECT_EQ(WithCrc({0x01, 0x41, 0x10}), (Bytes{0x01, 0x41, 0x10, 0x11, 0x9C}));
    EXPECT_TRUE(SimCrcOk({0x01, 0x41, 0x10, 0x11, 0x9C}));
    EXPECT_FALSE(SimCrcOk({0x01, 0x41, 0x10, 0x9C, 0x11}));
}

// Each command from a hand-written request: the reply's length and leading bytes, and a good CRC.
TEST(SimInstrument, AnswersEveryCommand) {
    // `nLen` counts the two CRC bytes, `prefix` leaves them out. A prefix must not be longer than
    // `nLen`, since it sets how many reply bytes are compared.
    struct Case {
        const char* pszWhat;
        Bytes request;
        size_t nLen;
        Bytes prefix;
    };
    // An exception reply sets the top bit of the function, 0x48 becoming 0xC8, and puts its code
    // in the third byte: 1 for an unknown function, 3 for a wrong length, 4 for a refused value.
    // Normal lengths are header, data and CRC: live values 3 + 16 + 2 = 21, a calibration block 5
    // + 84 + 2 = 91, an identification block 4 + 32 + 2 = 38.
    const Case cases[] = {
        {"read READ_SLL", {1, 0x48, 84, 4}, 10, {1, 0x48, 84, 4, 0x00, 0x00, 0x00, 0x00}},
        {"read READ_SLH", {1, 0x48, 85, 4}, 10, {1, 0x48, 85, 4, 0x42, 0xC8, 0x00, 0x00}},
        {"read READ_BT", {1, 0x48, 63, 4}, 10, {1, 0x48, 63, 4, 0x40, 0x00, 0x00, 0x00}},
        {"read READ_STOPBIT", {1, 0x48, 65, 4}, 10, {1, 0x48, 65, 4, 0x3F, 0x80, 0x00, 0x00}},
        {"read ID 194", {1, 0x48, 194, 4}, 10, {1, 0x48, 194, 4}},
        {"read unknown ID", {1, 0x48, 200, 4}, 5, {1, 0xC8, 2}},
        {"read with bad length byte", {1, 0x48, 84, 5}, 5, {1, 0xC8, 3}},
        {"write READ_UNI 2.0", {1, 0x6E, 2, 4, 0x40, 0x00, 0x00, 0x00}, 6, {1, 0x6E, 2, 0}},
        {"write parity 3", {1, 0x6E, 64, 4, 0x40, 0x40, 0x00, 0x00}, 5, {1, 0xEE, 4}},
        {"write baud 2.5", {1, 0x6E, 63, 4, 0x40, 0x20, 0x00, 0x00}, 5, {1, 0xEE, 4}},
        {"write delay 601", Concat({1, 0x6E, 66, 4}, FloatBytes(601)), 5, {1, 0xEE, 4}},
        {"write NaN", {1, 0x6E, 10, 4, 0x7F, 0xC0, 0x00, 0x00}, 5, {1, 0xEE, 4}},
        {"write unknown ID", {1, 0x6E, 99, 4, 0x40, 0x00, 0x00, 0x00}, 5, {1, 0xEE, 2}},
        {"live values", {1, 0x41, 0x10}, 21, {1, 0x41, 0x10}},
        {"current and percentage", {1, 0x43, 0x08}, 13, {1, 0x43, 0x08}},
        {"ADC counts", {1, 0x45, 0x10}, 21, {1, 0x45, 0x10}},
        {"calibration block A", {1, 0x46, 0, 1, 0x54}, 91, {1, 0x46, 0, 1}},
        {"calibration block B, bad code", {1, 0x49, 0, 3, 0x54}, 5, {1, 0xC9, 4}},
        {"calibration write", Concat({1, 0x67, 0, 0, 0x54}, Bytes(84, 0x11)), 7, {1, 0x67, 0, 0, 0x54}},
        {"identification block 3", {1, 0x47, 3, 0x20}, 38, {1, 0x47, 3, 0x20, 'Q', 'V'}},
        {"identification block 4", {1, 0x47, 4, 0x20}, 5, {1, 0xC7, 2}},
        {"zero trim", {1, 0x64, 1}, 6, {1, 0x64, 0, 1}},
        {"trim sub-code 3", {1, 0x64, 3}, 5, {1, 0xE4, 2}},
        {"command 68 sub 5A", {1, 0x68, 0x5A}, 5, {1, 0x68, 0}},
        {"output mask", {1, 0x69, 0x05}, 5, {1, 0x69, 0}},
        {"output mask too wide", {1, 0x69, 0x20}, 5, {1, 0xE9, 2}},
        {"fixed output 12 mA", {1, 0x6A, 1, 4, 0x41, 0x40, 0x00, 0x00}, 5, {1, 0x6A, 0}},
        {"command 6C", {1, 0x6C, 0xCD}, 5, {1, 0x6C, 0}},
        {"read 6D sub 2", {1, 0x6D, 2, 4}, 10, {1, 0x6D, 2, 4}},
        {"unknown function", {1, 0x42, 0}, 5, {1, 0xC2, 1}},
        {"request too short", {1, 0x48, 84}, 5, {1, 0xC8, 3}},
        {"reset", {1, 0x66, 0}, 0, {}},
        {"absent station", {9, 0x48, 84, 4}, 0, {}},
    };
    for (const auto& c : cases) {
        // A new bus for each case, because the writes, the trim and the reset change the
        // instrument and would affect later rows.
        CSimBus bus;
        const Bytes reply = Ask(bus, c.request);
        // Must stop the test on a mismatch: the next line builds iterators into the reply and
        // would run past the end of a short one.
        ASSERT_EQ(reply.size(), c.nLen) << c.pszWhat;
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + c.prefix.size()), c.prefix) << c.pszWhat;
        // Only the reset and the absent station expect no reply, and those have no CRC to check.
        if (!reply.empty()) {
            EXPECT_TRUE(SimCrcOk(reply)) << c.pszWhat;
        }
    }
}

TEST(SimInstrument, DamagedRequestGetsCrcException) {
    CSimBus bus;
    // The CRC bytes are swapped, so the request bypasses Ask. The reply still takes station and
    // function from the damaged frame: 0x41 with its top bit set is 0xC1, followed by code 0.
    EXPECT_EQ(Joined(bus.HandleRequest({0x01, 0x41, 0x10, 0x9C, 0x11})), WithCrc({0x01, 0xC1, 0x00}));
}

TEST(SimInstrument, StationZeroIsAnsweredByTheLowestStation) {
    // The lowest number is placed in the middle, so neither the first nor the last station given
    // can pass for it.
    CSimBus bus({7, 3, 12});
    // ID 62 holds the station number, so both the address byte and the value tell which instrument
    // answered: 3, not the 0 that was asked.
    const Bytes reply = Ask(bus, {0, 0x48, 62, 4});
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(reply[0], 3);
    EXPECT_EQ(SimGetFloat(&reply[4]), 3.0f);
    EXPECT_EQ(ReadParam(bus, 12, 62), 12.0f);
}

TEST(SimInstrument, WrittenValuesAndBlocksAreKept) {
    CSimBus bus({1}, ESimModel::PressureSwitch);
    // Six bytes means accepted. 42.5 has an exact binary form, so the value read back can be
    // compared with plain equality.
    EXPECT_EQ(WriteParam(bus, 1, 15, 42.5f).size(), 6u);
    EXPECT_EQ(ReadParam(bus, 1, 15), 42.5f);

    // Three Chinese characters take 6 GBK bytes; the other 26 stay zero, and the whole 32-byte
    // block must come back, padding included.
    Bytes block(32, 0);
    const std::string strGbk = Utf8ToGbk("测试块");
    std::memcpy(block.data(), strGbk.data(), strGbk.size());
    // 0x6B writes the block that 0x47 reads. In the read reply the data lies at index 4 to 35,
    // after station, function, block number and length.
    EXPECT_EQ(Ask(bus, Concat({1, 0x6B, 2, 0x20}, block)), WithCrc({1, 0x6B, 2, 0}));
    const Bytes reply = Ask(bus, {1, 0x47, 2, 0x20});
    ASSERT_EQ(reply.size(), 38u);
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 36), block);

    // Manufacturer name is GBK text; type code starts with the pressure-switch digit.
    const Bytes vendor = Ask(bus, {1, 0x47, 0, 0x20});
    EXPECT_EQ(GbkToUtf8(reinterpret_cast<const char*>(&vendor[4])), "阔维尔测控仪表有限公司");
    // The model given to the constructor shows up here as the first character of the type code.
    EXPECT_EQ(Ask(bus, {1, 0x47, 1, 0x20})[4], '1');

    // 0x6F writes the block that 0x49 reads back. The data starts at index 5, so 84 bytes end just
    // before index 89, where the CRC begins.
    const Bytes cal = Concat({1, 0x6F, 2, 1, 0x54}, Bytes(84, 0x5A));
    EXPECT_EQ(Ask(bus, cal).size(), 7u);
    const Bytes calRead = Ask(bus, {1, 0x49, 2, 1, 0x54});
    ASSERT_EQ(calRead.size(), 91u);
    EXPECT_EQ(Bytes(calRead.begin() + 5, calRead.begin() + 89), Bytes(84, 0x5A));
}

TEST(SimInstrument, LineSettingsTakeEffectOnlyAfterReset) {
    CSimBus bus;
    // Station 5, speed code 3, parity 0 and stop bits 2 are written while the instrument keeps
    // talking as station 1. Each write must be accepted, or the comparison after the reset would
    // mean nothing.
    for (const auto& [byId, fValue] : {std::pair<uint8_t, float>{62, 5}, {63, 3}, {64, 0}, {65, 2}})
        ASSERT_EQ(WriteParam(bus, 1, byId, fValue).size(), 6u);
    // Sets a mask that is not zero, so that the zero found after the reset proves the reset
    // cleared it.
    ASSERT_EQ(Ask(bus, {1, 0x69, 0x03}).size(), 5u);
    // All four writes are stored, yet the active settings are still the old ones and nobody
    // answers as station 5.
    EXPECT_EQ(bus.ActiveLine(1), (CSimLineSettings{1, 2, 2, 1}));
    EXPECT_TRUE(Ask(bus, {5, 0x48, 62, 4}).empty());

    // The reset request itself gets no reply. Afterwards the instrument is known only by its new
    // number, so asking for the line of station 1 gives no value.
    EXPECT_TRUE(Ask(bus, {1, 0x66, 0}).empty());
    EXPECT_FALSE(bus.ActiveLine(1).has_value());
    EXPECT_EQ(bus.ActiveLine(5), (CSimLineSettings{5, 3, 0, 2}));
    EXPECT_EQ(bus.ActiveLine(5)->BaudRate(), 38400);
    EXPECT_TRUE(Ask(bus, {1, 0x48, 62, 4}).empty());
    EXPECT_EQ(ReadParam(bus, 5, 62), 5.0f);
    // A host still at the old speed is not heard.
    bus.SetHostBaud(19200);
    EXPECT_TRUE(Ask(bus, {5, 0x48, 62, 4}).empty());
    // The read before SetHostBaud worked although the instrument had changed speed, so the speed
    // counts only once a host speed has been set. From then on it must match, here 38400 for code
    // 3.
    bus.SetHostBaud(38400);
    EXPECT_EQ(ReadParam(bus, 5, 62), 5.0f);
    // The instrument is now looked up under its new number.
    bus.Modify(5, [](CSimInstrument& inst) {
        EXPECT_EQ(inst.OutputMask(), 0);
        EXPECT_EQ(inst.ResetCount(), 1);
    });
}

TEST(SimInstrument, FactoryRecoveryRestoresAllButLineSettings) {
    CSimBus bus;
    WriteParam(bus, 1, 2, 3.0f);
    // Changes the stored station number without a reset, so the instrument still answers as
    // station 1 below.
    WriteParam(bus, 1, 62, 9.0f);
    EXPECT_EQ(Ask(bus, {1, 0x68, 0x01}), WithCrc({1, 0x68, 0}));
    // ID 2 goes from 3.0 back to its factory 1.0, while ID 62, a line setting, keeps the 9.0 just
    // written.
    EXPECT_EQ(ReadParam(bus, 1, 2), 1.0f);
    EXPECT_EQ(ReadParam(bus, 1, 62), 9.0f);
}

TEST(SimInstrument, LiveValuesFollowPressureAndOutputs) {
    CSimBus bus;
    // A held pressure makes the readings repeatable; left alone, the simulated value moves with
    // time.
    bus.Modify(1, [](CSimInstrument& inst) { inst.HoldPressure(75.0f); });
    Bytes live = Ask(bus, {1, 0x41, 0x10});
    EXPECT_EQ(SimGetFloat(&live[3]), 75.0f);
    Bytes current = Ask(bus, {1, 0x43, 0x08});
    // The default range is 0 to 100, so 75 is three quarters of the 4 to 20 mA span: 4 + 0.75 * 16
    // = 16 mA. The second float is the percentage.
    EXPECT_FLOAT_EQ(SimGetFloat(&current[3]), 16.0f);
    EXPECT_FLOAT_EQ(SimGetFloat(&current[7]), 75.0f);

    // Fixed output holds the loop current; releasing it returns to the measured value.
    Ask(bus, Concat({1, 0x6A, 1, 4}, FloatBytes(12.0f)));
    current = Ask(bus, {1, 0x43, 0x08});
    EXPECT_FLOAT_EQ(SimGetFloat(&current[3]), 12.0f);
    Ask(bus, Concat({1, 0x6A, 0, 4}, FloatBytes(0.0f)));
    current = Ask(bus, {1, 0x43, 0x08});
    EXPECT_FLOAT_EQ(SimGetFloat(&current[3]), 16.0f);

    // PV zero makes the present reading zero.
    Ask(bus, {1, 0x64, 0});
    live = Ask(bus, {1, 0x41, 0x10});
    EXPECT_EQ(SimGetFloat(&live[3]), 0.0f);

    // Without a held value the pressure moves.
    bus.Modify(1, [](CSimInstrument& inst) { inst.HoldPressure(std::nullopt); });
    // The reply is a temporary, but it lives until the end of the full statement, so the pointer
    // to its fourth byte is valid during the call.
    const float fFirst = SimGetFloat(&Ask(bus, {1, 0x41, 0x10})[3]);
    // Gives the simulated pressure time to move, since the next line demands a different reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_NE(SimGetFloat(&Ask(bus, {1, 0x41, 0x10})[3]), fFirst);
}

TEST(SimInstrument, ZeroDriftExceptionIsConfigurable) {
    CSimBus bus;
    // Two codes in turn on the same instrument: the second setting must replace the first. The
    // function byte is 0x64 with its top bit set, 0xE4.
    for (uint8_t byCode : {4, 5}) {
        bus.Modify(1, [&](CSimInstrument& inst) { inst.SetZeroDriftException(byCode); });
        EXPECT_EQ(Ask(bus, {1, 0x64, 2}), WithCrc({1, 0xE4, byCode}));
    }
}

TEST(SimInstrument, ResponseDelayComesFromReadCdly) {
    CSimBus bus;
    // Calls the bus directly instead of using Ask, because joining the chunks would lose the delay
    // under test.
    const auto chunks = bus.HandleRequest(WithCrc(Concat({1, 0x6E, 66, 4}, FloatBytes(150.0f))));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].nDelayMs, 0); // the new pause applies from the next request
    const auto later = bus.HandleRequest(WithCrc({1, 0x48, 66, 4}));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].nDelayMs, 150);

    // Through the in-memory port the reply becomes readable only after the pause.
    CMemoryPort port([&](const Bytes& r) { return bus.HandleRequest(r); });
    const Bytes request = WithCrc({1, 0x48, 66, 4});
    // Taken before the write, so the measured time covers the whole pause. Only a lower bound is
    // checked, as a busy machine may take longer.
    const auto start = std::chrono::steady_clock::now();
    port.Write(request.data(), static_cast<int>(request.size()));
    while (port.BytesWaiting() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST(SimFaults, EachFaultDoesWhatItsNameSays) {
    const Bytes request = WithCrc({1, 0x48, 84, 4});
    // Ask needs a bus it may change, and a plain temporary cannot bind to that reference. The
    // dereferenced pointer can, and the bus lives until the statement ends.
    const Bytes normal = Ask(*std::make_unique<CSimBus>(), {1, 0x48, 84, 4});
    // Puts one fault on a new bus and returns the faulted chunks. The repeat count is forced to 1,
    // so the second request inside must already get the normal reply.
    auto faulted = [&](CSimFault fault) {
        CSimBus bus;
        fault.nTimes = 1;
        bus.AddFault(1, fault);
        auto chunks = bus.HandleRequest(request);
        EXPECT_EQ(Joined(bus.HandleRequest(request)), normal) << "fault lasts one request";
        return chunks;
    };

    EXPECT_TRUE(faulted({ESimFault::Silence}).empty());

    Bytes reply = Joined(faulted({ESimFault::WrongCrc}));
    EXPECT_EQ(reply.size(), 10u);
    EXPECT_FALSE(SimCrcOk(reply));

    // The last two figures are a gap of 40 ms and a first piece of 3 bytes, so the 10-byte reply
    // arrives as 3 and 7.
    const auto pieces = faulted({ESimFault::SplitReply, 1, 40, 3});
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].data.size(), 3u);
    // The difference is compared, not the delay itself, because the instrument's own response
    // delay may be part of both.
    EXPECT_EQ(pieces[1].nDelayMs - pieces[0].nDelayMs, 40);
    EXPECT_EQ(Joined(pieces), normal);

    EXPECT_EQ(Joined(faulted({ESimFault::TrailingBytes, 1, 0, 0, {0xAA, 0xBB}})), Concat(normal, {0xAA, 0xBB}));
    EXPECT_EQ(Joined(faulted({ESimFault::StrayLeadingByte, 1, 0, 0, {0xFF}})), Concat({0xFF}, normal));

    // The echoed ID turns from 84 into 85 while the CRC stays valid, so a host can notice only by
    // comparing the ID with its request.
    reply = Joined(faulted({ESimFault::WrongEcho}));
    EXPECT_EQ(reply[2], 85);
    EXPECT_TRUE(SimCrcOk(reply));

    // Again a valid CRC, here under station 7: only the address byte gives the reply away.
    reply = Joined(faulted({ESimFault::OtherStation, 1, 0, 0, {}, 7}));
    EXPECT_EQ(reply[0], 7);
    EXPECT_TRUE(SimCrcOk(reply));
}

TEST(SimFaults, ExceptionOnChosenTriesAndAlways) {
    CSimBus bus;
    // The list names the tries that fail, counted for this function code alone. The 0x41 request
    // in between uses up no try, so the first and second 0x48 fail and the third succeeds.
    bus.AddException(1, 0x48, 2, {1, 2});
    // Without a list of tries the exception comes on each 0x43 request until ClearFaults.
    bus.AddException(1, 0x43, 1);
    EXPECT_EQ(Ask(bus, {1, 0x48, 84, 4}), WithCrc({1, 0xC8, 2}));
    EXPECT_EQ(Ask(bus, {1, 0x41, 0x10}).size(), 21u) << "other codes unaffected";
    EXPECT_EQ(Ask(bus, {1, 0x48, 84, 4}), WithCrc({1, 0xC8, 2}));
    EXPECT_EQ(Ask(bus, {1, 0x48, 84, 4}).size(), 10u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ask(bus, {1, 0x43, 0x08}), WithCrc({1, 0xC3, 1}));
    bus.ClearFaults(1);
    EXPECT_EQ(Ask(bus, {1, 0x43, 0x08}).size(), 13u);

    // Every request is on record, answered or not.
    EXPECT_EQ(bus.Requests().size(), 8u);
    EXPECT_EQ(bus.Requests().front(), WithCrc({1, 0x48, 84, 4}));
}

// Random faults: each reply is what its count says, the rates come near the probabilities, and a
// probability of 0 injects nothing.
TEST(SimFaults, RandomFaultsMatchTheirRatesAndCounts) {
    constexpr int kRequests = 20000;
    const Bytes request = WithCrc({1, 0x48, 84, 4});
    const Bytes normal = Ask(*std::make_unique<CSimBus>(), {1, 0x48, 84, 4});
    CSimBus bus;
    // The first three figures are the chances of silence, exception and split reply; 150 is the
    // gap in ms between the pieces of a split one.
    bus.SetRandomFaults({0.01, 0.02, 0.0, 150, 7});
    int nSilent = 0;
    int nException = 0;
    for (int i = 0; i < kRequests; ++i) {
        const auto chunks = bus.HandleRequest(request);
        // Each reply is sorted by what it looks like: nothing is silence, a different content must
        // be a 5-byte exception, and equal content must have come in one piece. These tallies are
        // then held against the bus's own counts.
        if (chunks.empty()) {
            ++nSilent;
        } else if (Joined(chunks) != normal) {
            const Bytes reply = Joined(chunks);
            ASSERT_EQ(reply.size(), 5u);
            EXPECT_EQ(reply[1], 0xC8);
            EXPECT_TRUE(reply[2] >= 1 && reply[2] <= 4) << int(reply[2]);
            ++nException;
        } else {
            EXPECT_EQ(chunks.size(), 1u) << "no split at probability 0";
        }
    }
    CSimRandomFaultCounts counts = bus.RandomFaultCounts();
    // The counts must match exactly, since they describe the same replies; only the comparison
    // with the probabilities needs a tolerance.
    EXPECT_EQ(counts.nRequests, kRequests);
    EXPECT_EQ(counts.nSilence, nSilent);
    EXPECT_EQ(counts.nException, nException);
    EXPECT_EQ(counts.nSplit, 0);
    // 200 silences are expected, with a standard deviation of about 14, so 60 leaves a little over
    // four deviations. The 90 around 400 exceptions and the 105 around 600 splits are of the same
    // order.
    EXPECT_NEAR(nSilent, 0.01 * kRequests, 60);
    EXPECT_NEAR(nException, 0.02 * kRequests, 90);

    // Setting the faults again starts the counts anew: the check for zero silences and exceptions
    // below would otherwise still see those of the first run.
    bus.SetRandomFaults({0.0, 0.0, 0.03, 150, 7});
    int nSplit = 0;
    for (int i = 0; i < kRequests; ++i) {
        const auto chunks = bus.HandleRequest(request);
        // A split reply must still join to the normal bytes, so only the number of chunks tells it
        // apart.
        ASSERT_EQ(Joined(chunks), normal);
        if (chunks.size() == 2) {
            EXPECT_EQ(chunks[1].nDelayMs - chunks[0].nDelayMs, 150);
            ++nSplit;
        }
    }
    counts = bus.RandomFaultCounts();
    EXPECT_EQ(counts.nSilence + counts.nException, 0);
    EXPECT_EQ(counts.nSplit, nSplit);
    EXPECT_NEAR(nSplit, 0.03 * kRequests, 105);
}

TEST(SimFramer, CutsTheStreamAndDropsGarbageWhenIdle) {
    CSimFramer framer;
    const Bytes a = WithCrc({1, 0x48, 84, 4}), b = WithCrc({1, 0x41, 0x10});
    const Bytes both = Concat(a, b);
    // The first request is 6 bytes long, so 3 bytes complete nothing and must be held back. The
    // next call then finishes both requests at once.
    EXPECT_TRUE(framer.Feed(both.data(), 3).empty());
    EXPECT_EQ(framer.Feed(both.data() + 3, both.size() - 3), (std::vector<Bytes>{a, b}));
    EXPECT_TRUE(framer.IsEmpty());

    const Bytes garbage{0x55, 0x13, 0x01};
    // Flush stands for the line going quiet. It must also discard these bytes, or they would come
    // out in front of the damaged request below.
    EXPECT_TRUE(framer.Feed(garbage.data(), garbage.size()).empty());
    EXPECT_TRUE(framer.Flush().empty());
    // A request of the right length with a bad CRC is still handed on, to be answered with exception 0.
    const Bytes damaged{1, 0x41, 0x10, 0x00, 0x00};
    // Feed alone hands out nothing here, because the CRC does not fit; the frame comes out only at
    // Flush.
    EXPECT_TRUE(framer.Feed(damaged.data(), damaged.size()).empty());
    EXPECT_EQ(framer.Flush(), damaged);
}

// The program end to end: a pty behind a link, a request written with plain POSIX calls.
class SimProgram : public ::testing::Test {
protected:
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer. A folder
    // for each test keeps the links of parallel runs apart.
    void SetUp() override {
        m_strDir = ::testing::TempDir() + "simXXXXXX";
        ASSERT_NE(mkdtemp(m_strDir.data()), nullptr);
        m_strLink = m_strDir + "/COM1";
    }
    // The pid is checked because kill with -1 would signal every process this user may signal.
    // Waiting comes before rmdir: the program removes its link while stopping, and rmdir succeeds
    // only on an empty folder.
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int nStatus = 0;
            waitpid(m_pid, &nStatus, 0);
        }
        rmdir(m_strDir.c_str());
    }
    void Start(std::vector<std::string> args) {
        args.insert(args.begin(), {QUORVEL_BIN_DIR "/quorvel-sim", "--quiet", "--link", m_strLink});
        // These pointers refer into the strings of `args`, so they are gathered only after the
        // insert above, which may move the strings. `args` must not change again before the spawn.
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // The link's appearance is the sign that the program can be opened, so no test needs a
        // fixed start-up delay.
        ASSERT_TRUE(WaitForLink());
    }
    // Waits up to 200 * 10 ms, about 2 s. lstat looks at the link itself, where stat would follow
    // it to the device. The final call tells success from time running out.
    bool WaitForLink() {
        struct stat st {};
        for (int i = 0; i < 200 && lstat(m_strLink.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return lstat(m_strLink.c_str(), &st) == 0;
    }
    int OpenRaw(speed_t speed = B19200, bool bTwoStopBits = false) {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
        const int fd = open(m_strLink.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        if (fd >= 0 && tcgetattr(fd, &tio) == 0) {
            // Raw mode turns off echo, line buffering and character translation, any of which
            // would alter or hold back binary frames. The speed is set after it, and the stop bits
            // are added only on request.
            cfmakeraw(&tio);
            cfsetspeed(&tio, speed);
            if (bTwoStopBits)
                tio.c_cflag |= CSTOPB;
            tcsetattr(fd, TCSANOW, &tio);
        }
        return fd;
    }
    // Reads until nWant bytes came or the line stayed quiet for nQuietMs; -1 on a read error.
    static int ReadReply(int fd, Bytes& reply, size_t nWant, int nQuietMs = 1000) {
        // Returns 1 once enough bytes are there. One read may bring more than `nWant`; the surplus
        // is kept, so a caller checking the size sees a reply that is too long.
        uint8_t buf[64];
        while (reply.size() < nWant) {
            pollfd pfd{fd, POLLIN, 0};
            // The quiet time starts again after every piece, so it limits the gap between pieces
            // and not the whole reply. A failed poll counts as quiet too.
            if (poll(&pfd, 1, nQuietMs) <= 0)
                return 0;
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                return -1;
            reply.insert(reply.end(), buf, buf + n);
        }
        return 1;
    }
    // ReadReply's result is ignored: after a short write, silence or a read error the caller gets
    // the bytes that came, perhaps none, and judges by the size.
    static Bytes Exchange(int fd, const Bytes& request, size_t nWant, int nQuietMs = 1000) {
        Bytes reply;
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size()))
            ReadReply(fd, reply, nWant, nQuietMs);
        return reply;
    }

    std::string m_strDir, m_strLink;
    // -1 means there is no program to stop. A test that has waited for the program itself must set
    // it back.
    pid_t m_pid = -1;
};

TEST_F(SimProgram, AnswersOverItsPtyAndRemovesTheLinkOnStop) {
    Start({"--stations", "1,3,5"});
    const int fd = OpenRaw();
    ASSERT_GE(fd, 0);
    // Written out in full, CRC included, so the check does not rest on the simulator's own CRC
    // code. 0x3E is ID 62, the station number, and 3.0 is 40 40 00 00.
    const Bytes reply = Exchange(fd, {0x03, 0x48, 0x3E, 0x04, 0x91, 0xD5}, 10);
    ASSERT_EQ(reply.size(), 10u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), (Bytes{0x03, 0x48, 0x3E, 0x04, 0x40, 0x40, 0x00, 0x00}));
    EXPECT_TRUE(SimCrcOk(reply));
    close(fd);

    kill(m_pid, SIGTERM);
    int nStatus = 0;
    ASSERT_EQ(waitpid(m_pid, &nStatus, 0), m_pid);
    // The process has been reaped and its pid may be given to another, so TearDown must not signal
    // it.
    m_pid = -1;
    // A normal exit with 0 shows that the program handled SIGTERM and was not simply killed by it.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    struct stat st {};
    EXPECT_NE(lstat(m_strLink.c_str(), &st), 0);
}

TEST_F(SimProgram, WithCheckBaudAnswersOnlyAtTheInstrumentsSpeed) {
    Start({"--check-baud"});
    const Bytes request = WithCrc({0x01, 0x48, 0x3F, 0x04});
    // The instrument starts at 19200, so the request at 9600 must meet silence.
    for (const auto& [speed, nLen] : {std::pair<speed_t, size_t>{B9600, 0}, {B19200, 10}}) {
        const int fd = OpenRaw(speed);
        ASSERT_GE(fd, 0);
        // Where silence is expected the wait is cut to 200 ms, because it is spent in full every
        // time.
        EXPECT_EQ(Exchange(fd, request, 10, nLen == 0 ? 200 : 1000).size(), nLen);
        close(fd);
    }
}

TEST_F(SimProgram, WithCheckStopAnswersOnlyAtTheInstrumentsSpeedAndStopBits) {
    Start({"--baud", "9600", "--stop-bits", "2", "--check-baud", "--check-stop"});
    const Bytes request = WithCrc({0x01, 0x48, 0x3F, 0x04});
    // The first row has only the stop bits wrong and the second only the speed, so each check must
    // reject on its own. The last row has both right.
    const struct {
        speed_t speed;
        bool bTwoStopBits;
        size_t nLen;
    } kCases[] = {{B9600, false, 0}, {B19200, true, 0}, {B9600, true, 10}};
    for (const auto& c : kCases) {
        const int fd = OpenRaw(c.speed, c.bTwoStopBits);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Exchange(fd, request, 10, c.nLen == 0 ? 200 : 1000).size(), c.nLen) << c.bTwoStopBits;
        close(fd);
    }
}

TEST_F(SimProgram, VanishesOnSigusr1AndComesBack) {
    Start({"--vanish-ms", "200"});
    int fd = OpenRaw();
    ASSERT_GE(fd, 0);
    kill(m_pid, SIGUSR1);
    Bytes reply;
    // The program closes its end, which wakes the poll, and the read then fails or finds the end
    // of the stream. Both give -1, where mere silence would give 0.
    EXPECT_EQ(ReadReply(fd, reply, 1), -1) << "the open side sees an error";
    close(fd);

    // Longer than the 200 ms absence, so the link looked for next is the one made on return.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_TRUE(WaitForLink());
    // The old descriptor belongs to the pty that went away, so the link has to be opened again.
    fd = OpenRaw();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, WithCrc({0x01, 0x41, 0x10}), 21).size(), 21u);
    close(fd);
}

// The help is asked for, not an error: on standard output, exit 0; a wrong option stays an error.
TEST(SimProgramHelp, HelpExitsZero) {
    for (const char* pszArg : {"--help", "-h"}) {
        // Standard error is thrown away, so the usage line read below can only have come from
        // standard output.
        FILE* pPipe = popen((std::string(QUORVEL_BIN_DIR "/quorvel-sim ") + pszArg + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        char szLine[256] = {};
        const bool bRead = std::fgets(szLine, sizeof szLine, pPipe) != nullptr;
        // pclose waits for the program and returns its status in the form waitpid gives, hence
        // WEXITSTATUS below.
        const int nStatus = pclose(pPipe);
        EXPECT_TRUE(bRead && std::string(szLine).starts_with("usage: quorvel-sim")) << pszArg;
        EXPECT_EQ(WEXITSTATUS(nStatus), 0) << pszArg;
    }
    EXPECT_NE(std::system(QUORVEL_BIN_DIR "/quorvel-sim --bogus 2>/dev/null"), 0);
}
