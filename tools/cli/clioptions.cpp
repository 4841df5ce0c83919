/*
 * Turns the command line into a CCliOptions and provides the strict number and station-list
 * parsers behind it. getopt_long splits the arguments, ApplyOption checks and stores each value,
 * and the first one refused ends the parse with a message put together from LongName and
 * WhyRefused. Words that are not options become the command and then its arguments. The scan runs
 * on getopt's global variables, so two parses must not overlap. A new option needs its enumerator,
 * its table row and its case in ApplyOption, plus a text in WhyRefused if the general one says too
 * little.
 */
#include "tools/cli/clioptions.h"

#include "comm/baudtable.h"
#include "comm/myserialcommunication.h"
#include "model/myproductorpara.h"
#include "platform/lineurl.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <set>
#include <sstream>

namespace {

// Used by both the check and the refusal text, so the two cannot drift apart.
constexpr long kQuickTimeoutMin = 20;
constexpr long kQuickTimeoutMax = 2000;

// Options with a short form use its letter as their value, so -p and --port arrive as the same
// case. Long-only options start at 256, above any character, and so cannot collide with a letter
// or with the '?' getopt returns for an error.
enum EOption : int {
    kPort = 'p',
    kBaud = 'b',
    kStation = 'n',
    kVerbose = 'v',
    kHelp = 'h',
    kParity = 256,
    kStop,
    kHostWait,
    kFullWait,
    kTimeout,
    kRepeat,
    kInterval,
    kFormat,
    kCrc,
    kTries,
    kExpect,
    kStations,
    kFolder,
    kMinutes,
    kRounds,
    kMqtt,
    kTopicBase,
    kMqttUser,
    kMqttPasswordFile,
    kMqttCaFile,
    kSparkplug,
    kModel,
    kNetAllowance,
    kSave,
    kReplay,
    kTrace,
    kConfig,
};

// The null flag pointer in each row makes getopt_long return the last column. The row of zeros
// ends the table and must stay last.
const option kOptions[] = {
    {"port", required_argument, nullptr, kPort},
    {"baud", required_argument, nullptr, kBaud},
    {"parity", required_argument, nullptr, kParity},
    {"stop", required_argument, nullptr, kStop},
    {"station", required_argument, nullptr, kStation},
    {"host-wait", required_argument, nullptr, kHostWait},
    {"full-wait", no_argument, nullptr, kFullWait},
    {"timeout", required_argument, nullptr, kTimeout},
    {"verbose", no_argument, nullptr, kVerbose},
    {"repeat", required_argument, nullptr, kRepeat},
    {"interval", required_argument, nullptr, kInterval},
    {"format", required_argument, nullptr, kFormat},
    {"crc", no_argument, nullptr, kCrc},
    {"tries", required_argument, nullptr, kTries},
    {"expect", required_argument, nullptr, kExpect},
    {"stations", required_argument, nullptr, kStations},
    {"folder", required_argument, nullptr, kFolder},
    {"minutes", required_argument, nullptr, kMinutes},
    {"rounds", required_argument, nullptr, kRounds},
    {"mqtt", required_argument, nullptr, kMqtt},
    {"topic-base", required_argument, nullptr, kTopicBase},
    {"mqtt-user", required_argument, nullptr, kMqttUser},
    {"mqtt-password-file", required_argument, nullptr, kMqttPasswordFile},
    {"mqtt-cafile", required_argument, nullptr, kMqttCaFile},
    {"sparkplug", required_argument, nullptr, kSparkplug},
    {"model", required_argument, nullptr, kModel},
    {"net-allowance", required_argument, nullptr, kNetAllowance},
    {"save", required_argument, nullptr, kSave},
    {"replay", required_argument, nullptr, kReplay},
    {"trace", no_argument, nullptr, kTrace},
    {"config", required_argument, nullptr, kConfig},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};

// Why a value of the option was refused, where that is more than "a bad value".
std::string WhyRefused(int nOption) {
    // Each text completes a sentence that begins with the option and the quoted value. Apart from
    // the baud rates and the timeout, the limits are written out here again, so a range changed in
    // ApplyOption must be changed here too.
    switch (nOption) {
    case kBaud: {
        std::string strRates;
        for (const CBaudCode& code : kBaudCodes)
            strRates += (strRates.empty() ? "" : ", ") + std::to_string(code.nBaudRate);
        return "is not one of " + strRates;
    }
    case kParity:
        return "is not N, O or E";
    case kStop:
        return "is not 1 or 2";
    case kStation:
        return "is not 0..255";
    case kTimeout:
        return "is not " + std::to_string(kQuickTimeoutMin) + ".." + std::to_string(kQuickTimeoutMax);
    case kTries:
        return "is not 1..3";
    case kFormat:
        return "is not text, json or csv";
    case kPort:
        return "is not a line URL (tcp://HOST:PORT or rfc2217://HOST:PORT, port 1..65535)";
    case kNetAllowance:
        return "is not 0..10000";
    case kStations:
        return "is not a list of stations 1..32, each once (e.g. 1,3,5)";
    default:
        return "is not a valid value";
    }
}

// Gives the long name even when the short form was typed: -n is reported and recorded as
// "station".
const char* LongName(int nOption) {
    for (const option& o : kOptions)
        if (o.name && o.val == nOption)
            return o.name;
    return "";
}

// A refused value leaves nOut as it was. The limits passed in must fit an int, or the cast would
// cut the number.
bool SetInt(const std::string& strValue, long nMin, long nMax, int& nOut) {
    const auto n = ParseCliInt(strValue, nMin, nMax);
    if (n)
        nOut = static_cast<int>(*n);
    return n.has_value();
}

bool SetStations(const std::string& strValue, std::vector<int>& stations) {
    std::optional<std::vector<int>> list = ParseStationList(strValue);
    if (list)
        stations = std::move(*list);
    return list.has_value();
}

// Several cases store the value before they judge it, so after false the options may hold a
// refused value and must not be used.
bool ApplyOption(int nOption, const std::string& strValue, CCliOptions& opt) {
    switch (nOption) {
    case kPort:
        opt.strPort = strValue;
        // Only text that looks like a line URL has to parse as one; any other name that is not
        // empty is accepted here unchecked.
        return !strValue.empty() && (!LooksLikeLineUrl(strValue) || ParseLineUrl(strValue).has_value());
    case kNetAllowance:
        return SetInt(strValue, 0, 10000, opt.nNetAllowance);
    case kBaud: // the rates of the communication page's list
        // The order matters: SetInt stores the rate first, then the table lookup reads it back
        // from the field.
        return SetInt(strValue, 1, 4000000, opt.line.nBaudRate) && BaudCodeOf(opt.line.nBaudRate).has_value();
    case kParity: {
        const std::string kCodes = "NOE";
        if (strValue.size() != 1 || kCodes.find(strValue[0]) == std::string::npos)
            return false;
        // The position in "NOE" is the stored code: N gives 0, O gives 1, E gives 2.
        opt.line.nParity = static_cast<int>(kCodes.find(strValue[0]));
        return true;
    }
    case kStop:
        // The stored value is a code, not the count: "1" becomes 0 and "2" becomes 2.
        opt.line.nStopBits = strValue == "1" ? 0 : 2;
        return strValue == "1" || strValue == "2";
    case kStation:
        opt.bStationGiven = true;
        return SetInt(strValue, 0, 255, opt.nStation);
    case kHostWait:
        return SetInt(strValue, 0, 100000, opt.nHostWait);
    case kFullWait:
        opt.bFullWait = true;
        return true;
    case kTimeout:
        return SetInt(strValue, kQuickTimeoutMin, kQuickTimeoutMax, opt.nQuickTimeout);
    case kVerbose:
        opt.bVerbose = true;
        return true;
    case kRepeat:
        return SetInt(strValue, 0, 100000000, opt.nRepeat);
    case kInterval:
        opt.bIntervalGiven = true;
        return SetInt(strValue, 0, 86400000, opt.nIntervalMs);
    case kFormat:
        // Both flags are set each time, so a later --format replaces an earlier one; text is the
        // case with both false.
        opt.bJson = strValue == "json";
        opt.bCsv = strValue == "csv";
        return strValue == "json" || strValue == "text" || strValue == "csv";
    case kCrc:
        opt.bCrc = true;
        return true;
    case kTries:
        return SetInt(strValue, 1, 3, opt.nTries);
    case kExpect:
        return SetInt(strValue, 1, 255, opt.nExpect);
    case kStations:
        opt.stations.clear();
        return SetStations(strValue, opt.stations);
    case kFolder:
        opt.strFolder = strValue;
        return !strValue.empty();
    case kMinutes:
        return SetInt(strValue, 1, 10000000, opt.nMinutes);
    case kRounds:
        return SetInt(strValue, 1, 100000000, opt.nRounds);
    case kConfig:
        opt.strConfig = strValue;
        return !strValue.empty();
    case kModel:
        opt.strModel = strValue;
        return !strValue.empty();
    case kMqtt:
        opt.strMqttUrl = strValue;
        return !strValue.empty();
    case kTopicBase:
        // Unlike the texts around it, this one may be empty.
        opt.strTopicBase = strValue;
        return true;
    case kMqttUser:
        opt.strMqttUser = strValue;
        return !strValue.empty();
    case kMqttPasswordFile:
        opt.strMqttPasswordFile = strValue;
        return !strValue.empty();
    case kMqttCaFile:
        opt.strMqttCaFile = strValue;
        return !strValue.empty();
    case kSparkplug:
        opt.strSparkplug = strValue;
        return !strValue.empty();
    case kSave:
        opt.strSave = strValue;
        return !strValue.empty();
    case kReplay:
        opt.strReplay = strValue;
        return !strValue.empty();
    case kTrace:
        opt.bTrace = true;
        return true;
    case kHelp:
        opt.bHelp = true;
        return true;
    default:
        return false;
    }
}

// "-5" and "-.5" count as numbers, "-p" and a lone "-" do not. No short option may therefore be a
// digit.
bool IsNegativeNumber(const char* psz) {
    return psz[0] == '-' && (std::isdigit(static_cast<unsigned char>(psz[1])) || psz[1] == '.');
}

} // namespace

