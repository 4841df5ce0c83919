/*
 * Plays one instrument: it holds parameters, identity texts, calibration blocks and line settings,
 * and computes moving readings from the time since its start. Answer checks a request's length,
 * sends it to the handler for its function code and adds the CRC. The handlers return a frame
 * without CRC, a finished exception, or nothing. Parameters live in m_params while the line
 * settings in force live in m_line, so a line setting written by WriteParam waits there until
 * Reset copies it over.
 */
#include "sim/siminstrument.h"

#include "platform/gbk.h"
#include "sim/simframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

// As a limit this lets through any finite number; Accepts refuses infinity and NaN by itself.
constexpr float kAny = std::numeric_limits<float>::infinity();

// One parameter: its factory value, the range a write must respect, and whether it is a whole-number code.
struct CSimParamDef {
    uint8_t byId;
    float fDefault;
    float fMin;
    // The limits bind WriteParam only; SetParam stores what it is given.
    float fMax;
    bool bWhole;
};

// Factory settings: a 0..100 KPa transmitter at station 1, 19200 baud, even parity, one stop bit.
// Every value lies inside what the parameter settings page accepts, so that reading all and writing
// all back is refused nowhere: alarm currents within 3.2..3.8 and 20.8..24 mA, each switch channel's
// reset point at or below its set point.
constexpr CSimParamDef kParamDefs[] = {
    {1, 1, 0, 2, true},
    {2, 1, 0, 28, true},
    {3, 2, 0, 28, true},
    {10, 1, -kAny, kAny, false},
    {15, 80, -kAny, kAny, false},
    {16, 70, -kAny, kAny, false},
    {17, 0.5f, 0, 60, false},
    {18, 0.5f, 0, 60, false},
    {19, 1, 0, 4, true},
    {22, 30, -kAny, kAny, false},
    {23, 20, -kAny, kAny, false},
    {24, 0.5f, 0, 60, false},
    {25, 0.5f, 0, 60, false},
    {26, 2, 0, 4, true},
    {29, 0, 0, 3, true},
    {30, 1, 0, 28, true},
    {62, 1, 1, 247, true},
    {63, 2, 0, 5, true},
    {64, 2, 0, 2, true},
    {65, 1, 1, 2, true},
    {66, 0, 0, 600, true},
    {84, 0, -kAny, kAny, false},
    {85, 100, -kAny, kAny, false},
    {86, 0, 0, 2, true},
    {87, 0, 0, 1, true},
    {89, 3.6f, 0, 25, false},
    {90, 21.0f, 0, 25, false},
    {113, 0, -kAny, kAny, false},
    {114, 200, -kAny, kAny, false},
    {115, 0, -kAny, kAny, false},
    {116, 10, -kAny, kAny, false},
    {117, 0, 0, 1, true},
    {133, 0, 0, 65535, true},
    {181, 0, 0, 1, false},
    {194, 503, 0, 65535, true},
};

constexpr uint8_t kReadStation = 62, kReadBaud = 63, kReadParity = 64, kReadStopBits = 65, kReadDelay = 66;
constexpr uint8_t kReadRangeLow = 84, kReadRangeHigh = 85, kReadOutType = 86, kReadOutReverse = 87;
constexpr uint8_t kReadStaticLow = 115, kReadStaticHigh = 116;

// Exception codes the instruments use.
constexpr uint8_t kExFunction = 1, kExData = 2, kExLength = 3, kExRange = 4;

// Null for an ID without a table row, which WriteParam reports as kExData.
const CSimParamDef* FindDef(uint8_t byId) {
    for (const auto& def : kParamDefs)
        if (def.byId == byId)
            return &def;
    return nullptr;
}

bool Accepts(const CSimParamDef& def, float fValue) {
    // NaN needs its own test because it compares false with both limits and would pass as in
    // range.
    if (std::isnan(fValue) || std::isinf(fValue) || fValue < def.fMin || fValue > def.fMax)
        return false;
    // For a whole-number code 2.0 passes and 2.5 does not.
    return !def.bWhole || std::trunc(fValue) == fValue;
}

} // namespace

