/*
 * Turns frames heard on the bus into a command name and a list of named values, each with a JSON
 * form and a display text. Decode filters out what cannot be interpreted, handles exception
 * replies itself and passes the rest to DecodeRequest or DecodeReply, which share DecodePara for
 * instrument parameters. Units are not in the measurement frames, so Learn keeps each station's
 * unit codes from parameter replies and accepted writes, and UnitOf looks them up later. Frames
 * must therefore be decoded in the order they were heard. Fields are read at fixed offsets, which
 * requires each known command's frame to have its full length.
 */
#include "ops/busdecoder.h"

#include "comm/commresult.h"
#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "model/paraset.h"
#include "platform/gbk.h"
#include "platform/jsontext.h"

#include <cmath>
#include <cstdio>
#include <span>

namespace {

// How a parameter's float reads.
enum class EKind { Plain, Measure, StaticMeasure, Seconds, AnalogOut, Millis, UnitCode, List, Integer };

// What is known of one instrument parameter. The kind decides both the unit shown after its value
// and whether the value is a code to be spelled out.
struct CParaName {
    uint8_t byId;
    const char* pszName;  // the mnemonic the application's messages use
    const char* pszLabel; // the page's label
    EKind eKind;
    std::span<const char* const> choices{}; // EKind::List, by code
    bool bComm = false;                     // a line setting or the station: a change moves the bus
};

// In these lists the position is the code the instrument sends, so entries must not be reordered:
// code 1 in kBauds is 9600.
const char* const kDisplayModes[] = {"输入/输出电流", "PV值", "百分比"};
const char* const kOutModes[] = {"始终保持复位", "上限报警，带回差与延时", "下限报警，带回差与延时",
                                 "窗口内报警，带延时", "窗口外报警，带延时"};
const char* const kFloatFormats[] = {"ABCD", "CDAB", "BADC", "DCBA"};
const char* const kBauds[] = {"4800", "9600", "19200", "38400", "57600", "115200"};
const char* const kParities[] = {"无校验", "奇校验", "偶校验"};
const char* const kOutputTypes[] = {"4~20mA", "0~5V", "Digital Output"};
const char* const kOutputDirections[] = {"正常输出", "反向输出"};

// Searched by id, so the order of rows is free. A parameter not listed is still decoded, but with
// a name made from its number and without label or unit.
const CParaName kParaNames[] = {
    {READ_DISI, "READ_DISI", "显示模式", EKind::List, kDisplayModes},
    {READ_UNI, "READ_UNI", "量程单位", EKind::UnitCode},
    {READ_SPUNI, "READ_SPUNI", "静压量程单位", EKind::UnitCode},
    {READ_KK, "READ_KK", "显示值比例迁移", EKind::Plain},
    {READ_SM1, "READ_SM1", "第一路输出有效设定值", EKind::Measure},
    {READ_RM1, "READ_RM1", "第一路输出复位设定值", EKind::Measure},
    {READ_DTS1, "READ_DTS1", "第一路输出有效前延时", EKind::Seconds},
    {READ_DTC1, "READ_DTC1", "第一路输出复位前延时", EKind::Seconds},
    {READ_MOD1, "READ_MOD1", "第一路输出方式", EKind::List, kOutModes},
    {READ_SM2, "READ_SM2", "第二路输出有效设定值", EKind::Measure},
    {READ_RM2, "READ_RM2", "第二路输出复位设定值", EKind::Measure},
    {READ_DTS2, "READ_DTS2", "第二路输出有效前延时", EKind::Seconds},
    {READ_DTC2, "READ_DTC2", "第二路输出复位前延时", EKind::Seconds},
    {READ_MOD2, "READ_MOD2", "第二路输出方式", EKind::List, kOutModes},
    {READ_FLT_FORMAT, "READ_FLT_FORMAT", "浮点数据格式", EKind::List, kFloatFormats},
    {READ_DOUT_KPA, "READ_DOUT_KPA", "压力输出单位", EKind::UnitCode},
    {READ_DE, "READ_DE", "工位号", EKind::Integer, {}, true},
    {READ_BT, "READ_BT", "波特率", EKind::List, kBauds, true},
    {READ_ODDP, "READ_ODDP", "校验", EKind::List, kParities, true},
    {READ_STOPBIT, "READ_STOPBIT", "停止位", EKind::Integer, {}, true},
    {READ_CDLY, "READ_CDLY", "通讯延时", EKind::Millis, {}, true},
    {READ_SLL, "READ_SLL", "变送器下限", EKind::Measure},
    {READ_SLH, "READ_SLH", "变送器上限", EKind::Measure},
    {READ_AMOD, "READ_AMOD", "模拟输出类型", EKind::List, kOutputTypes},
    {READ_ATUR, "READ_ATUR", "模拟输出反向", EKind::List, kOutputDirections},
    {READ_AOLC, "READ_AOLC", "模拟输出下限报警值", EKind::AnalogOut},
    {READ_AOHC, "READ_AOHC", "模拟输出上限报警值", EKind::AnalogOut},
    {READ_SENL, "READ_SENL", "传感器下限", EKind::Measure},
    {READ_SENH, "READ_SENH", "传感器上限", EKind::Measure},
    {READ_SPL, "READ_SPL", "静压传感器下限", EKind::StaticMeasure},
    {READ_SPH, "READ_SPH", "静压传感器上限", EKind::StaticMeasure},
};

const CParaName* FindPara(uint8_t byId) {
    for (const CParaName& para : kParaNames)
        if (para.byId == byId)
            return &para;
    return nullptr;
}

// Indexed by the block number, which the callers compare with a literal 4; a change of length here
// has to be made there too.
const char* const kIdentBlocks[] = {"厂商名称", "产品类型代码", "软硬件版本号", "产品编号"};

struct CCommandName {
    uint8_t byFunc;
    const char* pszName;
};
// Being listed here is also what makes a command known: Decode gives no values for a function code
// without an entry. Codes stand without the exception bit.
const CCommandName kCommandNames[] = {
    {0x41, "读实时压力温度"}, {0x43, "读电流百分比"}, {0x45, "读ADC码值"}, {0x46, "读校准块A"}, {0x47, "读标识块"},
    {0x48, "读参数"},         {0x49, "读校准块B"},    {0x64, "零点微调"},  {0x66, "仪表复位"},  {0x67, "写校准块A"},
    {0x68, "命令68"},         {0x69, "输出测试"},     {0x6A, "固定输出"},  {0x6B, "写标识块"},  {0x6C, "命令6C"},
    {0x6D, "读数值6D"},       {0x6E, "写参数"},       {0x6F, "写校准块B"}, {3, "读保持寄存器"}, {4, "读输入寄存器"},
    {6, "写单个寄存器"},      {16, "写多个寄存器"},
};

const char* FindCommand(uint8_t byFunc) {
    for (const CCommandName& command : kCommandNames)
        if (command.byFunc == byFunc)
            return command.pszName;
    return nullptr;
}

// Tells the Modbus register functions from the instrument's own commands, because the two groups
// give exception codes different meanings.
bool IsStandard(uint8_t byFunc) {
    return byFunc == 3 || byFunc == 4 || byFunc == 6 || byFunc == 16;
}

// Big-endian, as Modbus sends registers: 12 34 gives 0x1234.
unsigned U16(const uint8_t* p) {
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// The halves are joined as unsigned, so a set top bit is not shifted into a signed type. FF FF FF
// FE gives -2.
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(U16(p)) << 16 | U16(p + 2));
}

