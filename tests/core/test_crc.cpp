// CRC, frame acceptance, float byte order, result texts and the stopwatch.

#include "comm/myserialcommunication.h"
#include "comm/newcrc.h"
#include "tests/core/commtestkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

// Splits the result of CalcCrc16 high half first, so the two bytes can be compared directly with
// the tail WithCrc appends to a frame. The length is cast to 16 bits, so data must stay below
// 65536 bytes.
Bytes CrcBytes(const Bytes& data) {
    const uint16_t uCrc = CNewCrc().CalcCrc16(data.data(), static_cast<uint16_t>(data.size()));
    return {static_cast<uint8_t>(uCrc >> 8), static_cast<uint8_t>(uCrc & 0xFF)};
}

TEST(NewCrc, PublishedCheckValues) {
    const std::string strCheck = "123456789";
    // The usual CRC-16/MODBUS check value is 0x4B37, sent low byte first. CalcCrc16 therefore
    // returns 0x374B, already in wire order; swapping the halves again would break the frames.
    EXPECT_EQ(CrcBytes(Bytes(strCheck.begin(), strCheck.end())), (Bytes{0x37, 0x4B}));
    EXPECT_EQ(CrcBytes({0x01, 0x41, 0x10}), (Bytes{0x11, 0x9C}));
    // With no input the register keeps its initial value, 0xFFFF.
    EXPECT_EQ(CrcBytes({}), (Bytes{0xFF, 0xFF}));
}

// Every table entry is reached by some single byte; random frames up to the longest of the command
// set (and beyond) exercise the chaining of hi and lo.
TEST(NewCrc, TablesAgreeWithBitwiseModbusCrc) {
    for (int i = 0; i < 256; ++i) {
        // framed holds the data byte and then the CRC, so the comparison starts at offset 1.
        const Bytes framed = WithCrc({static_cast<uint8_t>(i)});
        EXPECT_EQ(CrcBytes({static_cast<uint8_t>(i)}), Bytes(framed.begin() + 1, framed.end())) << "byte " << i;
    }
    // The fixed seed makes the frames the same in each run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    // Steps of 7 give the lengths 0, 7, 14 up to 294; the empty frame is included.
    for (int nLen = 0; nLen <= 300; nLen += 7) {
        Bytes data(nLen);
        for (auto& by : data)
            by = static_cast<uint8_t>(rng());
        const Bytes framed = WithCrc(data);
        EXPECT_EQ(CrcBytes(data), Bytes(framed.end() - 2, framed.end())) << "length " << nLen;
    }
}

struct CCheckCase {
    const char* pszName;
    Bytes received;
    uint8_t nExpectLen;
    int nAccepted;
};

// The cases fix the order of the rules: a length must equal the expected count or be 5, and only
// then is the CRC tested. An expected count of 0 skips the CRC.
TEST(Framing, CheckRecvCrcLengthThenCrc) {
    const Bytes read10 = WithCrc({0x03, 0x48, 0x54, 0x04, 0x42, 0xC8, 0x00, 0x00});
    Bytes badCrc = read10;
    // One flipped bit leaves the length at 10, so only the CRC test can reject this frame.
    badCrc.back() ^= 0x01;
    const CCheckCase cases[] = {
        {"normal reply", read10, 10, 1},
        {"wrong CRC", badCrc, 10, 0},
        {"nine bytes to a ten-byte command, rejected by length", WithCrc({0x03, 0x48, 0x54, 0x04, 0x42, 0xC8, 0x00}),
         10, 0},
        {"five-byte exception reply", WithCrc({0x03, 0xC8, 0x02}), 10, 1},
        {"five bytes to a ten-byte command pass the length test", WithCrc({0x03, 0x48, 0x54}), 10, 1},
        {"no reply expected, none received", {}, 0, 1},
        {"no reply expected: five bytes are not CRC-tested", {0x03, 0xE6, 0x02, 0x00, 0x00}, 0, 1},
        {"nothing received for a reply", {}, 10, 0},
    };
    CmySerialCommunication com;
    for (const auto& c : cases) {
        ModbusRecvFrame frame;
        std::copy(c.received.begin(), c.received.end(), frame.data);
        // The count is a single byte, so a case may hold at most 255 bytes.
        frame.nRecvLen = static_cast<uint8_t>(c.received.size());
        frame.nExpectLen = c.nExpectLen;
        EXPECT_EQ(EngineOf(com).CheckRecvCrc(frame), c.nAccepted) << c.pszName;
    }
}

// 100.0f is 0x42C80000 in IEEE 754, hence 42 C8 00 00; for -1.5f the sign bit lands in the first
// byte, BF.
TEST(Framing, FloatsTravelMostSignificantByteFirst) {
    const std::pair<float, Bytes> cases[] = {
        {100.0f, {0x42, 0xC8, 0x00, 0x00}},
        {12.0f, {0x41, 0x40, 0x00, 0x00}},
        {2.0f, {0x40, 0x00, 0x00, 0x00}},
        {-1.5f, {0xBF, 0xC0, 0x00, 0x00}},
    };
    for (const auto& [fValue, bytes] : cases) {
        uint8_t out[4] = {};
        FloatToBE(fValue, out);
        EXPECT_EQ(Bytes(out, out + 4), bytes) << fValue;
        // Exact comparison is right here, as the conversion only reorders bytes and rounds
        // nothing.
        EXPECT_EQ(FloatFromBE(bytes.data()), fValue);
    }
}

TEST(ResultTexts, TableEntriesAndCodesBeyondIt) {
    EXPECT_STREQ(g_szCommResult[1], "成功");
    EXPECT_STREQ(g_szCommResult[6], "主机接收底层CRC错误");
    EXPECT_STREQ(g_szCommResult[11], "产品端 补偿数据错误不能启动温补");
    EXPECT_STREQ(g_szCommResult[14], "主机端 数据长度错误");
    EXPECT_STREQ(g_szCommResult[28], "其他错误");
    // Code 19 yields an empty text, not the unknown-error text.
    EXPECT_EQ(CommResultText(CCommResult(19)), "");
    EXPECT_EQ(CommResultText(CCommResult(15)), "产品端 参数ID错误");
    // Pass-through exception codes of the live read have no table entry.
    EXPECT_EQ(CommResultText(CCommResult(30)), "产品端 异常码30");
    // 255 is the last code that gets the numbered exception text; -1 and 256 lie just outside the
    // range of one byte.
    EXPECT_EQ(CommResultText(CCommResult(255)), "产品端 异常码255");
    EXPECT_EQ(CommResultText(CCommResult(-1)), "未知错误");
    EXPECT_EQ(CommResultText(CCommResult(256)), "未知错误");
    // A stop and a closed port are told apart by the program, not by the user.
    EXPECT_EQ(COMM_STOPPED.Code(), 3);
    EXPECT_EQ(CommResultText(COMM_STOPPED), "超时没有收到响应");
    EXPECT_EQ(COMM_PORT_CLOSED.Code(), 2);
    EXPECT_EQ(CommResultText(COMM_PORT_CLOSED), "发送失败");
}

} // namespace
