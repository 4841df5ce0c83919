// quorvel-cli: one device command from the command line, for scripts and field checks.
//
// Exit codes: 0 success, the result code of a failed device command, 1 when the port cannot be
// opened, 64 for bad arguments.

#include "comm/myserialcommunication.h"
#include "platform/gbk.h"
#include "platform/termiosport.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kExitBadArguments = 64;
constexpr int kExitPortFailed = 1;

const char* const kUsage =
    "usage: quorvel-cli --port PATH|COMn [--baud B] [--parity N|O|E] [--stop 1|2] [--station N]\n"
    "                   [--host-wait MS] [--full-wait] COMMAND [ARGS]\n"
    "commands: read ID | write ID VALUE | live | current | adc | ident BLOCK | zero MODE | reset |\n"
    "          recover | output-on N | output-off N | fixed VALUE | search [MAX] [--timeout MS]\n"
    "options may stand before or after the command\n"
    "defaults: 19200 baud, even parity, one stop bit, station 0, host wait 0\n";

// The lower limit keeps 0 free in nQuickTimeout to mean that no --timeout was given, so "--timeout
// 0" is refused instead of falling back to the normal search.
constexpr long kQuickTimeoutMin = 20;
constexpr long kQuickTimeoutMax = 2000;
const char* const kQuickSearchNothing = "快速搜索没有检测到仪表!\n响应延时较长的仪表(最长600毫秒)需要更长的超时时间，"
                                        "请加大 --timeout 或不带 --timeout 使用普通搜索。\n";

// Filled by ApplyOption; the defaults here hold for each option that is not given. The command
// vector keeps the command name first, then its arguments as unparsed text.
struct COptions {
    std::string strPort;
    CSerialLineSettings line; // 19200 baud, 8 data bits, even parity, one stop bit
    int nStation = 0;
    int nHostWait = 0;
    bool bFullWait = false;
    int nQuickTimeout = 0; // search: 0 the normal search, else the quick search's time-out in ms
    std::vector<std::string> command;
};