std::string Hex2(unsigned n) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "%02X", n & 0xFF);
    return sz;
}

// A number; its text carries the label before it and the unit after it, where they are given.
CBusValue Number(const std::string& strKey, double dValue, const std::string& strUnit = "",
                 const std::string& strLabel = "") {
    // Only NaN differs from itself, which tells it from an infinity. JSON can hold neither, so the
    // JSON form below becomes null while the text still says what came.
    const std::string strNumber = std::isfinite(dValue) ? ParaFloatText(static_cast<float>(dValue))
                                                        : std::string(dValue != dValue ? "nan" : "inf");
    return {strKey, std::isfinite(dValue) ? strNumber : "null",
            (strLabel.empty() ? "" : strLabel + " ") + strNumber + (strUnit.empty() ? "" : " " + strUnit)};
}

// A given text replaces only what is displayed; the JSON form stays the bare number, so a consumer
// need not parse the wording.
CBusValue Integer(const std::string& strKey, long long n, const std::string& strText = "") {
    return {strKey, std::to_string(n), strText.empty() ? std::to_string(n) : strText};
}

CBusValue Text(const std::string& strKey, const std::string& strText) {
    return {strKey, JsonString(strText), strText};
}

// 32 identification bytes as text: runs of zeros (or erased 0xFF) separate texts, control bytes show
// as '.', GBK becomes UTF-8.
std::string IdentRunsText(const uint8_t* p, size_t nLen) {
    std::string strGbk;
    // A gap is only remembered here and written as one space before the next text, so gaps at the
    // start or end leave nothing: 00 41 00 00 42 00 becomes "A B".
    bool bGap = false;
    for (size_t i = 0; i < nLen; ++i) {
        const uint8_t by = p[i];
        if (by == 0 || by == 0xFF) {
            bGap = true;
            continue;
        }
        if (bGap && !strGbk.empty())
            strGbk += ' ';
        bGap = false;
        // Bytes from 0x80 up pass unchanged, since they belong to GBK characters. No GBK character
        // contains 00, FF, 7F or a control byte, so this filtering byte by byte cannot break one
        // apart.
        strGbk += by < 0x20 || by == 0x7F ? '.' : static_cast<char>(by);
    }
    // Takes off padding the instrument itself sent as spaces.
    while (!strGbk.empty() && strGbk.back() == ' ')
        strGbk.pop_back();
    // Converted last, when both bytes of each double-byte character stand together again.
    return GbkToUtf8(strGbk);
}

