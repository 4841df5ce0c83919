// quorvel-sim: a simulated instrument bus on a pseudo-terminal, reached through a symbolic link, or
// on a TCP port as a serial device server in raw mode. Runs until SIGINT or SIGTERM; SIGUSR1 makes
// the line vanish for a while, as a pulled USB cable (on TCP: the client's connection is closed).

#include "platform/programversion.h"
#include "sim/simbus.h"
#include "sim/simpty.h"
#include "sim/simtap.h"
#include "sim/simtcpserver.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Written by the signal handler and handed by reference to the serving loops, so both have to be
// atomic.
std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bVanish{false};

const char* const kUsage =
    "usage: quorvel-sim --link PATH|--listen ADDRESS:PORT [--stations 1,3,5] [--model transmitter|switch|multi] "
    "[--delay MS]\n"
    "                   [--fault STATION:KIND[:TIMES]]... [--exception STATION:FC:CODE[:TRY,TRY...]]...\n"
    "                   [--random-faults P[:SEED]] [--vanish-ms MS] [--check-baud] [--check-stop] [--quiet]\n"
    "                   [--baud B] [--stop-bits 1|2] [--line-time] [--reaction-ms MS]\n"
    "                   [--tap PATH [--tap-chunk MS]]\n"
    "  KIND: silence, wrong-crc, split, trailing, stray, wrong-echo, other-station\n"
    "  --random-faults: silence, exception and split reply each with probability P (0..0.33) per request\n"
    "  --baud: the instruments' line speed (4800..115200; default 19200)\n"
    "  --stop-bits: the instruments' stop bits (default 1)\n"
    "  --check-baud, --check-stop: an instrument answers only when the host's speed, stop bits equal its own\n"
    "  --line-time: bytes take their time on the line at the instruments' speed and framing; replies\n"
    "               start --reaction-ms (default 2) after the request\n"
    "  --tap: a second pseudo-terminal linked at PATH hears every byte of the bus, both directions, in\n"
    "         order and with their gaps (a listen-only adapter on the pair)\n"
    "  --tap-chunk: the tap delivers what arrived within MS ms in one piece (a USB latency timer)\n"
    "  --listen: serve one TCP client at a time (raw frames); port 0 takes a free one (printed)\n"
    "  SIGUSR1: the line vanishes for --vanish-ms (default 2000) and comes back; with --listen the\n"
    "           client's connection is closed\n";

// Does no more than set a flag, because a handler may interrupt the program in the middle of
// almost any library call. SIGINT and SIGTERM both end up in the stop flag.
extern "C" void OnSignal(int nSignal) {
    if (nSignal == SIGUSR1)
        g_bVanish = true;
    else
        g_bStop = true;
}

// The whole text has to be a number within the limits, both included: "12ms" is refused. Base 0
// also takes the C notations, so "0x10" is 16 and "010" is 8.
std::optional<long> ParseNumber(const std::string& str, long nMin, long nMax) {
    if (str.empty())
        return std::nullopt;
    char* pEnd = nullptr;
    // strtol reports an overflow through errno but never clears it, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long n = std::strtol(str.c_str(), &pEnd, 0);
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return std::nullopt;
    return n;
}

// Empty parts in the middle are kept and one at the end is dropped: "1::2" gives "1", "" and "2",
// while "1:" gives only "1". Empty text gives no parts at all.
std::vector<std::string> Split(const std::string& str, char cSep) {
    std::vector<std::string> parts;
    std::stringstream stream(str);
    for (std::string part; std::getline(stream, part, cSep);)
        parts.push_back(part);
    return parts;
}

// One bad part refuses the whole list, so "1,,3" fails on its empty part. An empty list is refused
// too; order and duplicates stay as typed.
std::optional<std::vector<int>> ParseList(const std::string& str, long nMin, long nMax) {
    std::vector<int> values;
    for (const auto& part : Split(str, ',')) {
        const auto n = ParseNumber(part, nMin, nMax);
        if (!n)
            return std::nullopt;
        values.push_back(static_cast<int>(*n));
    }
    return values.empty() ? std::nullopt : std::optional(values);
}

std::optional<ESimFault> ParseFaultKind(const std::string& str) {
    static const std::pair<const char*, ESimFault> kKinds[] = {
        {"silence", ESimFault::Silence},
        {"wrong-crc", ESimFault::WrongCrc},
        {"split", ESimFault::SplitReply},
        {"trailing", ESimFault::TrailingBytes},
        {"stray", ESimFault::StrayLeadingByte},
        {"wrong-echo", ESimFault::WrongEcho},
        {"other-station", ESimFault::OtherStation},
    };
    for (const auto& [pszName, eKind] : kKinds)
        if (str == pszName)
            return eKind;
    return std::nullopt;
}

