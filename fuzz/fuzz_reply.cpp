// Fuzz target: the reply side of the transaction engine and the evaluation of every device command.
// The input picks the command, its target station, product model and arguments, then scripts what
// the line delivers poll by poll (see scriptedport.h). Checked beyond the sanitizers: every result
// is a valid result code, and a failed command leaves its outputs untouched.
//
// Input: [command] [station] [flags: bit 0 pressure switch model] [argument] [4 value bytes] script...

#include "comm/mylogservice.h"
#include "comm/myserialcommunication.h"
#include "fuzz/scriptedport.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The arguments one input supplies, from byte 3 and bytes 4..7. Each table entry narrows byArg to
// the range it wants to try.
struct SArgs {
    uint8_t byArg;
    float fValue;
};

// Exactly representable as a float, so the == test after a failed read is exact.
constexpr float kSentinel = -12345.5f;
constexpr uint8_t kSentinelByte = 0xA5;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG; the fuzzer
// reports the abort as a crash.
void Expect(bool bHolds) {
    if (!bHolds)
        std::abort();
}

// Runs a read with sentinel outputs; on failure they must still hold the sentinel.
template <typename T, size_t N>
CCommResult ReadChecked(CCommResult (*fnRead)(CmySerialCommunication&, const SArgs&, T*), CmySerialCommunication& com,
                        const SArgs& args) {
    // T has to be a plain type for which any byte pattern is acceptable, since the array is filled
    // and compared as raw bytes. The comparison covers all N outputs, so a read that stored only
    // some of them before failing is caught too.
    std::array<T, N> out;
    std::memset(out.data(), kSentinelByte, sizeof(T) * N);
    std::array<T, N> before = out;
    const CCommResult result = fnRead(com, args, out.data());
    if (result != COMM_OK)
        Expect(std::memcmp(out.data(), before.data(), sizeof(T) * N) == 0);
    return result;
}

using Command = CCommResult (*)(CmySerialCommunication&, const SArgs&);

CCalRecord CalRecordFrom(const SArgs& args) {
    CCalRecord record;
    // Repeats the byte in all four positions of a cell: 0x3C gives 0x3C3C3C3C. The unsigned factor
    // keeps 0xFF in range, giving 0xFFFFFFFF.
    record.cells.fill(args.byArg * 0x01010101u);
    return record;
}

CCommResult ReadCal(CmySerialCommunication& com, const SArgs& args, bool bBlockB) {
    CCalRecord record;
    // Every cell is marked, not just the group being read, so a failed read that touches another
    // group is noticed as well.
    record.cells.fill(0xA5A5A5A5u);
    const CCalRecord before = record;
    // One byte carries both arguments: the low two bits are the data code, the upper six the
    // channel. 0x16 (22) gives code 2 on channel 5, 0x17 gives code 3 on the same channel.
    const int nDataCode = args.byArg % 4; // 3 is refused
    const CCommResult result = bBlockB ? com.Modbus_Read_CalBlockB_CS(args.byArg >> 2, nDataCode, &record)
                                       : com.Modbus_Read_CalBlockA_CS(args.byArg >> 2, nDataCode, &record);
    if (result != COMM_OK)
        Expect(record.cells == before.cells);
    return result;
}