const char* SimModelName(ESimModel eModel) {
    switch (eModel) {
    case ESimModel::PressureSwitch:
        return "压力开关";
    case ESimModel::MultiParamSensor:
        return "多参数字传感器";
    // Leaves the switch, so the transmitter's name also serves a value that has no case.
    case ESimModel::Transmitter:
        break;
    }
    return "温度/液位/压力变送器";
}

int CSimLineSettings::BaudRate() const {
    static constexpr int kRates[] = {4800, 9600, 19200, 38400, 57600, 115200};
    // Code 2 gives 19200. An unknown code gives 0, which matches no speed the bus checks for.
    return nBaudCode >= 0 && nBaudCode < 6 ? kRates[nBaudCode] : 0;
}

// The station must be stored before LoadDefaults, which keeps a line setting it finds and would
// otherwise fill in 1. LoadIdentDefaults reads m_line.nStation for its last block.
CSimInstrument::CSimInstrument(int nStation, ESimModel eModel) : m_eModel(eModel) {
    m_line.nStation = nStation;
    m_params[kReadStation] = static_cast<float>(nStation);
    LoadDefaults();
    LoadIdentDefaults();
}

void CSimInstrument::LoadDefaults() {
    for (const auto& def : kParamDefs) {
        // Covers IDs 62 to 65. On the first call baud rate, parity and stop bits are missing and
        // get their defaults; on a later recovery all four keep their values. The reply delay, ID
        // 66, is not among them and is reset.
        const bool bLine = def.byId >= kReadStation && def.byId <= kReadStopBits;
        if (!bLine || !m_params.count(def.byId))
            m_params[def.byId] = def.fDefault;
    }
    // Must follow the loop, which has just stored the common default 0.
    if (m_eModel == ESimModel::PressureSwitch)
        m_params[kReadOutType] = 2; // switch outputs, digital reading
    // Without stored blocks ReadCalBlock falls back to the factory table.
    m_calBlocks.clear();
}

void CSimInstrument::LoadIdentDefaults() {
    static const char* const kTypeCodes[] = {"1001-PS", "4002-MPS", "0003-PT"};
    SetIdentText(0, "阔维尔测控仪表有限公司");
    // The model's numeric value is the index, so the enumerators must run from 0 to 2 in the order
    // of this table.
    SetIdentText(1, kTypeCodes[static_cast<int>(m_eModel)]);
    // Hardware version in the first 16 bytes, software version in the last 16.
    IdentBlock versions{};
    std::memcpy(versions.data(), "HW V2.10", 8);
    std::memcpy(versions.data() + 16, "SW V5.03", 8);
    m_ident[2] = versions;
    SetIdentText(3, "QV20261215" + std::to_string(m_line.nStation));
}

// Stores the text as GBK in a zero-filled block. Longer text is cut at kIdentBlockLen bytes, which
// can split a two-byte character; a block number out of range throws from at().
void CSimInstrument::SetIdentText(int nBlock, const std::string& strUtf8) {
    const std::string strGbk = Utf8ToGbk(strUtf8);
    IdentBlock block{};
    std::memcpy(block.data(), strGbk.data(), std::min<size_t>(strGbk.size(), kIdentBlockLen));
    m_ident.at(nBlock) = block;
}

// An unknown ID reads as 0 and, unlike with operator[], is not added to the map.
float CSimInstrument::Param(uint8_t byId) const {
    const auto it = m_params.find(byId);
    return it == m_params.end() ? 0.0f : it->second;
}

// Skips the table and its limits, so a test can set a value that WriteParam would refuse, or an ID
// that has no row. A line setting changed here does not reach m_line before a Reset.
void CSimInstrument::SetParam(uint8_t byId, float fValue) {
    m_params[byId] = fValue;
}

int CSimInstrument::ResponseDelayMs() const {
    // SetParam can store a delay outside the limits: 900 is held to 600 and -5 to 0.
    return std::clamp(static_cast<int>(Param(kReadDelay)), 0, 600);
}