// The initial values are what applies when an option is absent. The optional members keep "not
// given" apart from a real value, so main can leave the instruments' own settings alone.
struct COptions {
    std::string strLink;
    std::string strListen;
    std::vector<int> stations{1};
    ESimModel eModel = ESimModel::Transmitter;
    std::optional<int> delayMs;
    int nVanishMs = 2000;
    bool bQuiet = false;
    bool bCheckBaud = false;
    bool bCheckStop = false;
    bool bLineTime = false;
    int nReactionMs = 2;
    std::string strTap;
    int nTapChunkMs = 0;
    std::optional<int> baudCode; // READ_BT code of every instrument
    std::optional<int> stopBits; // READ_STOPBIT of every instrument
    std::vector<std::pair<int, CSimFault>> faults;
    struct CException {
        int nStation;
        uint8_t byFc, byCode;
        // Empty when the option has no fourth part.
        std::vector<int> tries;
    };
    std::vector<CException> exceptions;
    std::optional<CSimRandomFaults> randomFaults;
};

// "3:split:2" becomes station 3, a split reply and a count of 2. The options change only after
// every part has passed.
bool ParseFault(const std::string& str, COptions& opt) {
    const auto parts = Split(str, ':');
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    const auto nStation = ParseNumber(parts[0], 1, 247);
    const auto eKind = ParseFaultKind(parts[1]);
    // A missing count becomes -1, which cannot be typed because the accepted range starts at 1.
    // Wrapping it in an optional lets it pass the check below like a parsed number.
    const auto nTimes = parts.size() == 3 ? ParseNumber(parts[2], 1, 1000000) : std::optional<long>(-1);
    if (!nStation || !eKind || !nTimes)
        return false;
    CSimFault fault;
    fault.eKind = *eKind;
    fault.nTimes = static_cast<int>(*nTimes);
    opt.faults.emplace_back(static_cast<int>(*nStation), fault);
    return true;
}

// "1:3:2:1,4" becomes station 1, FC 3, code 2 and the tries 1 and 4. The limit of 255 makes the
// later casts to one byte lossless.
bool ParseException(const std::string& str, COptions& opt) {
    const auto parts = Split(str, ':');
    if (parts.size() < 3 || parts.size() > 4)
        return false;
    const auto nStation = ParseNumber(parts[0], 1, 247);
    const auto nFc = ParseNumber(parts[1], 0, 255);
    const auto nCode = ParseNumber(parts[2], 0, 255);
    const auto tries = parts.size() == 4 ? ParseList(parts[3], 1, 1000000) : std::optional(std::vector<int>{});
    if (!nStation || !nFc || !nCode || !tries)
        return false;
    opt.exceptions.push_back(
        {static_cast<int>(*nStation), static_cast<uint8_t>(*nFc), static_cast<uint8_t>(*nCode), *tries});
    return true;
}

// One probability serves all three kinds of fault, and the cap of 0.33 keeps their sum at 0.99 or
// less. "0.1:7" means 0.1 for each with seed 7; without a second part the seed is 1.
bool ParseRandomFaults(const std::string& str, COptions& opt) {
    const auto parts = Split(str, ':');
    if (parts.empty() || parts.size() > 2)
        return false;
    char* pEnd = nullptr;
    const double dProbability = std::strtod(parts[0].c_str(), &pEnd);
    const auto nSeed = parts.size() == 2 ? ParseNumber(parts[1], 0, 0xFFFFFFFFL) : std::optional<long>(1);
    // Empty text needs its own test, since strtod reads it as 0 with nothing left over. The range
    // is written as a negated condition so that "nan", which strtod accepts, is refused as well.
    if (parts[0].empty() || *pEnd != '\0' || !(dProbability >= 0 && dProbability <= 0.33) || !nSeed)
        return false;
    opt.randomFaults = CSimRandomFaults{dProbability, dProbability, dProbability, 20, static_cast<uint32_t>(*nSeed)};
    return true;
}

// The position in the table is the code, so the order of the rates matters: "19200" gives 2. The
// text is compared as typed, so "019200" is refused.
std::optional<int> BaudCode(const std::string& str) {
    static constexpr const char* kRates[] = {"4800", "9600", "19200", "38400", "57600", "115200"};
    for (int nCode = 0; nCode < static_cast<int>(std::size(kRates)); ++nCode)
        if (str == kRates[nCode])
            return nCode;
    return std::nullopt;
}

// An unknown name leaves eModel as it was.
bool ParseModel(const std::string& str, ESimModel& eModel) {
    if (str == "transmitter")
        eModel = ESimModel::Transmitter;
    else if (str == "switch")
        eModel = ESimModel::PressureSwitch;
    else if (str == "multi")
        eModel = ESimModel::MultiParamSensor;
    else
        return false;
    return true;
}