std::string ExceptionMeaning(uint8_t byFunc, uint8_t byCode) {
    if (IsStandard(byFunc)) {
        static const char* const kStandard[] = {"",     "非法功能",  "非法数据地址", "非法数据值", "从站设备故障",
                                                "确认", "从站设备忙"};
        // The empty first entry lets the code be the index: 2 reads 非法数据地址, while 0 and 7 fall
        // through to the plain number at the end.
        if (byCode >= 1 && byCode < std::size(kStandard))
            return kStandard[byCode];
    } else if (const std::optional<CCommResult> result = DeviceExceptionResult(byFunc, byCode)) {
        // A code without a text of its own, or one that maps to COMM_UNKNOWN, also ends as its
        // number, which tells the reader more than a general "unknown".
        const std::string strText = CommResultText(*result);
        if (!strText.empty() && *result != COMM_UNKNOWN)
            return strText;
    }
    return "异常码 " + std::to_string(byCode);
}

// A status byte: 00 accepted (01 too for the zero trim).
CBusValue Status(uint8_t byStatus, bool bOneOk) {
    const bool bOk = byStatus == 0 || (bOneOk && byStatus == 1);
    return Integer("status", byStatus, bOk ? "接受" : "拒绝 (状态 " + Hex2(byStatus) + ")");
}

} // namespace

std::string CBusDecoder::CommandName(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2)
        return "未识别";
    // The high bit marks an exception reply, so dropping it names the reply after its command:
    // 0xC8 is found as 0x48. An unknown command below is shown with the byte as it came.
    const uint8_t byFunc = bytes[1] & 0x7F;
    if (const char* pszName = FindCommand(byFunc))
        return pszName;
    return "未知命令 0x" + Hex2(bytes[1]);
}

