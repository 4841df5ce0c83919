// quorvel-cli: device commands from the command line, for scripts, test benches and field checks.

#include "comm/myserialcommunication.h"
#include "platform/programversion.h"
#include "tools/cli/cliengine.h"
#include "tools/cli/climultiline.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clisignals.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Options every device command takes.
const char* const kLineOptions[] = {"port",      "baud",    "parity", "stop", "station",      "host-wait",
                                    "full-wait", "verbose", "format", "help", "net-allowance"};

const char* const kUsageHead = "usage: quorvel-cli --port PATH|COMn|URL [OPTIONS] COMMAND [ARGS]\n"
                               "       quorvel-cli COMMAND --help\n"
                               "       quorvel-cli --version\n"
                               "options may stand before or after the command\n";

const char* const kLineHelp =
    "  -p, --port PORT        the serial device's PATH, COMn through ports/COMn in the working folder,\n"
    "                         or a serial device server's URL: tcp://HOST:PORT (raw), rfc2217://HOST:PORT\n"
    "  -b, --baud B           baud rate: 4800, 9600, 19200 (default), 38400, 57600 or 115200\n"
    "      --parity N|O|E     parity (default E)\n"
    "      --stop 1|2         stop bits (default 1)\n"
    "  -n, --station N        station 0..255 (default 0: whichever instrument answers); a command that\n"
    "                         changes an instrument needs it, -n 0 being a broadcast to every instrument\n"
    "      --host-wait MS     host wait added to every reply wait (default 0)\n"
    "      --full-wait        every try sits out the whole reply wait\n"
    "      --net-allowance MS added to every reply wait over a network line (default 100)\n"
    "  -v, --verbose          every trace line of the exchange on standard error\n"
    "      --format text|json values as text (default) or one JSON object per line; acquire also\n"
    "                         csv: each row as in its data file, the station in front\n"
    "  -h, --help             this help; after a command, the command's help\n";

// These numbers must stay in step with CExitCode, whose value main returns as the exit status.
const char* const kExitCodes = "exit codes:\n"
                               "  0  success\n"
                               "  1  a device command failed (result code and message on standard error)\n"
                               "  2  bad arguments\n"
                               "  3  the port could not be opened (the reason on standard error)\n";

// A command that changes an instrument names the station it changes; 0 reaches every one on the line.
const char* const kStationNeeded = "请用 -n 指定工位号; -n 0 为广播, 总线上所有仪表都将被修改";

// One row per option name, written without its dashes and shared by every command that takes the
// option, so a meaning has to fit all of them.
struct COptionHelp {
    const char* pszName;
    const char* pszValue; // "" for a switch
    const char* pszMeaning;
};