// Options without a value are tried first; every other one takes the next argument, whatever it
// looks like, so "--link --quiet" names a link "--quiet". When an option is repeated the last
// value counts, except that --fault and --exception add an entry each time. The first bad argument
// ends the parsing with the options partly filled, so the caller must not use them after false.
bool ParseArgs(int argc, char** argv, COptions& opt) {
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        // Each name is paired with the address of its member in opt, so a match sets the option
        // without a branch of its own.
        const std::pair<const char*, bool*> kFlags[] = {{"--quiet", &opt.bQuiet},
                                                        {"--check-baud", &opt.bCheckBaud},
                                                        {"--check-stop", &opt.bCheckStop},
                                                        {"--line-time", &opt.bLineTime}};
        const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                       [&strArg](const auto& entry) { return strArg == entry.first; });
        if (flag != std::end(kFlags)) {
            *flag->second = true;
            continue;
        }
        // From here on a value is needed, so an option standing last without one is an error, as
        // is an unknown word there.
        if (i + 1 >= argc)
            return false;
        const std::string strValue = argv[++i];
        bool bOk = true;
        if (strArg == "--link") {
            opt.strLink = strValue;
        } else if (strArg == "--listen") {
            opt.strListen = strValue;
        } else if (strArg == "--stations") {
            const auto stations = ParseList(strValue, 1, 32);
            bOk = stations.has_value();
            if (bOk)
                opt.stations = *stations;
        } else if (strArg == "--model") {
            bOk = ParseModel(strValue, opt.eModel);
        } else if (strArg == "--delay") {
            const auto n = ParseNumber(strValue, 0, 600);
            bOk = n.has_value();
            if (bOk)
                opt.delayMs = static_cast<int>(*n);
        } else if (strArg == "--vanish-ms") {
            const auto n = ParseNumber(strValue, 0, 600000);
            bOk = n.has_value();
            if (bOk)
                opt.nVanishMs = static_cast<int>(*n);
        } else if (strArg == "--reaction-ms") {
            const auto n = ParseNumber(strValue, 0, 1000);
            bOk = n.has_value();
            if (bOk)
                opt.nReactionMs = static_cast<int>(*n);
        } else if (strArg == "--tap") {
            opt.strTap = strValue;
            bOk = !strValue.empty();
        } else if (strArg == "--tap-chunk") {
            const auto n = ParseNumber(strValue, 0, 1000);
            bOk = n.has_value();
            if (bOk)
                opt.nTapChunkMs = static_cast<int>(*n);
        } else if (strArg == "--baud") {
            opt.baudCode = BaudCode(strValue);
            bOk = opt.baudCode.has_value();
        } else if (strArg == "--stop-bits") {
            const auto n = ParseNumber(strValue, 1, 2);
            bOk = n.has_value();
            if (bOk)
                opt.stopBits = static_cast<int>(*n);
        } else if (strArg == "--fault") {
            bOk = ParseFault(strValue, opt);
        } else if (strArg == "--exception") {
            bOk = ParseException(strValue, opt);
        } else if (strArg == "--random-faults") {
            bOk = ParseRandomFaults(strValue, opt);
        } else {
            bOk = false;
        }
        if (!bOk)
            return false;
    }
    // Comparing the two emptiness tests refuses both cases at once: neither --link nor --listen
    // given, and both given.
    return opt.strLink.empty() != opt.strListen.empty(); // one line: a pty or a TCP port
}

// The flags of sigaction stay zero, so there is no automatic restart: a blocking wait such as poll
// returns with EINTR when a signal comes, and its loop gets to look at the flags.
void InstallSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int nSignal : {SIGINT, SIGTERM, SIGUSR1})
        sigaction(nSignal, &sa, nullptr);
    // Writing to a connection the client has closed would otherwise end the process; ignored, the
    // write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
}

// Gives both kinds of server the same settings. It is called before the server opens its line, so
// no request can meet the defaults. pTap is null when no tap was asked for.
void SetUpResponder(CSimResponder& responder, const COptions& opt, CSimTap* pTap) {
    responder.SetTap(pTap);
    responder.CheckHostBaud(opt.bCheckBaud);
    responder.CheckHostStopBits(opt.bCheckStop);
    responder.SetLineTime(opt.bLineTime, opt.nReactionMs);
}