CBusDecoded CBusDecoder::Decode(const CBusFrame& frame) {
    CBusDecoded decoded;
    const std::vector<uint8_t>& b = frame.bytes;
    const bool bKnown = b.size() >= 2 && FindCommand(b[1] & 0x7F);
    // Without a direction, a frame is named only if its CRC holds and it has at least 4 bytes:
    // station, function and the two CRC bytes. Otherwise the function byte may be mere noise.
    if (frame.eDir == EBusDir::Unknown && !(frame.bCrcOk && b.size() >= 4)) {
        decoded.strCommand = "未识别";
        return decoded;
    }
    decoded.strCommand = CommandName(b);
    // These frames keep their name but get no values. Stopping here also keeps a damaged reply
    // from teaching a wrong unit that would mark later readings.
    if (!frame.bCrcOk || !bKnown || frame.eDir == EBusDir::Unknown)
        return decoded;
    // Has to come before the dispatch, whose cases list function codes without the high bit. An
    // exception carries its code in b[2] where a normal reply has data.
    if (b[1] & 0x80) {
        decoded.values = {Integer("exception", b[2]), Text("meaning", ExceptionMeaning(b[1] & 0x7F, b[2]))};
        return decoded;
    }
    if (frame.eDir == EBusDir::Request)
        DecodeRequest(b, decoded);
    else
        DecodeReply(b, frame.request, decoded);
    return decoded;
}

// For the instrument's own commands b[2] mostly selects a block, parameter or mode, and a value to
// be written starts at b[4]. Nothing is learned from a request, since the instrument may still
// refuse it.
void CBusDecoder::DecodeRequest(const std::vector<uint8_t>& b, CBusDecoded& d) {
    auto& v = d.values;
    switch (b[1]) {
    case 0x47:
        v = {Integer("block", b[2], std::to_string(b[2]) + " " + (b[2] < 4 ? kIdentBlocks[b[2]] : ""))};
        break;
    case 0x48:
        // A read request names the parameter but carries no value, hence the null.
        DecodePara(b[0], b[2], nullptr, d);
        break;
    case 0x6E:
        DecodePara(b[0], b[2], b.data() + 4, d);
        // Flagged already at the request, whether or not the instrument then accepts it. The
        // parameters concerned are those marked bComm in the table.
        if (const CParaName* pPara = FindPara(b[2]); pPara && pPara->bComm)
            d.bCommChange = true;
        break;
    case 0x64: {
        static const char* const kTrims[] = {"PV清零", "零点微调", "满点微调"};
        // A mode beyond the named three is shown by its number, which also keeps the index within
        // the array.
        v = {Integer("mode", b[2], b[2] < 3 ? kTrims[b[2]] : "模式 " + std::to_string(b[2]))};
        break;
    }
    case 0x66:
        d.bCommChange = true; // new line settings take effect at the reset
        break;
    case 0x68: {
        const char* pszAction = b[2] == 0x01 ? "恢复出厂数据" : b[2] == 0x5A ? "命令68A" : "命令68";
        v = {Integer("sub", b[2], pszAction)};
        break;
    }
    case 0x69:
        v = {Text("mask", Hex2(b[2]))};
        break;
    case 0x6A:
        v = {Integer("on", b[2], b[2] ? "保持输出" : "结束固定输出"), Number("value", FloatFromBE(b.data() + 4))};
        break;
    case 0x6B:
        v = {Integer("block", b[2], std::to_string(b[2]) + " " + (b[2] < 4 ? kIdentBlocks[b[2]] : "")),
             Text("text", IdentRunsText(b.data() + 4, 32))};
        break;
    case 0x6D:
        v = {Integer("sub", b[2])};
        break;
    case 0x46:
    case 0x49:
    case 0x67:
    case 0x6F:
        v = {Integer("channel", b[2]), Integer("code", b[3])};
        break;
    case 3:
    case 4:
        v = {Integer("start", U16(&b[2])), Integer("count", U16(&b[4]))};
        break;
    case 6:
        v = {Integer("register", U16(&b[2])), Integer("value", U16(&b[4]))};
        break;
    case 16: {
        v = {Integer("start", U16(&b[2])), Integer("count", U16(&b[4]))};
        std::string strJson = "[", strText;
        // The registers start at 7, after station, function, start, count and a byte count; the
        // last two bytes are the CRC. With two registers the frame has 13 bytes, so i takes 7 and
        // 9 and stops at 11.
        for (size_t i = 7; i + 1 < b.size() - 2; i += 2) {
            strJson += (i > 7 ? "," : "") + std::to_string(U16(&b[i]));
            strText += (i > 7 ? " " : "") + std::to_string(U16(&b[i]));
        }
        // The registers form one value: a JSON array for programs and the same numbers separated
        // by spaces for display.
        v.push_back({"values", strJson + "]", strText});
        break;
    }
    default:
        break;
    }
}