// Accepts a string only when the whole of it is a decimal number within nMin..nMax. With "12x"
// strtol stops at the x, so *pEnd is not the terminator and the result is empty. The empty string
// is tested first because strtol would return 0 for it with pEnd on the terminator, which looks
// like a valid zero.
std::optional<long> ParseInt(const std::string& str, long nMin, long nMax) {
    if (str.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number fail.
    errno = 0;
    const long nValue = std::strtol(str.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

// Works like ParseInt without limits. strtof reads "inf" and "nan" as valid numbers without
// setting errno, so isfinite has to keep them from being sent to the device.
std::optional<float> ParseFloat(const std::string& str) {
    if (str.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(str.c_str(), &pEnd);
    if (errno != 0 || *pEnd != '\0' || !std::isfinite(fValue))
        return std::nullopt;
    return fValue;
}

// "COMn" names a COM number; anything else is a device path.
std::optional<int> ComNumber(const std::string& strPort) {
    // "COM12" gives 12. "COM" alone, "com3" and "COM300" (above 255) give nothing, and main then
    // opens them as device paths.
    if (strPort.size() < 4 || strPort.compare(0, 3, "COM") != 0)
        return std::nullopt;
    const auto nPort = ParseInt(strPort.substr(3), 0, 255);
    return nPort ? std::optional<int>(static_cast<int>(*nPort)) : std::nullopt;
}

// True for "-5" and "-.5", false for "-n" and "--baud". The cast is needed because isdigit is
// undefined for the negative values a plain char can have.
bool IsNegativeNumber(const char* psz) {
    return psz[0] == '-' && (std::isdigit(static_cast<unsigned char>(psz[1])) || psz[1] == '.');
}

// Stores one option in opt and returns false when its value is not acceptable. A refused number
// leaves 0 in its field, which does no harm because ParseOptions stops at the first false and main
// ends with the usage. An unknown option or a missing value arrives as getopt's '?' and ends in
// the default branch.
bool ApplyOption(int nOption, const std::string& strValue, COptions& opt) {
    switch (nOption) {
    case 'p':
        opt.strPort = strValue;
        return true;
    case 'b': {
        const auto nBaud = ParseInt(strValue, 1, 4000000);
        opt.line.nBaudRate = static_cast<int>(nBaud.value_or(0));
        return nBaud.has_value();
    }
    case 'P': {
        const std::string kCodes = "NOE";
        if (strValue.size() != 1 || kCodes.find(strValue[0]) == std::string::npos)
            return false;
        // The position in "NOE" is the parity code: N gives 0, O gives 1, E gives 2. Reordering
        // the letters would change the line settings.
        opt.line.nParity = static_cast<int>(kCodes.find(strValue[0]));
        return true;
    }
    case 's':
        // The field holds a code, not the number of stop bits: 0 stands for one and 2 for two. The
        // code is written before the check, so any other text stores 2 but returns false.
        opt.line.nStopBits = strValue == "1" ? 0 : 2;
        return strValue == "1" || strValue == "2";
    case 'n': {
        const auto nStation = ParseInt(strValue, 0, 255);
        opt.nStation = static_cast<int>(nStation.value_or(0));
        return nStation.has_value();
    }
    case 'w': {
        const auto nWait = ParseInt(strValue, 0, 100000);
        opt.nHostWait = static_cast<int>(nWait.value_or(0));
        return nWait.has_value();
    }
    case 'f':
        opt.bFullWait = true;
        return true;
    case 't': {
        const auto nTimeout = ParseInt(strValue, kQuickTimeoutMin, kQuickTimeoutMax);
        opt.nQuickTimeout = static_cast<int>(nTimeout.value_or(0));
        return nTimeout.has_value();
    }
    default:
        return false;
    }
}

// GNU ordering: options before or after the command. A negative number is a value, not an option:
// getopt sees it without its sign, which is put back afterwards.
bool ParseOptions(int argc, char** argv, COptions& opt) {
    static const option kOptions[] = {
        {"port", required_argument, nullptr, 'p'},
        {"baud", required_argument, nullptr, 'b'},
        {"parity", required_argument, nullptr, 'P'},
        {"stop", required_argument, nullptr, 's'},
        {"station", required_argument, nullptr, 'n'},
        {"host-wait", required_argument, nullptr, 'w'},
        {"full-wait", no_argument, nullptr, 'f'},
        {"timeout", required_argument, nullptr, 't'},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long reorders the pointers it is given and the loop below moves some of them forward,
    // so both work on a copy and argv keeps its order.
    std::vector<char*> args(argv, argv + argc);
    // Holds addresses, not texts: the set compares the pointers. In "write 5 -5" both words read
    // "5" after the step below, yet just the second gets its sign back.
    std::set<const char*> unsigned_;
    for (size_t i = 1; i < args.size(); ++i)
        if (IsNegativeNumber(args[i]))
            unsigned_.insert(++args[i]);
    // Silences getopt's own messages, so a wrong option is answered by the usage text alone.
    opterr = 0;
    optind = 1;
    // optarg is null for an option without a value, such as --full-wait, and a std::string must
    // not be built from a null pointer.
    for (int nOption; (nOption = getopt_long(argc, args.data(), "", kOptions, nullptr)) != -1;)
        if (!ApplyOption(nOption, optarg ? optarg : "", opt))
            return false;
    // By now getopt_long has moved the words that are not options to the end of args, in their
    // order, starting at optind. For a word in the set the '-' still stands one character before
    // the pointer, so stepping back by one restores "-2.5" from "2.5".
    for (int i = optind; i < argc; ++i)
        opt.command.emplace_back(unsigned_.count(args[i]) ? args[i] - 1 : args[i]);
    // ParseCommand reads the first word without a check and relies on this test for at least one.
    return !opt.strPort.empty() && !opt.command.empty();
}

// A command with its checked arguments.
struct CRequest {
    std::string strName;
    long nArg = 0;    // ID, block, mode, output number or search maximum
    float fValue = 0; // value of write and fixed
};

// The range of the integer argument of each command that takes one.
struct CIntArg {
    const char* pszCommand;
    long nMin;
    long nMax;
};

// No upper limit exceeds 255, which lets Execute narrow the argument to uint8_t without loss. A
// command listed here also needs its branch in Execute.
constexpr CIntArg kIntArgs[] = {
    {"read", 0, 255},    {"write", 0, 255},    {"ident", 0, 3},   {"zero", 0, 2},
    {"output-on", 0, 5}, {"output-off", 0, 5}, {"search", 1, 32},
};

// Turns the words into a request, or returns nothing when the name is unknown or the number, form
// or range of the arguments is wrong. {"write", "12", "3.5"} gives nArg 12 and fValue 3.5. cmd
// must not be empty.
std::optional<CRequest> ParseCommand(const std::vector<std::string>& cmd) {
    CRequest request{cmd[0]};
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    const bool bNoArgs = request.strName == "live" || request.strName == "current" || request.strName == "adc" ||
                         request.strName == "reset" || request.strName == "recover";
    // A surplus word is an error here too, so "reset 1" is refused instead of resetting the
    // device.
    if (bNoArgs)
        return args.empty() ? std::optional<CRequest>(request) : std::nullopt;
    if (request.strName == "fixed") {
        const auto fValue = args.size() == 1 ? ParseFloat(args[0]) : std::nullopt;
        if (!fValue)
            return std::nullopt;
        request.fValue = *fValue;
        return request;
    }
    if (request.strName == "search" && args.empty()) {
        // The same as the upper limit of search in kIntArgs; the two should change together.
        request.nArg = 32;
        return request;
    }
    for (const auto& intArg : kIntArgs) {
        if (request.strName != intArg.pszCommand)
            continue;
        // write is the one command of the table with a second argument, the value after the ID.
        const size_t nExpected = request.strName == "write" ? 2 : 1;
        if (args.size() != nExpected)
            return std::nullopt;
        const auto nArg = ParseInt(args[0], intArg.nMin, intArg.nMax);
        if (!nArg)
            return std::nullopt;
        request.nArg = *nArg;
        if (nExpected == 2) {
            const auto fValue = ParseFloat(args[1]);
            if (!fValue)
                return std::nullopt;
            request.fValue = *fValue;
        }
        return request;
    }
    return std::nullopt;
}

// %g keeps six significant digits, so 1234567 is printed as 1.23457e+06.
void PrintFloats(std::initializer_list<float> values) {
    for (float fValue : values)
        std::printf("%g\n", fValue);
}

// The instrument search over stations 1..nMax: normally two attempts each with the full reply wait;
// with a quick time-out one short try each. Prints the stations that answered.
CCommResult Search(CmySerialCommunication& com, int nMax, int nQuickTimeout) {
    // The search changes the station address of the shared communication object. The loop is left
    // by its condition, not by a return, so the address is put back after a send failure as well.
    const uint8_t bySaved = com.GetStationAddress();
    int nFound = 0;
    CCommResult result = COMM_OK;
    // Just a send failure ends the search early. Any other failure counts as no instrument at this
    // address, and the next one is tried.
    for (int nStation = 1; nStation <= nMax && result != COMM_SEND_FAILED; ++nStation) {
        com.SetStationAddress(static_cast<uint8_t>(nStation));
        if (nQuickTimeout > 0) {
            result = com.Modbus_Probe_Station_CS(nQuickTimeout);
        } else {
            for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
                // Only the result matters: an answer of COMM_OK shows that a station is there, and
                // the value read is not wanted. A second attempt follows only a failure other than
                // a send failure.
                result = com.Modbus_Read_Para_CS(READ_DE, nullptr);
                if (result == COMM_OK || result == COMM_SEND_FAILED)
                    break;
            }
        }
        if (result == COMM_OK) {
            std::printf("%d\n", nStation);
            ++nFound;
        }
    }
    com.SetStationAddress(bySaved);
    // Goes back to main, which prints it and makes its code the exit status. Stations found before
    // the failure have already been printed.
    if (result == COMM_SEND_FAILED)
        return result;
    // The notice goes to stderr, so a script reading stdout sees station numbers only.
    if (nFound == 0)
        std::fputs(nQuickTimeout > 0 ? kQuickSearchNothing : "没有检测到仪表!\n", stderr);
    // result still belongs to the last station tried, often one that did not answer. The search as
    // a whole succeeded, so COMM_OK is returned in its place, even when nothing was found.
    return COMM_OK;
}

// Runs the one request on the opened port. Values are printed only after COMM_OK, so a failed read
// leaves stdout empty instead of showing the zeros the variables start with.
CCommResult Execute(CmySerialCommunication& com, const CRequest& request, int nQuickTimeout) {
    const std::string& strName = request.strName;
    const auto byArg = static_cast<uint8_t>(request.nArg);
    if (strName == "read") {
        float fValue = 0.0f;
        const CCommResult result = com.Modbus_Read_Para_CS(byArg, &fValue);
        if (result == COMM_OK)
            PrintFloats({fValue});
        return result;
    }
    if (strName == "write")
        return com.Modbus_Write_Para_CS(byArg, request.fValue);
    if (strName == "live") {
        float fPressure = 0, fTemperature = 0, fStatic = 0, fFourth = 0;
        const CCommResult result =
            com.Modbus_ReadNow_PressureAndTemprature_CS(&fPressure, &fTemperature, &fStatic, &fFourth);
        if (result == COMM_OK)
            PrintFloats({fPressure, fTemperature, fStatic, fFourth});
        return result;
    }
    if (strName == "current") {
        float fCurrent = 0, fPercent = 0;
        const CCommResult result = com.Modbus_ReadNow_CurrentAndPercent_CS(&fCurrent, &fPercent);
        if (result == COMM_OK)
            PrintFloats({fCurrent, fPercent});
        return result;
    }
    if (strName == "adc") {
        int32_t counts[4] = {};
        const CCommResult result = com.Modbus_ReadNow_ADC_CS(counts);
        if (result == COMM_OK)
            for (int32_t nCount : counts) // raw counts are integers: printed whole, not rounded by %g
                std::printf("%d\n", nCount);
        return result;
    }
    if (strName == "ident") {
        uint8_t block[32] = {};
        const CCommResult result = com.Modbus_Read_ProductIdentifyCode_CS(byArg, block);
        if (result == COMM_OK) {
            // The text ends at the first zero byte or with the block: "ABC" followed by zeros
            // gives 3, 32 bytes without a zero give 32. The length is passed on because a full
            // block has no terminator.
            size_t nLen = 0;
            while (nLen < sizeof block && block[nLen] != 0)
                ++nLen;
            std::printf("%s\n", GbkToUtf8(std::string_view(reinterpret_cast<const char*>(block), nLen)).c_str());
        }
        return result;
    }
    if (strName == "zero")
        return com.Modbus_Set_ZeroDriftState_CS(byArg);
    if (strName == "reset")
        return com.Modbus_ResetProduct_CS();
    if (strName == "recover")
        return com.Modbus_RecoverFactoryData_CS();
    if (strName == "output-on")
        return com.Modbus_SetOutputOn_CS(byArg);
    if (strName == "output-off")
        return com.Modbus_SetOutputOff_CS(byArg);
    if (strName == "fixed")
        return com.Modbus_SetFixedOutput_CS(request.fValue);
    // search is the one name left, since ParseCommand lets no unknown one through. A command added
    // there without a branch above would start a search.
    return Search(com, byArg, nQuickTimeout);
}

int Usage() {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
}

} // namespace

int main(int argc, char** argv) {
    COptions opt;
    if (!ParseOptions(argc, argv, opt))
        return Usage();
    // Arguments are checked before the port is touched, so a typo never reaches the line.
    const auto request = ParseCommand(opt.command);
    // A time-out has a meaning for search alone; with another command it is refused rather than
    // ignored.
    if (!request || (opt.nQuickTimeout > 0 && request->strName != "search"))
        return Usage();

    CmySerialCommunication& com = theSCom;
    // A COM number is left to the communication object to open. For a path the opener is replaced,
    // and it ignores the number it is handed because the path already names the device.
    if (const auto nCom = ComNumber(opt.strPort)) {
        com.SetPortNumber(*nCom);
    } else {
        const std::string strPath = opt.strPort;
        // The path is captured by value, so the opener does not depend on opt or on the local
        // string.
        com.SetPortOpener([strPath](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strPath, pSettings);
        });
    }
    com.LoadPortSettings(opt.line);
    com.SetStationAddress(static_cast<uint8_t>(opt.nStation));
    com.SetHostDelay(opt.nHostWait);
    com.SetFullWait(opt.bFullWait);

    if (!com.OpenSerialPort()) {
        std::fprintf(stderr, "串口打开失败,请检查!\n%s\n", com.GetOpenFailureText().c_str());
        return kExitPortFailed;
    }
    // The result is kept over the closing, so the port is closed after a failed command as well as
    // after a successful one.
    const CCommResult result = Execute(com, *request, opt.nQuickTimeout);
    com.CloseSerialPort();
    if (result != COMM_OK) {
        std::fprintf(stderr, "result %d: %s\n", result.Code(), CommResultText(result).c_str());
        return result.Code();
    }
    return 0;
}