// The options that only some commands take.
const COptionHelp kCommandOptionHelp[] = {
    {"timeout", "MS", "quick time-out, 20..2000 ms: one short try per station"},
    {"repeat", "N", "N rounds (0: until Ctrl+C), one line each, then statistics on standard error"},
    {"interval", "MS", "from the start of one round to the next (default 1000)"},
    {"crc", "", "append the CRC to the bytes"},
    {"tries", "N", "send up to N times (1..3, default 1) until a reply comes"},
    {"expect", "N", "the reply has N bytes (default: whatever comes until the line is silent)"},
    {"stations", "LIST", "stations 1..32, e.g. 1,3,5 or 1-5,7"},
    {"folder", "DIR", "folder of the data files (default: the working folder)"},
    {"minutes", "M", "end after M minutes"},
    {"rounds", "N", "end after N rounds"},
    {"model", "NAME", "product model (default: the one in the working folder's parameter file, else the first)"},
    {"mqtt", "URL", "also publish every row to the broker mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
    {"topic-base", "BASE", "topics BASE/status, BASE/<station>/info and BASE/<station>/reading"},
    {"mqtt-user", "USER", "broker account; its password from --mqtt-password-file or $QUORVEL_MQTT_PASSWORD"},
    {"mqtt-password-file", "FILE", "the broker password is the first line of FILE"},
    {"mqtt-cafile", "FILE", "mqtts://: trust the broker certificates signed by this CA (default: the system's)"},
    {"sparkplug", "GROUP/NODE", "publish to the --mqtt broker as the Sparkplug B edge node spBv1.0/GROUP/.../NODE"},
    {"save", "FILE", "also keep the raw bytes with their arrival times in FILE (for --replay)"},
    {"replay", "FILE", "frame a file kept with --save instead of listening (no --port)"},
    {"trace", "", "also send every frame to the trace viewer, as listened"},
    {"config", "FILE",
     "several lines at once, each on its own thread: the lines, stations and settings from this TOML file"},
};

// Null when the table has no row for the name; the callers then show the option without a value or
// a meaning.
const COptionHelp* OptionHelp(const std::string& strOption) {
    for (const COptionHelp& help : kCommandOptionHelp)
        if (strOption == help.pszName)
            return &help;
    return nullptr;
}

// "--name VALUE" as the usage shows it.
std::string OptionWithValue(const std::string& strOption) {
    const COptionHelp* pHelp = OptionHelp(strOption);
    // The first character of pszValue tells a switch from an option with a value: timeout gives
    // "--timeout MS", crc gives "--crc".
    return "--" + strOption + (pHelp && *pHelp->pszValue ? std::string(" ") + pHelp->pszValue : "");
}

// Joins the name, the command's argument text and each option in brackets, for example "read
// ID|NAME [--repeat N]" for a command with that synopsis and that one option.
std::string Synopsis(const CCliCommand& command) {
    std::string strLine = command.pszName;
    if (*command.pszSynopsis)
        strLine += std::string(" ") + command.pszSynopsis;
    for (const std::string& strOption : command.options)
        strLine += " [" + OptionWithValue(strOption) + "]";
    return strLine;
}

// The commands; with bFull the line options and the exit codes too.
void PrintUsage(FILE* pOut, bool bFull) {
    std::fputs(kUsageHead, pOut);
    std::fputs("commands:\n", pOut);
    for (const CCliCommand& command : CliCommands())
        std::fprintf(pOut, "  %s\n", Synopsis(command).c_str());
    // NoCommand uses the short form on standard error; the full form answers --help without a
    // command, on standard output.
    if (!bFull) {
        std::fputs("more: quorvel-cli --help, quorvel-cli COMMAND --help\n", pOut);
        return;
    }
    std::fputs("line options:\n", pOut);
    std::fputs(kLineHelp, pOut);
    std::fputs(kExitCodes, pOut);
}

// The help of one command: its synopsis, what it does, the options it takes beside the line options.
void PrintCommandHelp(const CCliCommand& command) {
    // A command that uses no line gets a usage line without --port, though the line options are
    // still listed below.
    std::printf("usage: quorvel-cli %s[OPTIONS] %s\n%s\n",
                command.eLine == ELineUse::None ? "" : "--port PATH|COMn|URL ", Synopsis(command).c_str(),
                command.pszHelp);
    if (command.bChangesInstrument)
        std::printf("%s\n", kStationNeeded);
    if (!command.options.empty())
        std::printf("options of %s:\n", command.pszName);
    for (const std::string& strOption : command.options) {
        const COptionHelp* pHelp = OptionHelp(strOption);
        std::printf("      %-18s %s\n", OptionWithValue(strOption).c_str(), pHelp ? pHelp->pszMeaning : "");
    }
    std::fputs("line options:\n", stdout);
    std::fputs(kLineHelp, stdout);
    std::fputs(kExitCodes, stdout);
}

// No command to run: the reason and the commands there are.
CExitCode NoCommand(const std::string& strReason) {
    std::fprintf(stderr, "quorvel-cli: %s\n", strReason.c_str());
    PrintUsage(stderr, false);
    return CExitCode::BadArguments;
}

// A refused option or argument: the reason (already said when empty) and where help is, not the
// whole usage.
CExitCode BadArguments(const std::string& strReason, const std::string& strCommand = "") {
    if (!strReason.empty())
        std::fprintf(stderr, "quorvel-cli: %s\n", strReason.c_str());
    // With strCommand "read" this prints "more: quorvel-cli read --help", with none "more:
    // quorvel-cli --help". The joined string is a temporary that lives until fprintf has returned,
    // so its c_str() is valid here.
    std::fprintf(stderr, "more: quorvel-cli %s--help\n", strCommand.empty() ? "" : (strCommand + " ").c_str());
    return CExitCode::BadArguments;
}

// Takes names without dashes. The shared line options are accepted for a command without a line
// too, since eLine is not looked at here.
bool Accepts(const CCliCommand& command, const std::string& strOption) {
    return std::find(std::begin(kLineOptions), std::end(kLineOptions), strOption) != std::end(kLineOptions) ||
           std::find(command.options.begin(), command.options.end(), strOption) != command.options.end();
}

// Goes from the cheapest test towards the port: parse, find the command, answer help, check
// options and arguments, demand a station, and only then open the line. Each refusal returns at
// once, so later steps may rely on the earlier ones.
CExitCode Run(int argc, char** argv) {
    // First of all, so that a Ctrl+C from the very start is a stop, never lost or fatal mid-write.
    CCliSignals signals(theSCom);
    CCliOptions opt;
    std::string strError;
    if (!ParseCliOptions(argc, argv, opt, strError))
        return BadArguments(strError);
    const CCliCommand* pCommand = FindCliCommand(opt.strCommand);
    if (!pCommand) {
        // --help alone prints the whole usage and succeeds, while --help with an unknown command
        // still ends in NoCommand and BadArguments.
        if (opt.bHelp && opt.strCommand.empty()) {
            PrintUsage(stdout, true);
            return CExitCode::Success;
        }
        return NoCommand(opt.strCommand.empty() ? "no command" : "unknown command '" + opt.strCommand + "'");
    }
    // Help comes before the option and argument checks, so it works without a port and beside
    // options the command would refuse.
    if (opt.bHelp) {
        PrintCommandHelp(*pCommand);
        return CExitCode::Success;
    }
    // The first option the command does not take ends the run; ignoring it would let the user
    // believe it had an effect.
    for (const std::string& strOption : opt.given)
        if (!Accepts(*pCommand, strOption))
            return BadArguments(opt.strCommand + " does not take --" + strOption, opt.strCommand);
    // --format is one of the shared options, so Accepts lets it through for every command and csv
    // has to be refused separately here.
    if (opt.bCsv && opt.strCommand != "acquire")
        return BadArguments("--format csv is for acquire only", opt.strCommand);
    // These commands run without a prepared engine and return before the --port and station tests
    // below.
    if (pCommand->eLine == ELineUse::None) {
        CCliReport report(opt);
        return pCommand->fnCheck(opt) == CExitCode::Success ? pCommand->fnRun(opt, report) : CExitCode::BadArguments;
    }
    // --port may be missing for a --config run and for a command that handles its own line.
    if (opt.strPort.empty() && opt.strConfig.empty() && pCommand->eLine != ELineUse::Own)
        return BadArguments("no --port", opt.strCommand);
    // Arguments are checked before the port is touched, so a typo never reaches the line.
    if (pCommand->fnCheck && pCommand->fnCheck(opt) != CExitCode::Success)
        return BadArguments("usage: quorvel-cli --port PATH|COMn|URL [OPTIONS] " + Synopsis(*pCommand), opt.strCommand);
    // The test is whether the station was typed, not its value: -n 0 passes as a deliberate
    // broadcast, while leaving it out is refused although the default is 0 as well.
    if (pCommand->bChangesInstrument && !opt.bStationGiven)
        return BadArguments(kStationNeeded, opt.strCommand);

    if (!opt.strConfig.empty()) // the lines come from the file, each with an engine of its own
        return RunAcquireConfig(opt, signals);
    CCliReport report(opt);
    // An Own command is started without PrepareEngine, so the port, station, waits and trace from
    // the options are not applied to theSCom here.
    if (pCommand->eLine == ELineUse::Own)
        return pCommand->fnRun(opt, report);
    // This has to come before opening, since it chooses the opener and the line settings the port
    // is opened with.
    PrepareEngine(theSCom, opt);
    if (!OpenPortOrReport(report))
        return CExitCode::PortFailed;
    // The exit code is kept so that the port is closed whether the command succeeded or failed.
    const CExitCode eExit = pCommand->fnRun(opt, report);
    theSCom.CloseSerialPort();
    return eExit;
}

} // namespace

int main(int argc, char** argv) {
    // Answered before Run, so asking for the version needs no command and creates no CCliSignals.
    if (PrintVersionIfAsked(argc, argv, "quorvel-cli"))
        return 0;
    return static_cast<int>(Run(argc, argv));
}