// Indexed by the first input byte modulo the table size: with 32 entries, byte 33 picks entry 1,
// the parameter write. Reordering or inserting entries therefore changes what saved inputs
// exercise. No entry names a station, so commands that take one use the target station set from
// the input. The lambdas capture nothing, because they must convert to plain function pointers.
const Command kCommands[] = {
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<float, 1>(
            [](CmySerialCommunication& c, const SArgs& a2, float* p) { return c.Modbus_Read_Para_CS(a2.byArg, p); },
            com, a);
    },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_Write_Para_CS(a.byArg, a.fValue); },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<int, 1>(
            [](CmySerialCommunication& c, const SArgs&, int* p) { return c.Modbus_Read_StationNumber_CS(p); }, com, a);
    },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_Clear_StationNumber_CS(); },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<int, 1>(
            [](CmySerialCommunication& c, const SArgs&, int* p) { return c.Modbus_Read_Para194_CS(p); }, com, a);
    },
    [](CmySerialCommunication& com, const SArgs&) {
        // Not run through ReadChecked, because the sentinel byte is no valid bool value. Starting
        // from true, a failed read that clears the flag is detected.
        bool bOn = true;
        const CCommResult result = com.Modbus_Read_Para181_CS(&bOn);
        if (result != COMM_OK)
            Expect(bOn);
        return result;
    },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_Write_Para181_CS(a.byArg & 1); },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_Write_Para117_CS(a.byArg); },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_Write_Para133_CS(a.byArg); },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<float, 4>(
            [](CmySerialCommunication& c, const SArgs&, float* p) {
                // The four separate outputs are neighbours in one array, so a single comparison
                // checks them together.
                return c.Modbus_ReadNow_PressureAndTemprature_CS(p, p + 1, p + 2, p + 3);
            },
            com, a);
    },
    [](CmySerialCommunication& com, const SArgs&) {
        // The two outputs differ in type and so cannot share ReadChecked's array; each gets its
        // own sentinel.
        float fPressure = kSentinel;
        int nAdc = -7;
        const CCommResult result = com.Modbus_ReadNow_PressureAndADC_CS(&fPressure, &nAdc);
        if (result != COMM_OK)
            Expect(fPressure == kSentinel && nAdc == -7);
        return result;
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<float, 2>([](CmySerialCommunication& c, const SArgs&,
                                        float* p) { return c.Modbus_ReadNow_CurrentAndPercent_CS(p, p + 1); },
                                     com, a);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<int32_t, 4>(
            [](CmySerialCommunication& c, const SArgs&, int32_t* p) { return c.Modbus_ReadNow_ADC_CS(p); }, com, a);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        // The block number is passed unmasked, so numbers beyond 0..3 are tried here, while the
        // write below stays within 0..3.
        return ReadChecked<uint8_t, 32>([](CmySerialCommunication& c, const SArgs& a2,
                                           uint8_t* p) { return c.Modbus_Read_ProductIdentifyCode_CS(a2.byArg, p); },
                                        com, a);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        uint8_t block[32];
        std::memset(block, a.byArg, sizeof block);
        return com.Modbus_Write_ProductIdentifyCode_CS(a.byArg & 3, block);
    },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_Set_ZeroDriftState_CS(a.byArg); },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_ResetProduct_CS(); },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_RecoverFactoryData_CS(); },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_Command68_CS(); },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_Command68A_CS(); },
    [](CmySerialCommunication& com, const SArgs&) { return com.Modbus_Command6C_CS(); },
    [](CmySerialCommunication& com, const SArgs& a) {
        return ReadChecked<float, 1>(
            [](CmySerialCommunication& c, const SArgs& a2, float* p) { return c.Modbus_Read6D_CS(a2.byArg % 3, p); },
            com, a);
    },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_SetOutputOn_CS(a.byArg % 7); },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_SetOutputOff_CS(a.byArg % 7); },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_SetOutputMask_CS(a.byArg & 1); },
    [](CmySerialCommunication& com, const SArgs& a) { return com.Modbus_SetFixedOutput_CS(a.fValue); },
    [](CmySerialCommunication& com, const SArgs& a) { return ReadCal(com, a, false); },
    [](CmySerialCommunication& com, const SArgs& a) { return ReadCal(com, a, true); },
    [](CmySerialCommunication& com, const SArgs& a) {
        const CCalRecord record = CalRecordFrom(a);
        // The data code runs over 0..3, so the refusal of code 3 is exercised on writes too.
        return com.Modbus_Write_CalBlockA_CS(a.byArg >> 2, a.byArg % 4, &record);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        const CCalRecord record = CalRecordFrom(a);
        return com.Modbus_Write_CalBlockB_CS(a.byArg >> 2, a.byArg % 4, &record);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        const CCalRecord record = CalRecordFrom(a);
        // This variant takes no data code, so the whole byte serves as the channel.
        return com.Modbus_Write_CalBlockA1_CS(a.byArg, &record);
    },
    [](CmySerialCommunication& com, const SArgs& a) {
        const CCalRecord record = CalRecordFrom(a);
        return com.Modbus_Write_CalBlockB1_CS(a.byArg, &record);
    },
};

// Four single bytes and the four bytes of the float; the script starts right after them.
constexpr size_t kHeaderLen = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // Built once and reused by all inputs; the opener, station and product model are set again for
    // each one.
    static CmySerialCommunication com;
    // Pauses and deadlines run on a clock that jumps to their end, so that one input costs microseconds.
    static CManualClock clock;
    // The initializer of a static runs only once, on the first input. The empty sink discards
    // trace output, which would otherwise cost time on every exchange.
    static const bool bInit = [] {
        com.SetClock(clock);
        SetDebugInfoSink([](ETraceKind, std::string_view) {});
        com.SetHostDelay(0);
        return true;
    }();
    (void)bInit;
    // Checked before any header byte is read. Returning -1 tells libFuzzer to keep the input out
    // of its corpus. Exactly 8 bytes pass and give an empty script.
    if (nSize < kHeaderLen)
        return -1;

    // Captures this call's parameters by reference, so it has to be replaced before the port is
    // opened for the next input.
    com.SetPortOpener([&](int, const CSerialLineSettings*) -> std::unique_ptr<CSerialStream> {
        return std::make_unique<CScriptedPort>(pData + kHeaderLen, nSize - kHeaderLen, clock);
    });
    // The opener always supplies a port, so any result but 1 is treated as a failure of the run.
    if (com.OpenSerialPort() != 1)
        std::abort();
    com.SetStationAddress(pData[1]);
    // Only bit 0 of the flags counts; the other bits are ignored.
    com.SetChanPinName((pData[2] & 1) ? "压力开关" : "温度/液位/压力变送器");
    float fValue = 0.0f;
    // Copies the raw bits, so NaN, infinities and denormals reach the write commands, and pData
    // needs no float alignment.
    std::memcpy(&fValue, pData + 4, sizeof fValue);
    const SArgs args{pData[3], fValue};

    const CCommResult result = kCommands[pData[0] % std::size(kCommands)](com, args);
    const int nCode = result.Code();
    Expect(nCode >= 1 && nCode <= 255);
    // An empty text is accepted only for codes from 19 up to just below kCommResultCount; any
    // other code must have one.
    Expect(!CommResultText(result).empty() || (nCode >= 19 && nCode < kCommResultCount));
    // Closed for every result, so that the next input opens a port with its own script.
    com.CloseSerialPort();
    return 0;
}