// The request is needed because some replies leave out what they answer: a register read does not
// repeat its start address, and a parameter write does not repeat the value.
void CBusDecoder::DecodeReply(const std::vector<uint8_t>& b, const std::vector<uint8_t>& request, CBusDecoded& d) {
    auto& v = d.values;
    // READ_SLL merely stands for any parameter measured in the range unit, so this yields the
    // station's pressure unit. READ_SPL does the same for static pressure below. Both are empty
    // until the station's unit has been heard.
    const std::string strUnit = UnitOf(b[0], READ_SLL);
    switch (b[1]) {
    case 0x41:
        v = {Number("pressure", FloatFromBE(&b[3]), strUnit, "压力"),
             Number("temperature", FloatFromBE(&b[7]), "℃", "温度"),
             Number("static", FloatFromBE(&b[11]), UnitOf(b[0], READ_SPL), "静压"),
             Number("fourth", FloatFromBE(&b[15]), "", "第四值")};
        break;
    case 0x43:
        v = {Number("current", FloatFromBE(&b[3]), "mA", "电流"), Number("percent", FloatFromBE(&b[7]), "%", "百分比")};
        break;
    case 0x45:
        // Four signed 32-bit counts at offsets 3, 7, 11 and 15, keyed adc1 to adc4.
        for (int i = 0; i < 4; ++i)
            v.push_back(Integer("adc" + std::to_string(i + 1), I32(&b[3 + 4 * i])));
        break;
    case 0x47:
        v = {Integer("block", b[2], std::to_string(b[2]) + " " + (b[2] < 4 ? kIdentBlocks[b[2]] : "")),
             Text("text", IdentRunsText(b.data() + 4, 32))};
        break;
    case 0x48:
    case 0x6D:
        if (b[1] == 0x48) {
            DecodePara(b[0], b[2], b.data() + 4, d);
            // A parameter read is the passive way to learn units: once a READ_UNI reply has
            // passed, the station's later pressures carry that unit.
            Learn(b[0], b[2], FloatFromBE(&b[4]));
        } else
            v = {Integer("sub", b[2]), Number("value", FloatFromBE(&b[4]))};
        break;
    case 0x64:
        v = {Status(b[2], true)};
        break;
    case 0x68:
    case 0x69:
    case 0x6A:
    case 0x6C:
        v = {Status(b[2], false)};
        break;
    case 0x6B:
    case 0x6E:
        if (b[1] == 0x6E)
            DecodePara(b[0], b[2], nullptr, d);
        // The reply repeats the block or parameter number in b[2], so the status sits one byte
        // later than in the replies above. For 0x6E it is appended after the parameter's id and
        // name.
        v.push_back(Status(b[3], false));
        break;
    case 3:
    case 4: {
        // A reply whose request was not kept shows its start as 0.
        const unsigned nStart = request.size() >= 4 ? U16(&request[2]) : 0;
        v = {Integer("start", nStart)};
        std::string strJson = "[", strText;
        // Here the data starts at 3, after the byte count. Two registers make 9 bytes, so i takes
        // 3 and 5 and the CRC at 7 is left out.
        for (size_t i = 3; i + 1 < b.size() - 2; i += 2) {
            strJson += (i > 3 ? "," : "") + std::to_string(U16(&b[i]));
            strText += (i > 3 ? " " : "") + std::to_string(U16(&b[i]));
        }
        v.push_back({"registers", strJson + "]", strText});
        break;
    }
    case 6:
        v = {Integer("register", U16(&b[2])), Integer("value", U16(&b[4]))};
        break;
    case 16:
        v = {Integer("start", U16(&b[2])), Integer("count", U16(&b[4]))};
        break;
    default:
        break;
    }
    // A write's request carries the new value: remember the units it sets once the instrument took it.
    if (b[1] == 0x6E && request.size() >= 8 && b[3] == 0)
        Learn(b[0], request[2], FloatFromBE(&request[4]));
}