// Returns false when the pseudo-terminal or its link cannot be opened, after printing why, and
// otherwise what Serve returns.
bool ServePty(CSimBus& bus, const COptions& opt, CSimTap* pTap) {
    CSimPtyServer server(bus, opt.strLink, opt.bQuiet);
    SetUpResponder(server.Responder(), opt, pTap);
    std::string strError;
    if (!server.Open(strError)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return false;
    }
    std::printf("quorvel-sim: %s -> %s\n", opt.strLink.c_str(), server.SlaveName().c_str());
    // Output to a pipe or a file is buffered in blocks; without the flush a script waiting for
    // this line would not see it while the simulator runs.
    std::fflush(stdout);
    return server.Serve(g_bStop, g_bVanish, opt.nVanishMs);
}

// Works like ServePty, but prints the port the server reports, because with port 0 the number is
// known only after Listen. Serve gets no vanish time here, as on TCP the signal closes the
// connection instead of pausing the line.
bool ServeTcp(CSimBus& bus, const COptions& opt, CSimTap* pTap) {
    CSimTcpServer server(bus, opt.bQuiet);
    SetUpResponder(server.Responder(), opt, pTap);
    std::string strError;
    if (!server.Listen(opt.strListen, strError)) {
        std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
        return false;
    }
    std::printf("quorvel-sim: listening on port %d\n", server.Port());
    std::fflush(stdout);
    return server.Serve(g_bStop, g_bVanish);
}

} // namespace

// Prepares the whole bus before anything is opened, so the first request already meets the chosen
// delays, line settings and faults. The exit code is 0 after a good run or a help or version
// request, 64 for wrong arguments and 1 when the tap or the line fails.
int main(int argc, char** argv) {
    if (PrintVersionIfAsked(argc, argv, "quorvel-sim"))
        return 0;
    const auto isHelp = [](std::string_view strArg) { return strArg == "--help" || strArg == "-h"; };
    // Looked for before parsing, so help works without --link or --listen, and in any position,
    // even where another option's value would stand.
    if (std::any_of(argv + 1, argv + argc, isHelp)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    COptions opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    CSimBus bus(opt.stations, opt.eModel);
    // Parameter 66 receives the --delay value as a float at each station; without the option the
    // instruments keep what they started with.
    for (int nStation : opt.stations)
        if (opt.delayMs)
            bus.SetParam(nStation, 66, static_cast<float>(*opt.delayMs));
    for (int nStation : opt.stations)
        if (opt.baudCode || opt.stopBits)
            bus.Modify(nStation, [&](CSimInstrument& instrument) {
                // Starts from the instrument's present settings and replaces only what was given:
                // "--baud 9600" alone sets code 1 and leaves the stop bits unchanged.
                CSimLineSettings line = instrument.ActiveLine();
                line.nBaudCode = opt.baudCode.value_or(line.nBaudCode);
                line.nStopBits = opt.stopBits.value_or(line.nStopBits);
                instrument.SetActiveLine(line);
            });
    for (const auto& [nStation, fault] : opt.faults)
        bus.AddFault(nStation, fault);
    for (const auto& ex : opt.exceptions)
        bus.AddException(ex.nStation, ex.byFc, ex.byCode, ex.tries);
    if (opt.randomFaults)
        bus.SetRandomFaults(*opt.randomFaults);

    // Comes before the link or port is announced, since until then a SIGUSR1 would end the process
    // by default. From here on a stop request only sets a flag, so the totals below are still
    // printed and the destructors run.
    InstallSignals();
    // Lives in main so that it outlasts the server, whose responder holds a plain pointer to it.
    // It is filled at most once, which keeps that pointer valid.
    std::optional<CSimTap> tap;
    if (!opt.strTap.empty()) {
        tap.emplace(opt.strTap, std::chrono::milliseconds(opt.nTapChunkMs));
        std::string strError;
        if (!tap->Open(strError)) {
            std::fprintf(stderr, "quorvel-sim: %s\n", strError.c_str());
            return 1;
        }
        // Not flushed here; the flush after the server's own start message sends this line out
        // too.
        std::printf("quorvel-sim: tap %s -> %s\n", opt.strTap.c_str(), tap->SlaveName().c_str());
    }
    CSimTap* pTap = tap ? &*tap : nullptr;
    // ParseArgs let exactly one of the two through, so an empty --listen means that a link was
    // given. The call returns only when serving has ended or could not start.
    const bool bServed = opt.strListen.empty() ? ServePty(bus, opt, pTap) : ServeTcp(bus, opt, pTap);
    if (tap)
        std::printf("quorvel-sim: tap: %lld bytes written by the listener\n", tap->BytesFromListener());
    // Read after serving has returned, so the counts cover the whole run; they are printed even
    // when the server failed.
    if (opt.randomFaults) {
        const CSimRandomFaultCounts counts = bus.RandomFaultCounts();
        std::printf("quorvel-sim: random faults over %lld requests: silence %lld, exception %lld, split %lld\n",
                    counts.nRequests, counts.nSilence, counts.nException, counts.nSplit);
    }
    return bServed ? 0 : 1;
}
