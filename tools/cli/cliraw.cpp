#include "tools/cli/cliraw.h"

#include "comm/myserialcommunication.h"
#include "comm/newcrc.h"
#include "platform/hextext.h"
#include "tools/cli/clireport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr size_t kRawFrameMax = 255;

// The bytes of all arguments: hex pairs, in one argument with spaces or in several ("01 48",
// "0148", "0x01"); nothing else, at most 255 bytes with the CRC.
// The frame's bytes, or why the arguments are not one.
std::variant<std::vector<uint8_t>, std::string> ParseHex(const CCliOptions& opt) {
    std::string strAll;
    for (const std::string& strArg : opt.args)
        strAll += strArg + " ";
    std::vector<uint8_t> bytes;
    std::istringstream words(strAll);
    for (std::string strWord; words >> strWord;) {
        const std::string strGiven = strWord;
        if (strWord.size() > 2 && strWord[0] == '0' && (strWord[1] == 'x' || strWord[1] == 'X'))
            strWord.erase(0, 2);
        const bool bHex = strWord.size() % 2 == 0 && std::all_of(strWord.begin(), strWord.end(), [](char c) {
                              return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                          });
        if (!bHex)
            return "'" + strGiven + "' is not hex bytes (pairs of 0-9, A-F)";
        for (size_t i = 0; i < strWord.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(strWord.substr(i, 2), nullptr, 16)));
    }
    if (bytes.empty())
        return std::string("takes the frame's bytes in hex");
    const size_t nTotal = bytes.size() + (opt.bCrc ? 2 : 0);
    if (nTotal > kRawFrameMax)
        return std::to_string(nTotal) + " bytes are more than " + std::to_string(kRawFrameMax);
    return bytes;
}

// The exception names of the Modbus application protocol, codes 1..11.
const char* const kModbusExceptions[] = {
    "Illegal Function",
    "Illegal Data Address",
    "Illegal Data Value",
    "Server Device Failure",
    "Acknowledge",
    "Server Device Busy",
    "Negative Acknowledge",
    "Memory Parity Error",
    "(no standard name)",
    "Gateway Path Unavailable",
    "Gateway Target Device Failed to Respond",
};

// An exception reply (function | 0x80): its code and meaning, the device's own text for a function
// of the device command set, the Modbus name for any other; the result it fails with.
std::optional<std::pair<std::string, CCommResult>> ExceptionOf(const std::vector<uint8_t>& reply) {
    if (reply.size() != 5 || (reply[1] & 0x80) == 0)
        return std::nullopt;
    const uint8_t byFunc = reply[1] & 0x7F;
    const uint8_t byCode = reply[2];
    const std::optional<CCommResult> device = DeviceExceptionResult(byFunc, byCode);
    std::string strName = device                                                  ? CommResultText(*device)
                          : byCode >= 1 && byCode <= std::size(kModbusExceptions) ? kModbusExceptions[byCode - 1]
                                                                                  : "(no standard name)";
    return std::pair{"exception " + std::to_string(byCode) + ": " + strName, device.value_or(COMM_UNKNOWN)};
}

// The CRC of the bytes before the last two, in the order the line carries it.
std::vector<uint8_t> CrcOf(const uint8_t* pData, size_t nLen) {
    const uint16_t uCrc = CNewCrc().CalcCrc16(pData, static_cast<uint16_t>(nLen));
    return {static_cast<uint8_t>(uCrc >> 8), static_cast<uint8_t>(uCrc)};
}

} // namespace

CExitCode CheckRaw(const CCliOptions& opt) {
    const auto parsed = ParseHex(opt);
    if (const std::string* pWhy = std::get_if<std::string>(&parsed))
        return RefuseArgument(opt, *pWhy);
    return CExitCode::Success;
}

CExitCode RunRaw(const CCliOptions& opt, CCliReport& report) {
    std::vector<uint8_t> frame = std::get<std::vector<uint8_t>>(ParseHex(opt)); // checked before the port opened
    if (opt.bCrc) {
        const auto crc = CrcOf(frame.data(), frame.size());
        frame.insert(frame.end(), crc.begin(), crc.end());
    }
    std::vector<uint8_t> reply;
    CCommResult result = theSCom.Modbus_SendRaw_CS(frame.data(), static_cast<int>(frame.size()),
                                                   std::max(opt.nExpect, 0), opt.nTries, &reply);
    if (reply.empty()) {
        report.Result(result, {});
        return ExitCodeOf(result);
    }
    std::string strVerdict = "CRC none (too short)";
    if (reply.size() >= 3) {
        const auto crc = CrcOf(reply.data(), reply.size() - 2);
        const bool bCrcOk = std::equal(crc.begin(), crc.end(), reply.end() - 2);
        strVerdict = bCrcOk ? "CRC ok" : "CRC wrong, expected " + HexText(crc);
        if (!bCrcOk && result.IsOk())
            result = COMM_CRC_ERROR;
    }
    std::vector<CCliValue> values{{"应答", HexText(reply), false, ""}, {"CRC", strVerdict, false, ""}};
    if (const auto exception = result.IsOk() ? ExceptionOf(reply) : std::nullopt) {
        values.push_back({"异常", exception->first, false, ""});
        result = exception->second;
    }
    report.Result(result, values, true);
    return ExitCodeOf(result);
}
