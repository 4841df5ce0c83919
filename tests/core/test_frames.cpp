// Every device command: the request it sends, its wait, how it decodes a reply, and how each kind
// of reply is judged into a result code.

#include "tests/core/commtestkit.h"

#include <functional>
#include <map>

namespace {

// Runs the device commands of m_com against a scripted device and checks the request bytes, the
// host wait, the decoded values and the result code. CommandCases pairs each command with a reply
// that succeeds, while EvalCases pairs a command with one kind of reply and the numeric result it
// must give. In the first table the fixture's responder picks the reply from m_replies by function
// code; in the second ReplyAlways supplies it. m_com and its settings live on from row to row, so
// each loop sets the reply and the delay adjustment before it runs a command.
constexpr uint8_t kStation = 3;
// An uneven value shows up in the sums the cases expect: 7 + 100 = 107, 7 + 500 = 507, 7 + 1000 =
// 1007. A wait of plain 500 therefore proves that the host delay was not added.
constexpr int kHostDelay = 7;

// What a test command puts out, filled by its decoder.
struct COutputs {
    // No case expects -9, so an output that a command fails to write shows up as a mismatch and
    // not as a plausible zero.
    float f[4] = {-9, -9, -9, -9};
    int32_t n[4] = {-9, -9, -9, -9};
    // Starts false because the case that reads parameter 181 expects true; a command that leaves
    // the flag alone would fail there.
    bool bFlag = false;
    uint8_t block[32] = {};
    CCalRecord record;
};

struct CCommandCase {
    const char* pszName;
    std::function<CCommResult(CmySerialCommunication&, COutputs&)> run;
    // One entry per exchange, in sending order. The test appends the CRC to each before it
    // compares, so rows must not contain one.
    std::vector<Bytes> requests;      // without CRC
    // The key is the function code of the request, so a command that sends two different codes can
    // get two different replies. An empty map means the device stays silent.
    std::map<uint8_t, Bytes> replies; // by function code, without CRC
    int nCmdDelay;                    // host wait delay + addend (pressure switch model)
    // Left null for commands that return nothing but a result code.
    std::function<void(const COutputs&)> check;
};

class CommandSet : public CCommFixture {
protected:
    // The base SetUp runs first, so nothing it does can overwrite the settings made here. The
    // station must match kStation, since the table rows spell it out as a leading 3.
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(kStation);
        m_com.SetHostDelay(kHostDelay);
        // The model name decides the wait of two calibration writes: with this one they take 507
        // and 500, with the transmitter name used further down both take 107. Changing it here
        // breaks those two rows.
        m_com.SetChanPinName("压力开关");
        // The lambda reads m_replies when a request arrives, not when it is installed, so a test
        // can swap the map between commands and leave the responder in place.
        m_responder = [this](const Bytes& request) -> std::vector<CMemoryChunk> {
            // Byte 0 of a request is the station and byte 1 the function code, so {3, 0x48, 0x54,
            // 0x04} looks up 0x48. A request shorter than two bytes would be read out of bounds.
            const auto it = m_replies.find(request[1]);
            // No entry yields no chunks at all, which is how the reset command meets a device that
            // does not answer.
            if (it == m_replies.end())
                return {};
            return {{0, WithCrc(it->second)}};
        };
    }
    std::map<uint8_t, Bytes> m_replies;
};

// Grows the bytes to nLen, filling only the added part. A calibration reply has 5 header bytes and
// 20 bytes of values; filled up to 89 it gains 64 bytes of 0xEE, making 5 + 84 in total. An nLen
// below the current size would cut bytes off.
Bytes Filled(Bytes head, size_t nLen, uint8_t byFill) {
    head.resize(nLen, byFill);
    return head;
}

// Seven letters followed by 25 zero bytes, because an identification block has a fixed length of
// 32 (0x20 in the frames) whatever the text.
Bytes IdentText() {
    Bytes text(32, 0);
    const std::string strText = "QUORVEL";
    std::copy(strText.begin(), strText.end(), text.begin());
    return text;
}

// Gives each cell its own value by putting the index in the top and the bottom byte: cell 19
// becomes 0x13000013. A write that starts at the wrong cell then sends visibly different data.
CCalRecord SampleRecord() {
    CCalRecord record;
    for (int i = 0; i < CCalRecord::kCells; ++i)
        record.cells[i] = 0x01000000u * static_cast<uint32_t>(i) + static_cast<uint32_t>(i);
    return record;
}

// The 84 data bytes of a calibration write: 21 cells from the group start, most significant first.
Bytes CalData(int nDataCode) {
    // 21 cells of 4 bytes make the 84 (0x54) announced in the length byte. The shifts run 24, 16,
    // 8, 0, so 0x13000013 goes out as 13 00 00 13. The start cell is asked of CCalRecord, whereas
    // the read cases name their cells outright.
    const CCalRecord record = SampleRecord();
    Bytes data;
    for (int i = 0; i < 21; ++i) {
        const uint32_t uCell = record.cells[CCalRecord::GroupStart(nDataCode) + i];
        for (int k = 0; k < 4; ++k)
            data.push_back(static_cast<uint8_t>(uCell >> (24 - 8 * k)));
    }
    return data;
}