// The whole text must be one decimal number: "12x" fails because strtol stops before the x.
// Leading blanks are refused beforehand because strtol would skip them, and errno catches numbers
// too large for a long.
std::optional<long> ParseCliInt(const std::string& str, long nMin, long nMax) {
    if (str.empty() || std::isspace(static_cast<unsigned char>(str[0])))
        return std::nullopt;
    char* pEnd = nullptr;
    errno = 0;
    const long nValue = std::strtol(str.c_str(), &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || nValue < nMin || nValue > nMax)
        return std::nullopt;
    return nValue;
}

// strtof also reads "inf" and "nan", which the isfinite test turns away.
std::optional<float> ParseCliFloat(const std::string& str) {
    if (str.empty() || std::isspace(static_cast<unsigned char>(str[0])))
        return std::nullopt;
    char* pEnd = nullptr;
    errno = 0;
    const float fValue = std::strtof(str.c_str(), &pEnd);
    if (errno != 0 || *pEnd != '\0' || !std::isfinite(fValue))
        return std::nullopt;
    return fValue;
}

// "1-5,7": stations 1..32 and ranges of them, each station once.
std::optional<std::vector<int>> ParseStationList(const std::string& strValue) {
    // The vector keeps the order typed, while the set only detects repeats: "7,1-3" gives 7, 1, 2,
    // 3.
    std::vector<int> stations;
    std::set<int> seen;
    std::stringstream stream(strValue);
    for (std::string strPart; std::getline(stream, strPart, ',');) {
        // The search starts at the second character so that a leading minus is not taken for a
        // range. "-3" then reaches ParseCliInt whole and fails the lower limit; an empty part, as
        // in "1,,3", fails there too.
        const std::size_t nDash = strPart.find('-', 1);
        const auto nFirst = ParseCliInt(strPart.substr(0, nDash), 1, MAX_STATION);
        const auto nLast = nDash == std::string::npos ? nFirst : ParseCliInt(strPart.substr(nDash + 1), 1, MAX_STATION);
        if (!nFirst || !nLast || *nLast < *nFirst)
            return std::nullopt;
        for (long n = *nFirst; n <= *nLast; ++n) {
            // Overlaps count as repeats: "1-3,2" is refused at the second 2.
            if (!seen.insert(static_cast<int>(n)).second)
                return std::nullopt;
            stations.push_back(static_cast<int>(n));
        }
    }
    // getline yields no empty part after a final comma, so "1,3," would pass without this test.
    // Checking for an empty list first keeps back() from being called on an empty string.
    if (stations.empty() || strValue.back() == ',')
        return std::nullopt;
    return stations;
}