// Appends to d.values rather than replacing it, so a caller can add more afterwards. A null pValue
// means the frame names the parameter without a value, as in a read request or a write's reply.
void CBusDecoder::DecodePara(uint8_t byStation, uint8_t byId, const uint8_t* pValue, CBusDecoded& d) {
    const CParaName* pPara = FindPara(byId);
    d.values.push_back(Integer("id", byId));
    d.values.push_back(Text("name", pPara ? pPara->pszName : "参数" + std::to_string(byId)));
    if (pPara)
        d.values.push_back(Text("label", pPara->pszLabel));
    if (!pValue)
        return;
    const float fValue = FloatFromBE(pValue);
    // Codes travel as floats like any other parameter, so the number is turned into a code before
    // a list is consulted.
    const int nCode = ParaCode(fValue);
    const std::string strUnit = UnitOf(byStation, byId);
    CBusValue value = Number("value", fValue, strUnit);
    // Only the text is replaced; the JSON form keeps the number. For the baud rate, code 1
    // displays as "1 9600", and a code outside the list stays a plain number.
    if (pPara && pPara->eKind == EKind::List && nCode >= 0 && nCode < static_cast<int>(pPara->choices.size()))
        value.strText = std::to_string(nCode) + " " + pPara->choices[nCode];
    else if (pPara && pPara->eKind == EKind::UnitCode && nCode >= 0 && nCode < UNIT_COUNT)
        value.strText = std::to_string(nCode) + " " + std::string(g_szUnitName[nCode]);
    d.values.push_back(value);
    if (!strUnit.empty())
        d.values.push_back(Text("unit", strUnit));
}

// Called with any parameter, though only three ids store something. The first call for a station
// creates its entry, with the units not yet heard at their defaults.
void CBusDecoder::Learn(uint8_t byStation, uint8_t byId, float fValue) {
    CUnits& units = m_units[byStation];
    const int nCode = ParaCode(fValue);
    if (byId == READ_UNI)
        units.nRange = nCode;
    else if (byId == READ_SPUNI)
        units.nStatic = nCode;
    else if (byId == READ_AMOD)
        units.nOutput = nCode;
}

std::string CBusDecoder::UnitOf(uint8_t byStation, uint8_t byId) const {
    const CParaName* pPara = FindPara(byId);
    const auto it = m_units.find(byStation);
    // Looked up with find because reading a unit must not create an entry; a station not heard
    // before gets the default units.
    const CUnits units = it == m_units.end() ? CUnits{} : it->second;
    auto unitName = [](int nCode) {
        // Code 0 gives no unit here, although DecodePara still spells it out when the unit
        // parameter itself is shown.
        return nCode > 0 && nCode < UNIT_COUNT ? std::string(g_szUnitName[nCode]) : std::string();
    };
    switch (pPara ? pPara->eKind : EKind::Plain) {
    case EKind::Measure:
        return unitName(units.nRange);
    case EKind::StaticMeasure:
        return unitName(units.nStatic);
    case EKind::Seconds:
        return "s";
    case EKind::Millis:
        return "ms";
    case EKind::AnalogOut:
        // Output code 1 is 0~5V in kOutputTypes. Every other code, and a type not yet learned
        // unless its default is 1, is shown in mA.
        return units.nOutput == 1 ? "V" : "mA";
    default:
        return "";
    }
}