double CSimInstrument::Seconds() const {
    // The steady clock keeps the curves smooth when the system time is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

float CSimInstrument::MovingPressure() const {
    // A slow swing over the middle of the range, so that monitors and trend curves have something to show.
    const float fLow = Param(kReadRangeLow), fHigh = Param(kReadRangeHigh);
    const double dPhase = 2.0 * std::numbers::pi * Seconds() / 30.0;
    // With a range of 0 to 100 this swings between 20 and 80 around 50, once in 30 seconds.
    return static_cast<float>((fLow + fHigh) / 2.0 + 0.3 * (fHigh - fLow) * std::sin(dPhase));
}

float CSimInstrument::Pressure() const {
    // A held value replaces the moving one, but the zero offset is taken off either.
    return m_heldPressure.value_or(MovingPressure()) - m_fZeroOffset;
}

float CSimInstrument::Temperature() const {
    // Swings between 23.5 and 26.5 once in two minutes.
    return static_cast<float>(25.0 + 1.5 * std::sin(2.0 * std::numbers::pi * Seconds() / 120.0));
}

float CSimInstrument::StaticPressure() const {
    const float fLow = Param(kReadStaticLow), fHigh = Param(kReadStaticHigh);
    // With limits of 0 and 10 this is 4 plus or minus 0.5, with a period of about 44 seconds.
    return static_cast<float>(fLow + 0.4 * (fHigh - fLow) + 0.05 * (fHigh - fLow) * std::sin(Seconds() / 7.0));
}

float CSimInstrument::Percentage() const {
    const float fSpan = Param(kReadRangeHigh) - Param(kReadRangeLow);
    // A range of no width would divide by zero and gives 0 instead. A reversed range works: from
    // 100 to 0, a pressure of 75 is 25 percent.
    return fSpan == 0.0f ? 0.0f : 100.0f * (Pressure() - Param(kReadRangeLow)) / fSpan;
}

float CSimInstrument::LoopCurrent() const {
    // A fixed output overrides pressure, reversal and output type until it is released or the
    // instrument is reset.
    if (m_fixedOutput)
        return *m_fixedOutput;
    // Before reversal these limits stand for 3.8 and 20.5 mA: 4 + 16 x -0.0125 and 4 + 16 x
    // 1.03125.
    float fShare = std::clamp(Percentage(), -1.25f, 103.125f) / 100.0f;
    // Reversal mirrors the share, so 25 percent gives 16 mA instead of 8.
    if (Param(kReadOutReverse) >= 1.0f)
        fShare = 1.0f - fShare;
    // 0~5 V products report volts in the same place.
    return Param(kReadOutType) == 1.0f ? 5.0f * fShare : 4.0f + 16.0f * fShare;
}

// Starts a reply without CRC, which Answer adds. The address comes from m_line, so a request to
// station 0 is answered with the instrument's own.
CSimInstrument::Frame CSimInstrument::Reply(uint8_t byFc, std::initializer_list<uint8_t> body) const {
    Frame reply{static_cast<uint8_t>(m_line.nStation), byFc};
    reply.insert(reply.end(), body);
    return reply;
}

// Unlike Reply, this returns a complete five-byte frame with its CRC, because the bus also sends
// it without going through Answer. The high bit marks the exception: 0x48 becomes 0xC8.
std::vector<uint8_t> CSimInstrument::ExceptionReply(uint8_t byFc, uint8_t byCode) const {
    Frame reply = Reply(static_cast<uint8_t>(byFc | 0x80), {byCode});
    SimAppendCrc(reply);
    return reply;
}

// Checks neither address nor CRC; the bus has done both before calling.
std::vector<uint8_t> CSimInstrument::Answer(const std::vector<uint8_t>& request) {
    if (request.size() < 4)
        return {};
    const uint8_t byFc = request[1];
    const int nLen = SimRequestLength(byFc);
    if (nLen == 0)
        return ExceptionReply(byFc, kExFunction);
    // The handlers index into the request without checks of their own and rely on this exact
    // length.
    if (static_cast<int>(request.size()) != nLen)
        return ExceptionReply(byFc, kExLength);
    Frame reply;
    switch (byFc) {
    case 0x41:
        reply = LiveValues(request);
        break;
    case 0x43:
        reply = CurrentAndPercent(request);
        break;
    case 0x45:
        reply = AdcCounts(request);
        break;
    case 0x46:
    case 0x49:
        reply = ReadCalBlock(request);
        break;
    case 0x47:
        reply = ReadIdent(request);
        break;
    case 0x48:
        reply = ReadParam(request);
        break;
    case 0x64:
        reply = ZeroDrift(request);
        break;
    case 0x66:
        reply = Reset(request);
        break;
    case 0x67:
    case 0x6F:
        reply = WriteCalBlock(request);
        break;
    case 0x68:
        reply = Command68(request);
        break;
    case 0x69:
        reply = OutputMaskCmd(request);
        break;
    case 0x6A:
        reply = FixedOutputCmd(request);
        break;
    case 0x6B:
        reply = WriteIdent(request);
        break;
    case 0x6C:
        reply = Command6C(request);
        break;
    case 0x6D:
        reply = Read6D(request);
        break;
    case 0x6E:
        reply = WriteParam(request);
        break;
    default:
        // A code given a length in SimRequestLength but no case above ends up here.
        return ExceptionReply(byFc, kExFunction);
    }
    // Exceptions carry their CRC already, and a second one would spoil them. An empty reply stays
    // empty, so that a reset remains unanswered.
    if (!reply.empty() && (reply[1] & 0x80) == 0)
        SimAppendCrc(reply);
    return reply;
}

CSimInstrument::Frame CSimInstrument::ReadParam(const Frame& req) const {
    if (req[3] != 0x04)
        return ExceptionReply(0x48, kExLength);
    // Looks in the stored values and not in the table, so an ID added through SetParam can be read
    // although WriteParam refuses it.
    const auto it = m_params.find(req[2]);
    if (it == m_params.end())
        return ExceptionReply(0x48, kExData);
    Frame reply = Reply(0x48, {req[2], 0x04});
    SimPutFloat(reply, it->second);
    return reply;
}

// Checks the length byte first, then the ID, then the value, and stores nothing on refusal.
// Writing 30 to ID 2, whose limit is 28, gives kExRange.
CSimInstrument::Frame CSimInstrument::WriteParam(const Frame& req) {
    if (req[3] != 0x04)
        return ExceptionReply(0x6E, kExLength);
    const CSimParamDef* pDef = FindDef(req[2]);
    if (!pDef || !m_params.count(req[2]))
        return ExceptionReply(0x6E, kExData);
    const float fValue = SimGetFloat(&req[4]);
    if (!Accepts(*pDef, fValue))
        return ExceptionReply(0x6E, kExRange);
    // A new station or baud rate is only stored here, so this reply and the next requests still
    // use the old one until Reset.
    m_params[req[2]] = fValue;
    return Reply(0x6E, {req[2], 0x00});
}

CSimInstrument::Frame CSimInstrument::LiveValues(const Frame& req) const {
    // 0x10 is the number of data bytes to come back, four floats of four bytes.
    if (req[2] != 0x10)
        return ExceptionReply(0x41, kExLength);
    Frame reply = Reply(0x41, {0x10});
    SimPutFloat(reply, Pressure());
    SimPutFloat(reply, Temperature());
    SimPutFloat(reply, StaticPressure());
    SimPutFloat(reply, Temperature() + 4.0f); // electronics temperature
    return reply;
}

CSimInstrument::Frame CSimInstrument::CurrentAndPercent(const Frame& req) const {
    if (req[2] != 0x08)
        return ExceptionReply(0x43, kExLength);
    Frame reply = Reply(0x43, {0x08});
    SimPutFloat(reply, LoopCurrent());
    SimPutFloat(reply, Percentage());
    return reply;
}

CSimInstrument::Frame CSimInstrument::AdcCounts(const Frame& req) const {
    if (req[2] != 0x10)
        return ExceptionReply(0x45, kExLength);
    // 24-bit converter counts: pressure, temperature, static pressure, reference.
    Frame reply = Reply(0x45, {0x10});
    // 50 percent gives 2097152 + 2000000 = 4097152 counts, the same scale as the factory count
    // table in ReadCalBlock.
    SimPutInt32(reply, 0x200000 + static_cast<int32_t>(Percentage() * 40000.0f));
    SimPutInt32(reply, 0x300000 + static_cast<int32_t>(Temperature() * 1000.0f));
    SimPutInt32(reply, 0x280000 + static_cast<int32_t>(StaticPressure() * 1000.0f));
    SimPutInt32(reply, 0x7FFFF0);
    return reply;
}

CSimInstrument::Frame CSimInstrument::ReadIdent(const Frame& req) const {
    if (req[3] != 0x20)
        return ExceptionReply(0x47, kExLength);
    // Checked before m_ident is indexed with the number from the request.
    if (req[2] >= kIdentBlocks)
        return ExceptionReply(0x47, kExData);
    Frame reply = Reply(0x47, {req[2], 0x20});
    reply.insert(reply.end(), m_ident[req[2]].begin(), m_ident[req[2]].end());
    return reply;
}

CSimInstrument::Frame CSimInstrument::WriteIdent(const Frame& req) {
    if (req[3] != 0x20)
        return ExceptionReply(0x6B, kExLength);
    if (req[2] >= kIdentBlocks)
        return ExceptionReply(0x6B, kExData);
    // The 32 bytes after the four header bytes are stored as they came, with no text conversion,
    // so ReadIdent returns exactly what was written.
    std::copy(req.begin() + 4, req.begin() + 4 + kIdentBlockLen, m_ident[req[2]].begin());
    return Reply(0x6B, {req[2], 0x00});
}

CSimInstrument::Frame CSimInstrument::ZeroDrift(const Frame& req) {
    const uint8_t bySub = req[2];
    if (bySub > 2)
        return ExceptionReply(0x64, kExData);
    // A forced exception leaves before anything changes, so the zero offset and the last sub-code
    // stay as they were.
    if (m_byZeroDriftException != 0)
        return ExceptionReply(0x64, m_byZeroDriftException);
    // Added to the old offset because Pressure() has already subtracted it: a held 12 with offset
    // 2 reads 10, the offset becomes 12, and the reading 0.
    if (bySub == 0)
        m_fZeroOffset += Pressure(); // PV zero: the present reading becomes zero
    m_nLastZeroDrift = bySub;
    return Reply(0x64, {0x00, bySub});
}

// Changes the line at once, without a Reset. The parameters are updated with it, since the next
// Reset would otherwise bring the old settings back.
void CSimInstrument::SetActiveLine(const CSimLineSettings& line) {
    m_line = line;
    m_params[kReadStation] = static_cast<float>(line.nStation);
    m_params[kReadBaud] = static_cast<float>(line.nBaudCode);
    m_params[kReadParity] = static_cast<float>(line.nParityCode);
    m_params[kReadStopBits] = static_cast<float>(line.nStopBits);
}

CSimInstrument::Frame CSimInstrument::Reset(const Frame& req) {
    if (req[2] != 0x00)
        return ExceptionReply(0x66, kExData);
    // Line settings written earlier take effect now; the outputs return to normal operation.
    m_line = {static_cast<int>(Param(kReadStation)), static_cast<int>(Param(kReadBaud)),
              static_cast<int>(Param(kReadParity)), static_cast<int>(Param(kReadStopBits))};
    m_byOutMask = 0;
    m_fixedOutput.reset();
    // The empty frame returned below means no reply, though the request has been carried out. From
    // the next request on, the bus finds the instrument under its new station.
    ++m_nResets;
    return {};
}

CSimInstrument::Frame CSimInstrument::Command68(const Frame& req) {
    const uint8_t bySub = req[2];
    // Sub-codes 0x00 and 0x5A are acknowledged and change nothing.
    if (bySub != 0x00 && bySub != 0x01 && bySub != 0x5A)
        return ExceptionReply(0x68, kExData);
    if (bySub == 0x01) {
        // Factory data recovery: everything but the line settings, which would cut the instrument off.
        LoadDefaults();
        // LoadDefaults does not touch the offset, so it is cleared here. Identity blocks, output
        // mask and fixed output survive a recovery.
        m_fZeroOffset = 0.0f;
        ++m_nRecoveries;
    }
    return Reply(0x68, {0x00});
}

CSimInstrument::Frame CSimInstrument::OutputMaskCmd(const Frame& req) {
    // Only the five low bits may be set.
    if (req[2] > 0x1F)
        return ExceptionReply(0x69, kExData);
    m_byOutMask = req[2];
    return Reply(0x69, {0x00});
}

CSimInstrument::Frame CSimInstrument::FixedOutputCmd(const Frame& req) {
    if (req[3] != 0x04)
        return ExceptionReply(0x6A, kExLength);
    const float fValue = SimGetFloat(&req[4]);
    // The value is checked even when byte 2 is 0 and merely releases the output, so a release must
    // carry a number from 0 to 25 as well.
    if (req[2] > 1 || std::isnan(fValue) || fValue < 0.0f || fValue > 25.0f)
        return ExceptionReply(0x6A, kExRange);
    if (req[2] == 1)
        m_fixedOutput = fValue;
    else
        m_fixedOutput.reset();
    return Reply(0x6A, {0x00});
}

CSimInstrument::Frame CSimInstrument::Command6C(const Frame& req) {
    if (req[2] != 0xCD)
        return ExceptionReply(0x6C, kExData);
    return Reply(0x6C, {0x00});
}

CSimInstrument::Frame CSimInstrument::Read6D(const Frame& req) const {
    if (req[3] != 0x04)
        return ExceptionReply(0x6D, kExLength);
    // The number picks from the array below, so it must be checked before use.
    if (req[2] > 2)
        return ExceptionReply(0x6D, kExData);
    const float fValues[] = {Pressure(), Temperature(), StaticPressure()};
    Frame reply = Reply(0x6D, {req[2], 0x04});
    SimPutFloat(reply, fValues[req[2]]);
    return reply;
}

CSimInstrument::Frame CSimInstrument::ReadCalBlock(const Frame& req) const {
    const uint8_t byFc = req[1], byCode = req[3];
    // 0x54 is 84 data bytes, 21 points of four bytes each.
    if (byCode > 2 || req[4] != 0x54)
        return ExceptionReply(byFc, kExRange);
    Frame reply = Reply(byFc, {req[2], byCode, 0x54});
    // The function code is part of the key, so 0x46 and 0x49 keep separate blocks under the same
    // number.
    const auto it = m_calBlocks.find({byFc, req[2], byCode});
    if (it != m_calBlocks.end()) {
        reply.insert(reply.end(), it->second.begin(), it->second.end());
        return reply;
    }
    // Factory table: 21 points, floats for codes 0 and 2, counts for code 1.
    for (int i = 0; i < 21; ++i) {
        if (byCode == 1)
            SimPutInt32(reply, 0x200000 + i * 200000);
        else
            SimPutFloat(reply, static_cast<float>(i * 5));
    }
    return reply;
}

// Stores the 84 bytes unread, so a later read returns them byte for byte; LoadDefaults discards
// them.
CSimInstrument::Frame CSimInstrument::WriteCalBlock(const Frame& req) {
    const uint8_t byFc = req[1], byCode = req[3];
    if (byCode > 2 || req[4] != 0x54)
        return ExceptionReply(byFc, kExRange);
    // 0x67 fills the block 0x46 reads, 0x6F the one 0x49 reads.
    const uint8_t byReadFc = byFc == 0x67 ? 0x46 : 0x49;
    // Filed under the code that reads it, or ReadCalBlock would not find it. The data starts after
    // five header bytes, and the two CRC bytes at the end are left out.
    m_calBlocks[{byReadFc, req[2], byCode}] = Frame(req.begin() + 5, req.begin() + 5 + 84);
    return Reply(byFc, {req[2], byCode, 0x54});
}