// "COM7" gives 7. The prefix must be in capitals, and the number must lie in 0..255.
std::optional<int> ComNumber(const std::string& strPort) {
    if (strPort.size() < 4 || strPort.compare(0, 3, "COM") != 0)
        return std::nullopt;
    const auto nPort = ParseCliInt(strPort.substr(3), 0, 255);
    return nPort ? std::optional<int>(static_cast<int>(*nPort)) : std::nullopt;
}

// GNU ordering: options before or after the command. A negative number is a value, not an option:
// getopt sees it without its sign, which is put back afterwards.
bool ParseCliOptions(int argc, char** argv, CCliOptions& opt, std::string& strError) {
    // A copy of the pointers, because getopt reorders the array and the loop below moves some of
    // them; the caller's argv keeps its order.
    std::vector<char*> args(argv, argv + argc);
    std::set<const char*> unsigned_;
    // Moves the pointer of "-5" on to "5" and remembers that address. The set compares addresses,
    // not text, so a plain "5" elsewhere is not given a sign, and reordering the array does no
    // harm.
    for (size_t i = 1; i < args.size(); ++i)
        if (IsNegativeNumber(args[i]))
            unsigned_.insert(++args[i]);
    // Silences getopt's own messages, since errors go back through strError.
    opterr = 0;
    optind = 1;
    for (int nOption; (nOption = getopt_long(argc, args.data(), "p:b:n:vh", kOptions, nullptr)) != -1;) {
        if (nOption == '?') {
            const char* pszArg = args[optind - 1];
            strError = optopt ? std::string("option -") + static_cast<char>(optopt) + " unknown or without its value"
                              : std::string("unknown option or missing value: ") + pszArg;
            return false;
        }
        // optarg is null for options without a value. For a remembered pointer, one step back
        // reaches the minus sign again, so the value reads "-5".
        const std::string strValue = !optarg ? "" : unsigned_.count(optarg) ? optarg - 1 : optarg;
        if (!ApplyOption(nOption, strValue, opt)) {
            strError = std::string("--") + LongName(nOption) + ": '" + strValue + "' " + WhyRefused(nOption);
            return false;
        }
        // Names are added in the order typed, repeats included. CheckAcquireConfig compares them
        // with the options allowed beside --config.
        opt.given.emplace_back(LongName(nOption));
    }
    // By now getopt has moved the words that are not options to the end, starting at optind. With
    // "-v cmd 5 -3", cmd becomes the command and "5" and "-3" its arguments.
    for (int i = optind; i < argc; ++i) {
        std::string strArg = unsigned_.count(args[i]) ? args[i] - 1 : args[i];
        if (opt.strCommand.empty())
            opt.strCommand = std::move(strArg);
        else
            opt.args.push_back(std::move(strArg));
    }
    return true;
}