// Five cells, most significant byte first: 1, 2, 0xFFFFFFFD, 0x40000000 and 0x01020304. They cover
// a set top bit, the bit pattern of 2.0f, and a value whose four bytes all differ, so a swapped
// byte order cannot pass.
const Bytes kCalValues = Concat({{0, 0, 0, 1}, {0, 0, 0, 2}, {0xFF, 0xFF, 0xFF, 0xFD}, {0x40, 0, 0, 0}, {1, 2, 3, 4}});

// Each row is one successful exchange. A parameter read sends station, function code, parameter
// and length, as in 03 48 54 04; the reply repeats these four bytes and adds a float, most
// significant byte first, so 42 C8 00 00 decodes to 100.0. Writes get a short reply ending in a
// status byte, mostly 00. A new row needs the full wait with kHostDelay included, and a check if
// the command has outputs.
std::vector<CCommandCase> CommandCases() {
    using C = CmySerialCommunication;
    // Lambdas that need these bytes capture a copy, because this local is gone by the time the
    // test runs them.
    const Bytes ident = IdentText();
    return {
        {"read parameter 84",
         [](C& c, COutputs& o) { return c.Modbus_Read_Para_CS(READ_SLL, &o.f[0]); },
         {{3, 0x48, 0x54, 0x04}},
         {{0x48, {3, 0x48, 0x54, 0x04, 0x42, 0xC8, 0x00, 0x00}}},
         107,
         [](const COutputs& o) { EXPECT_EQ(o.f[0], 100.0f); }},
        {"write 2.0 to parameter 2",
         [](C& c, COutputs&) { return c.Modbus_Write_Para_CS(READ_UNI, 2.0f); },
         {{3, 0x6E, 0x02, 0x04, 0x40, 0x00, 0x00, 0x00}},
         {{0x6E, {3, 0x6E, 0x02, 0x00}}},
         107,
         nullptr},
        {"live pressure and temperature",
         [](C& c, COutputs& o) {
             return c.Modbus_ReadNow_PressureAndTemprature_CS(&o.f[0], &o.f[1], &o.f[2], &o.f[3]);
         },
         {{3, 0x41, 0x10}},
         {{0x41, Concat({{3, 0x41, 0x10}, FloatBytes(1.5f), FloatBytes(20.0f), FloatBytes(0.25f), FloatBytes(-1.0f)})}},
         107,
         [](const COutputs& o) {
             // The order of the four floats in the reply must match the order of the pointers;
             // four different values make a swap of any two visible.
             EXPECT_EQ(o.f[0], 1.5f);
             EXPECT_EQ(o.f[1], 20.0f);
             EXPECT_EQ(o.f[2], 0.25f);
             EXPECT_EQ(o.f[3], -1.0f);
         }},
        {"live current and percentage",
         [](C& c, COutputs& o) { return c.Modbus_ReadNow_CurrentAndPercent_CS(&o.f[0], &o.f[1]); },
         {{3, 0x43, 0x08}},
         {{0x43, Concat({{3, 0x43, 0x08}, FloatBytes(12.0f), FloatBytes(50.0f)})}},
         107,
         [](const COutputs& o) {
             EXPECT_EQ(o.f[0], 12.0f);
             EXPECT_EQ(o.f[1], 50.0f);
         }},
        {"raw converter counts",
         [](C& c, COutputs& o) { return c.Modbus_ReadNow_ADC_CS(o.n); },
         {{3, 0x45, 0x10}},
         {{0x45, Concat({{3, 0x45, 0x10}, {0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0xFE}, {1, 2, 3, 4}, {0, 1, 0x11, 0x70}})}},
         107,
         [](const COutputs& o) {
             // Counts are signed 32-bit integers, most significant byte first: FF FF FF FE is -2,
             // and 00 01 11 70 is 65536 + 4464 = 70000, which would not fit in 16 bits.
             EXPECT_EQ(o.n[0], 1);
             EXPECT_EQ(o.n[1], -2);
             EXPECT_EQ(o.n[2], 0x01020304);
             EXPECT_EQ(o.n[3], 70000);
         }},
        {"pressure and converter count",
         [](C& c, COutputs& o) { return c.Modbus_ReadNow_PressureAndADC_CS(&o.f[0], &o.n[0]); },
         {{3, 0x41, 0x10}, {3, 0x45, 0x10}},
         {{0x41, Concat({{3, 0x41, 0x10}, FloatBytes(7.5f), FloatBytes(1), FloatBytes(2), FloatBytes(3)})},
          {0x45, Concat({{3, 0x45, 0x10}, {0, 0, 0x30, 0x39}, Bytes(12, 0)})}},
         107,
         [](const COutputs& o) {
             // This command makes two exchanges, 0x41 and then 0x45, and keeps just the first
             // value of each reply: 7.5 of the four floats, and 0x3039 = 12345 of the four counts.
             EXPECT_EQ(o.f[0], 7.5f);
             EXPECT_EQ(o.n[0], 12345);
         }},
        {"read identification block 2",
         [](C& c, COutputs& o) { return c.Modbus_Read_ProductIdentifyCode_CS(2, o.block); },
         {{3, 0x47, 0x02, 0x20}},
         {{0x47, Concat({{3, 0x47, 0x02, 0x20}, ident})}},
         107,
         [ident](const COutputs& o) { EXPECT_EQ(Bytes(o.block, o.block + 32), ident); }},
        {"write identification block 1",
         [ident](C& c, COutputs&) { return c.Modbus_Write_ProductIdentifyCode_CS(1, ident.data()); },
         {Concat({{3, 0x6B, 0x01, 0x20}, ident})},
         {{0x6B, {3, 0x6B, 0x01, 0x00}}},
         107,
         nullptr},
        {"zero trim, status 01 accepted",
         [](C& c, COutputs&) { return c.Modbus_Set_ZeroDriftState_CS(1); },
         {{3, 0x64, 0x01}},
         {{0x64, {3, 0x64, 0x01, 0x00}}},
         107,
         nullptr},
        {"reset, no reply expected",
         [](C& c, COutputs&) { return c.Modbus_ResetProduct_CS(); },
         {{3, 0x66, 0x00}},
         {},
         107,
         nullptr},
        {"factory data recovery",
         [](C& c, COutputs&) { return c.Modbus_RecoverFactoryData_CS(); },
         {{3, 0x68, 0x01}},
         {{0x68, {3, 0x68, 0x00}}},
         1007,
         nullptr},
        {"action 68 sub 00",
         [](C& c, COutputs&) { return c.Modbus_Command68_CS(); },
         {{3, 0x68, 0x00}},
         {{0x68, {3, 0x68, 0x00}}},
         1007,
         nullptr},
        {"action 68 sub 5A",
         [](C& c, COutputs&) { return c.Modbus_Command68A_CS(); },
         {{3, 0x68, 0x5A}},
         {{0x68, {3, 0x68, 0x00}}},
         107,
         nullptr},
        {"fixed output mask 01",
         [](C& c, COutputs&) { return c.Modbus_SetOutputMask_CS(true); },
         {{3, 0x69, 0x01}},
         {{0x69, {3, 0x69, 0x00}}},
         107,
         nullptr},
        {"fixed output mask 00",
         [](C& c, COutputs&) { return c.Modbus_SetOutputMask_CS(false); },
         {{3, 0x69, 0x00}},
         {{0x69, {3, 0x69, 0x00}}},
         107,
         nullptr},
        {"fixed output 12.0",
         [](C& c, COutputs&) { return c.Modbus_SetFixedOutput_CS(12.0f); },
         {{3, 0x6A, 0x01, 0x04, 0x41, 0x40, 0x00, 0x00}},
         {{0x6A, {3, 0x6A, 0x00}}},
         107,
         nullptr},
        {"fixed output 0.0 ends it",
         [](C& c, COutputs&) { return c.Modbus_SetFixedOutput_CS(0.0f); },
         {{3, 0x6A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
         {{0x6A, {3, 0x6A, 0x00}}},
         107,
         nullptr},
        {"fixed output -1.0 ends it with value 0",
         [](C& c, COutputs&) { return c.Modbus_SetFixedOutput_CS(-1.0f); },
         {{3, 0x6A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
         {{0x6A, {3, 0x6A, 0x00}}},
         107,
         nullptr},
        {"action 6C",
         [](C& c, COutputs&) { return c.Modbus_Command6C_CS(); },
         {{3, 0x6C, 0xCD}},
         {{0x6C, {3, 0x6C, 0x00}}},
         107,
         nullptr},
        {"value read 6D sub 1",
         [](C& c, COutputs& o) { return c.Modbus_Read6D_CS(1, &o.f[0]); },
         {{3, 0x6D, 0x01, 0x04}},
         {{0x6D, Concat({{3, 0x6D, 0x01, 0x04}, FloatBytes(-3.25f)})}},
         107,
         [](const COutputs& o) { EXPECT_EQ(o.f[0], -3.25f); }},
        {"calibration block A read, code 1",
         [](C& c, COutputs& o) { return c.Modbus_Read_CalBlockA_CS(2, 1, &o.record); },
         {{3, 0x46, 0x02, 0x01, 0x54}},
         {{0x46, Filled(Concat({{3, 0x46, 0x02, 0x01, 0x54}, kCalValues}), 89, 0xEE)}},
         107,
         [](const COutputs& o) {
             // Data code 1 starts at cell 69, so cell 68 must keep its initial zero.
             EXPECT_EQ(o.record.cells[68], 0u);
             EXPECT_EQ(o.record.cells[69], 1u);
             EXPECT_EQ(o.record.cells[71], 0xFFFFFFFDu);
             EXPECT_EQ(o.record.cells[73], 0x01020304u);
             // The reply has 0xEEEEEEEE at this position, yet the cell stays 0: the five values
             // before it are stored and the filler that follows is not.
             EXPECT_EQ(o.record.cells[74], 0u);
         }},
        {"calibration block B read, code 0",
         [](C& c, COutputs& o) { return c.Modbus_Read_CalBlockB_CS(0, 0, &o.record); },
         {{3, 0x49, 0x00, 0x00, 0x54}},
         {{0x49, Filled(Concat({{3, 0x49, 0x00, 0x00, 0x54}, kCalValues}), 89, 0xEE)}},
         107,
         [](const COutputs& o) {
             // Data code 0 starts at cell 19, so the fourth value of the reply lands in cell 22.
             EXPECT_EQ(o.record.cells[19], 1u);
             EXPECT_EQ(o.record.cells[22], 0x40000000u); // 2.0f
         }},
        {"calibration block A write, pressure switch waits host delay + 500",
         [](C& c, COutputs&) {
             // The reply prepared for this row comes from station 9 with function code 0, and
             // COMM_OK is still expected. For this model the write is thus not judged by whether
             // the reply's header matches the request.
             const CCalRecord record = SampleRecord();
             return c.Modbus_Write_CalBlockA_CS(1, 0, &record);
         },
         {Concat({{3, 0x67, 0x01, 0x00, 0x54}, CalData(0)})},
         {{0x67, {9, 0x00, 0x01, 0x02, 0x03}}},
         507,
         nullptr},
        {"calibration block B write, pressure switch waits a fixed 500",
         [](C& c, COutputs&) {
             // The wait is exactly 500 here, without the host delay of 7, unlike block A just
             // above. Data code 2 picks the third group of cells.
             const CCalRecord record = SampleRecord();
             return c.Modbus_Write_CalBlockB_CS(1, 2, &record);
         },
         {Concat({{3, 0x6F, 0x01, 0x02, 0x54}, CalData(2)})},
         {{0x6F, {3, 0x6F, 0x01, 0x02, 0x54}}},
         500,
         nullptr},
        {"calibration block A write of code 1",
         [](C& c, COutputs&) {
             // This variant takes no data code; the 01 in the request is its own. It waits the
             // usual 107 even though the model is still the pressure switch.
             const CCalRecord record = SampleRecord();
             return c.Modbus_Write_CalBlockA1_CS(4, &record);
         },
         {Concat({{3, 0x67, 0x04, 0x01, 0x54}, CalData(1)})},
         {{0x67, {3, 0x67, 0x04, 0x01, 0x54}}},
         107,
         nullptr},
        {"calibration block B write of code 1",
         [](C& c, COutputs&) {
             const CCalRecord record = SampleRecord();
             return c.Modbus_Write_CalBlockB1_CS(4, &record);
         },
         {Concat({{3, 0x6F, 0x04, 0x01, 0x54}, CalData(1)})},
         {{0x6F, {3, 0x6F, 0x04, 0x01, 0x54}}},
         107,
         nullptr},
        {"station number read with truncation",
         [](C& c, COutputs& o) { return c.Modbus_Read_StationNumber_CS(&o.n[0]); },
         {{3, 0x48, 0x3E, 0x04}},
         {{0x48, Concat({{3, 0x48, 0x3E, 0x04}, FloatBytes(5.9f)})}},
         107,
         [](const COutputs& o) { EXPECT_EQ(o.n[0], 5); }},
        {"parameter 194 read as an integer",
         [](C& c, COutputs& o) { return c.Modbus_Read_Para194_CS(&o.n[0]); },
         {{3, 0x48, 194, 0x04}},
         {{0x48, Concat({{3, 0x48, 194, 0x04}, FloatBytes(42.7f)})}},
         107,
         [](const COutputs& o) { EXPECT_EQ(o.n[0], 42); }},
        {"parameter 181 read as a flag",
         [](C& c, COutputs& o) { return c.Modbus_Read_Para181_CS(&o.bFlag); },
         {{3, 0x48, 181, 0x04}},
         {{0x48, Concat({{3, 0x48, 181, 0x04}, FloatBytes(0.2f)})}},
         107,
         [](const COutputs& o) { EXPECT_TRUE(o.bFlag); }},
        {"parameter 181 written as a flag",
         [](C& c, COutputs&) { return c.Modbus_Write_Para181_CS(true); },
         {Concat({{3, 0x6E, 181, 0x04}, FloatBytes(1.0f)})},
         {{0x6E, {3, 0x6E, 181, 0x00}}},
         107,
         nullptr},
        {"parameter 117 written from an integer",
         [](C& c, COutputs&) { return c.Modbus_Write_Para117_CS(3); },
         {Concat({{3, 0x6E, 117, 0x04}, FloatBytes(3.0f)})},
         {{0x6E, {3, 0x6E, 117, 0x00}}},
         107,
         nullptr},
        {"parameter 133 written from an integer",
         [](C& c, COutputs&) { return c.Modbus_Write_Para133_CS(-4); },
         {Concat({{3, 0x6E, 133, 0x04}, FloatBytes(-4.0f)})},
         {{0x6E, {3, 0x6E, 133, 0x00}}},
         107,
         nullptr},
    };
}

TEST_F(CommandSet, RequestBytesWaitAndDecodingOfEveryCommand) {
    for (const auto& c : CommandCases()) {
        SCOPED_TRACE(c.pszName);
        // The list grows with each request sent, so leftovers of the previous row would spoil the
        // comparison below.
        m_requests.clear();
        m_replies = c.replies;
        // Keep the pause at its 10 ms floor whatever the command's own wait is.
        m_com.SetDelayTime_ByProduc(-c.nCmdDelay);
        // Fresh outputs for each row bring back the -9 marks; values from an earlier command
        // cannot satisfy a later check.
        COutputs outputs;
        EXPECT_EQ(c.run(m_com, outputs), COMM_OK);
        // The reported wait leaves out the adjustment set above: with -107 in force, a normal
        // command still reports 107.
        EXPECT_EQ(m_com.GetCmdDelay(), c.nCmdDelay);
        std::vector<Bytes> expected;
        for (const auto& request : c.requests)
            expected.push_back(WithCrc(request));
        // Comparing the whole list also catches a missing, repeated or additional request, and two
        // requests in the wrong order.
        EXPECT_EQ(m_requests, expected);
        // Calling an empty std::function throws, so rows without a check are skipped here.
        if (c.check)
            c.check(outputs);
    }
}

TEST_F(CommandSet, CalibrationWritesWaitLikeEveryCommandForOtherModels) {
    // Any difference from the 507 and 500 of the table comes from this name, since the same two
    // write methods are called.
    m_com.SetChanPinName("温度/液位/压力变送器");
    m_replies = {{0x67, {3, 0x67, 0, 0, 0}}, {0x6F, {3, 0x6F, 0, 0, 0}}};
    m_com.SetDelayTime_ByProduc(-107);
    const CCalRecord record;
    EXPECT_EQ(m_com.Modbus_Write_CalBlockA_CS(0, 0, &record), COMM_OK);
    EXPECT_EQ(m_com.GetCmdDelay(), 107);
    EXPECT_EQ(m_com.Modbus_Write_CalBlockB_CS(0, 0, &record), COMM_OK);
    EXPECT_EQ(m_com.GetCmdDelay(), 107);
}

TEST_F(CommandSet, StationNumberClearedAtStationZeroKeepsTheTarget) {
    // The reply carries station 0 because the request is addressed there and not to station 3.
    m_replies = {{0x6E, {0, 0x6E, READ_DE, 0x00}}};
    m_com.SetDelayTime_ByProduc(-107);
    EXPECT_EQ(m_com.Modbus_Clear_StationNumber_CS(), COMM_OK);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_EQ(m_requests[0], WithCrc({0, 0x6E, READ_DE, 0x04, 0, 0, 0, 0}));
    // The command switches to station 0 for its one request only; later commands must reach
    // station 3 again.
    EXPECT_EQ(m_com.GetStationAddress(), kStation);
}

TEST_F(CommandSet, OutputTestMaskFollowsSwitchingAndIsTraced) {
    m_replies = {{0x69, {3, 0x69, 0x00}}};
    m_com.SetDelayTime_ByProduc(-107);
    // Output n is bit n - 1 of a mask that m_com keeps between calls, so the order of the steps
    // matters: on 1 gives 0x01, on 3 adds 0x04 for 0x05, off 3 returns to 0x01, on 5 adds 0x10 for
    // 0x11. Off with 0 clears the whole mask.
    const std::pair<std::function<CCommResult()>, uint8_t> steps[] = {
        {[&] { return m_com.Modbus_SetOutputOn_CS(1); }, 0x01},  {[&] { return m_com.Modbus_SetOutputOn_CS(3); }, 0x05},
        {[&] { return m_com.Modbus_SetOutputOff_CS(3); }, 0x01}, {[&] { return m_com.Modbus_SetOutputOn_CS(5); }, 0x11},
        {[&] { return m_com.Modbus_SetOutputOff_CS(0); }, 0x00},
    };
    for (const auto& [fnStep, byMask] : steps) {
        m_requests.clear();
        EXPECT_EQ(fnStep(), COMM_OK);
        ASSERT_EQ(m_requests.size(), 1u);
        EXPECT_EQ(m_requests[0], WithCrc({3, 0x69, byMask}));
    }
    const auto traces = Traces();
    std::vector<std::string> masks;
    for (const auto& line : traces)
        if (line.nKind == 10)
            masks.push_back(line.strText);
    // Five steps leave just two lines of this kind, so tracing does not follow every change of the
    // mask.
    EXPECT_EQ(masks, (std::vector<std::string>{"1", "0"}));
}

// Refused and withdrawn commands send nothing; the result carries what the user used to be told, with
// the code the command always returned.
TEST_F(CommandSet, RefusedAndWithdrawnCommandsSendNothing) {
    CCalRecord record;
    // A nonzero mark in the first cell of the group for code 0 reveals a refused read that clears
    // or overwrites the record.
    record.cells[19] = 77;
    const CCalRecord before = record;
    // Valid data codes are 0 to 2. The four calls try the first value above, one below and one far
    // above the range, over both reads and both writes.
    EXPECT_EQ(m_com.Modbus_Read_CalBlockA_CS(0, 3, &record), COMM_BAD_DATA_CODE);
    EXPECT_EQ(m_com.Modbus_Read_CalBlockB_CS(0, -1, &record), COMM_BAD_DATA_CODE);
    EXPECT_EQ(m_com.Modbus_Write_CalBlockA_CS(0, 3, &record), COMM_BAD_DATA_CODE);
    EXPECT_EQ(m_com.Modbus_Write_CalBlockB_CS(0, 7, &record), COMM_BAD_DATA_CODE);
    EXPECT_EQ(m_com.Modbus_ReadNow_Command42_CS(), COMM_WITHDRAWN);
    EXPECT_EQ(m_com.Modbus_Command_Withdrawn_CS(), COMM_WITHDRAWN);
    EXPECT_EQ(record.cells, before.cells);
    EXPECT_TRUE(m_requests.empty());
    EXPECT_EQ(COMM_BAD_DATA_CODE.Code(), 2);
    EXPECT_EQ(CommResultText(COMM_BAD_DATA_CODE), "数据代码为0或1或2!");
    // EvalCases expects the same number 5 for unexpected replies, so the number alone does not
    // tell a withdrawn command from a bad answer.
    EXPECT_EQ(COMM_WITHDRAWN.Code(), 5);
    EXPECT_EQ(CommResultText(COMM_WITHDRAWN), "此命令已经作废!");
}

// ---- evaluation: one reply kind, one result ----

struct CEvalCase {
    const char* pszName;
    // The float pointer lets the test watch an output. Commands with another kind of output ignore
    // it and fill a local of their own.
    std::function<CCommResult(CmySerialCommunication&, float*)> run;
    Bytes reply; // sent to every try; CRC appended unless bRawReply
    // Kept as a plain number so that renumbering a result constant makes the rows fail.
    int nResult; // the code, as the result table numbers it
    bool bRawReply = false;
    // The test subtracts this to cancel the wait, so it must match the command: 100 suits most
    // rows, while 0x68 with sub 00 or 01 needs 1000. Too small a value makes the test slow, not
    // wrong.
    int nAddend = 100; // the command's wait beyond the host wait delay
};

CCommResult ReadPara84(CmySerialCommunication& c, float* p) {
    return c.Modbus_Read_Para_CS(READ_SLL, p);
}
// The parameter is an argument because the result can depend on it: exception 5 gives 11 on
// parameter 117 but 5 on parameter 2.
CCommResult WritePara(CmySerialCommunication& c, uint8_t byId) {
    return c.Modbus_Write_Para_CS(byId, 1.0f);
}
CCommResult ReadStation(CmySerialCommunication& c, float*) {
    int nStation = 0;
    return c.Modbus_Read_StationNumber_CS(&nStation);
}
CCommResult ReadPara194(CmySerialCommunication& c, float*) {
    int nValue = 0;
    return c.Modbus_Read_Para194_CS(&nValue);
}
// All four outputs share one pointer, so a single float shows whether any of them was written.
// That suits failing replies only; after a success the values would overwrite each other.
CCommResult Live(CmySerialCommunication& c, float* p) {
    return c.Modbus_ReadNow_PressureAndTemprature_CS(p, p, p, p);
}

// An exception reply is the function code with its top bit set plus one number, so 0x48 answers as
// 0xC8. The result depends on the command as well as the number: exception 2 gives 15 for 0x48, 10
// for 0x64 and 5 for 0x41. Even one function code can differ by sub code, as exception 4 of 0x68
// gives 19 for sub 01 and 21 for sub 00. Exceptions from another station are mapped for 0x48,
// ignored for 0x66 and unexpected for 0x68 sub 01.
std::vector<CEvalCase> EvalCases() {
    using C = CmySerialCommunication;
    const Bytes goodRead = {3, 0x48, 0x54, 0x04, 0x42, 0xC8, 0x00, 0x00};
    Bytes badCrc = WithCrc(goodRead);
    // Flipping the last CRC byte leaves the data intact, so nothing but the CRC can cause the
    // failure. The row sets bRawReply, or the test would append a second CRC.
    badCrc.back() ^= 0xFF;
    // The float rows probe the integer limits. Station 255 (43 7F 00 00) passes, while 300 and -1
    // do not; parameter 194 accepts -1e9 but not 3e9, which exceeds 2147483647. The range must be
    // tested before the cast, because converting NaN or an oversized float to an integer is
    // undefined in C++.
    return {
        {"0x48 exception 0", ReadPara84, {3, 0xC8, 0}, 7},
        {"0x48 exception 1", ReadPara84, {3, 0xC8, 1}, 8},
        {"0x48 exception 2", ReadPara84, {3, 0xC8, 2}, 15},
        {"0x48 exception 3", ReadPara84, {3, 0xC8, 3}, 9},
        {"0x48 exception 7 is not in its row", ReadPara84, {3, 0xC8, 7}, 5},
        {"0x48 exception from another station is mapped", ReadPara84, {4, 0xC8, 0}, 7},
        {"0x48 wrong CRC", ReadPara84, badCrc, 6, true},
        {"0x48 other parameter ID echoed", ReadPara84, {3, 0x48, 0x55, 0x04, 0x42, 0xC8, 0, 0}, 5},
        {"0x48 length byte not 04", ReadPara84, {3, 0x48, 0x54, 0x05, 0x42, 0xC8, 0, 0}, 5},
        {"0x48 reply from another station", ReadPara84, {4, 0x48, 0x54, 0x04, 0x42, 0xC8, 0, 0}, 5},
        {"0x48 reply with another function code", ReadPara84, {3, 0x49, 0x54, 0x04, 0x42, 0xC8, 0, 0}, 5},
        // Integers taken from a float: a value no integer of the range holds is an unexpected reply.
        {"station number NaN", ReadStation, {3, 0x48, 0x3E, 0x04, 0x7F, 0xC0, 0, 0}, 5},
        {"station number infinite", ReadStation, {3, 0x48, 0x3E, 0x04, 0x7F, 0x80, 0, 0}, 5},
        {"station number 300", ReadStation, {3, 0x48, 0x3E, 0x04, 0x43, 0x96, 0, 0}, 5},
        {"station number -1", ReadStation, {3, 0x48, 0x3E, 0x04, 0xBF, 0x80, 0, 0}, 5},
        {"station number 255", ReadStation, {3, 0x48, 0x3E, 0x04, 0x43, 0x7F, 0, 0}, 1},
        {"parameter 194 NaN", ReadPara194, {3, 0x48, 194, 0x04, 0x7F, 0xC0, 0, 0}, 5},
        {"parameter 194 3e9", ReadPara194, {3, 0x48, 194, 0x04, 0x4F, 0x32, 0xD0, 0x5E}, 5},
        {"parameter 194 -1e9", ReadPara194, {3, 0x48, 194, 0x04, 0xCE, 0x6E, 0x6B, 0x28}, 1},
        {"0x41 exception 2", Live, {3, 0xC1, 2}, 5},
        {"0x41 exception 4", Live, {3, 0xC1, 4}, 5},
        {"0x41 exception 6", Live, {3, 0xC1, 6}, 6},
        {"0x41 exception 7 passes through", Live, {3, 0xC1, 7}, 7},
        {"0x41 exception 18 passes through", Live, {3, 0xC1, 18}, 18},
        {"0x41 exception 40 passes through", Live, {3, 0xC1, 40}, 40},
        {"0x43 exception 2",
         [](C& c, float* p) { return c.Modbus_ReadNow_CurrentAndPercent_CS(p, p); },
         {3, 0xC3, 2},
         5},
        {"0x47 exception 3",
         [](C& c, float*) {
             uint8_t b[32];
             return c.Modbus_Read_ProductIdentifyCode_CS(0, b);
         },
         {3, 0xC7, 3},
         9},
        {"0x46 exception 4",
         [](C& c, float*) {
             CCalRecord r;
             return c.Modbus_Read_CalBlockA_CS(0, 0, &r);
         },
         {3, 0xC6, 4},
         9},
        {"0x49 exception 5",
         [](C& c, float*) {
             CCalRecord r;
             return c.Modbus_Read_CalBlockB_CS(0, 0, &r);
         },
         {3, 0xC9, 5},
         20},
        {"0x64 exception 2", [](C& c, float*) { return c.Modbus_Set_ZeroDriftState_CS(0); }, {3, 0xE4, 2}, 10},
        {"0x64 exception 4", [](C& c, float*) { return c.Modbus_Set_ZeroDriftState_CS(1); }, {3, 0xE4, 4}, 17},
        {"0x64 exception 5", [](C& c, float*) { return c.Modbus_Set_ZeroDriftState_CS(2); }, {3, 0xE4, 5}, 18},
        {"0x64 status 02", [](C& c, float*) { return c.Modbus_Set_ZeroDriftState_CS(2); }, {3, 0x64, 2, 0}, 5},
        {"0x66 exception 3", [](C& c, float*) { return c.Modbus_ResetProduct_CS(); }, {3, 0xE6, 3}, 9},
        {"0x66 exception from another station is ignored",
         [](C& c, float*) { return c.Modbus_ResetProduct_CS(); },
         {4, 0xE6, 3},
         1},
        {"0x66 an answer is discarded", [](C& c, float*) { return c.Modbus_ResetProduct_CS(); }, {3, 0x66, 0}, 1},
        {"0x67 exception 2",
         [](C& c, float*) {
             // The default addend of 100 fits the calibration writes only because the test clears
             // the model name first.
             CCalRecord r;
             return c.Modbus_Write_CalBlockA_CS(0, 0, &r);
         },
         {3, 0xE7, 2},
         11},
        {"0x6F exception 4",
         [](C& c, float*) {
             CCalRecord r;
             return c.Modbus_Write_CalBlockB_CS(0, 0, &r);
         },
         {3, 0xEF, 4},
         11},
        {"0x6F exception 5",
         [](C& c, float*) {
             CCalRecord r;
             return c.Modbus_Write_CalBlockB1_CS(0, &r);
         },
         {3, 0xEF, 5},
         20},
        {"0x68 sub 01 exception 4",
         [](C& c, float*) { return c.Modbus_RecoverFactoryData_CS(); },
         {3, 0xE8, 4},
         19,
         false,
         1000},
        {"0x68 sub 01 exception 5",
         [](C& c, float*) { return c.Modbus_RecoverFactoryData_CS(); },
         {3, 0xE8, 5},
         20,
         false,
         1000},
        {"0x68 sub 01 status 01",
         [](C& c, float*) { return c.Modbus_RecoverFactoryData_CS(); },
         {3, 0x68, 1},
         5,
         false,
         1000},
        {"0x68 sub 01 exception from another station",
         [](C& c, float*) { return c.Modbus_RecoverFactoryData_CS(); },
         {4, 0xE8, 4},
         5,
         false,
         1000},
        {"0x68 sub 00 exception 4",
         [](C& c, float*) { return c.Modbus_Command68_CS(); },
         {3, 0xE8, 4},
         21,
         false,
         1000},
        {"0x68 sub 00 exception 6",
         [](C& c, float*) { return c.Modbus_Command68_CS(); },
         {3, 0xE8, 6},
         17,
         false,
         1000},
        {"0x68 sub 5A exception 4", [](C& c, float*) { return c.Modbus_Command68A_CS(); }, {3, 0xE8, 4}, 21},
        {"0x68 sub 5A exception 6", [](C& c, float*) { return c.Modbus_Command68A_CS(); }, {3, 0xE8, 6}, 5},
        {"0x69 switch-on exception 2", [](C& c, float*) { return c.Modbus_SetOutputOn_CS(1); }, {3, 0xE9, 2}, 10},
        {"0x69 fixed mask exception 2", [](C& c, float*) { return c.Modbus_SetOutputMask_CS(true); }, {3, 0xE9, 2}, 5},
        {"0x6A exception 1", [](C& c, float*) { return c.Modbus_SetFixedOutput_CS(4.0f); }, {3, 0xEA, 1}, 8},
        {"0x6B other block echoed",
         [](C& c, float*) {
             // Block 1 is written but the reply names block 2, so a good status byte is not
             // enough: the echoed block number must match too.
             uint8_t b[32] = {};
             return c.Modbus_Write_ProductIdentifyCode_CS(1, b);
         },
         {3, 0x6B, 2, 0},
         5},
        {"0x6C exception 2", [](C& c, float*) { return c.Modbus_Command6C_CS(); }, {3, 0xEC, 2}, 15},
        {"0x6C exception 4", [](C& c, float*) { return c.Modbus_Command6C_CS(); }, {3, 0xEC, 4}, 16},
        {"0x6C exception 5", [](C& c, float*) { return c.Modbus_Command6C_CS(); }, {3, 0xEC, 5}, 20},
        {"0x6D sub 00 exception 0", [](C& c, float* p) { return c.Modbus_Read6D_CS(0, p); }, {3, 0xED, 0}, 7},
        {"0x6D sub 01 exception 6", [](C& c, float* p) { return c.Modbus_Read6D_CS(1, p); }, {3, 0xED, 6}, 20},
        {"0x6D sub 02 exception 0", [](C& c, float* p) { return c.Modbus_Read6D_CS(2, p); }, {3, 0xED, 0}, 5},
        {"0x6D sub 02 exception 5", [](C& c, float* p) { return c.Modbus_Read6D_CS(2, p); }, {3, 0xED, 5}, 20},
        {"0x6E exception 4", [](C& c, float*) { return WritePara(c, 2); }, {3, 0xEE, 4}, 16},
        {"0x6E exception 5 on parameter 2", [](C& c, float*) { return WritePara(c, 2); }, {3, 0xEE, 5}, 5},
        {"0x6E exception 5 on parameter 117", [](C& c, float*) { return WritePara(c, 117); }, {3, 0xEE, 5}, 11},
        {"0x6E status 01", [](C& c, float*) { return WritePara(c, 2); }, {3, 0x6E, 2, 1}, 5},
    };
}

TEST_F(CommandSet, EveryReplyKindGivesItsResultAndOutputsOnlyOnSuccess) {
    // Takes the pressure switch model set by SetUp out of play, so that the calibration writes
    // wait 107 like the others and their replies are judged.
    m_com.SetChanPinName("");
    for (const auto& c : EvalCases()) {
        SCOPED_TRACE(c.pszName);
        ReplyAlways(c.bRawReply ? c.reply : WithCrc(c.reply));
        // Cancels the command's own wait, for example -(7 + 100) = -107, which keeps a table of
        // this length quick even where tries are repeated.
        m_com.SetDelayTime_ByProduc(-(kHostDelay + c.nAddend));
        float fOut = -9.0f;
        EXPECT_EQ(c.run(m_com, &fOut).Code(), c.nResult);
        // A success may write its output, so the mark is checked on failures only. The row with
        // the wrong parameter echoed carries a valid 100.0, which would replace -9 if the value
        // were stored before the reply was judged.
        if (c.nResult != COMM_OK.Code()) {
            EXPECT_EQ(fOut, -9.0f);
        }
    }
}

} // namespace
