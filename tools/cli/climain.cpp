// quorvel-cli: device commands from the command line, for scripts, test benches and field checks.

#include "comm/myserialcommunication.h"
#include "tools/cli/cliengine.h"
#include "tools/cli/clireport.h"
#include "tools/cli/clisignals.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Options every device command takes.
const char* const kLineOptions[] = {"port",      "baud",      "parity",  "stop",   "station",
                                    "host-wait", "full-wait", "verbose", "format", "help"};

const char* const kUsageHead = "usage: quorvel-cli --port PATH|COMn [OPTIONS] COMMAND [ARGS]\n"
                               "       quorvel-cli COMMAND --help\n"
                               "options may stand before or after the command\n";

const char* const kLineHelp =
    "  -p, --port PATH|COMn   the serial device, or COMn through ports/COMn in the working folder\n"
    "  -b, --baud B           baud rate (default 19200)\n"
    "      --parity N|O|E     parity (default E)\n"
    "      --stop 1|2         stop bits (default 1)\n"
    "  -n, --station N        station 0..255 (default 0: whichever instrument answers)\n"
    "      --host-wait MS     host wait added to every reply wait (default 0)\n"
    "      --full-wait        every try sits out the whole reply wait\n"
    "  -v, --verbose          every trace line of the exchange on standard error\n"
    "      --format text|json values as text (default) or one JSON object per line\n"
    "  -h, --help             this help; after a command, the command's help\n";

const char* const kExitCodes = "exit codes:\n"
                               "  0  success\n"
                               "  1  a device command failed (result code and message on standard error)\n"
                               "  2  bad arguments\n"
                               "  3  the port could not be opened (the reason on standard error)\n";

std::string Synopsis(const CCliCommand& command) {
    std::string strLine = command.pszName;
    if (*command.pszSynopsis)
        strLine += std::string(" ") + command.pszSynopsis;
    for (const std::string& strOption : command.options)
        strLine += " [--" + strOption + "]";
    return strLine;
}

void PrintUsage(FILE* pOut) {
    std::fputs(kUsageHead, pOut);
    std::fputs("commands:\n", pOut);
    for (const CCliCommand& command : CliCommands())
        std::fprintf(pOut, "  %s\n", Synopsis(command).c_str());
    std::fputs("line options:\n", pOut);
    std::fputs(kLineHelp, pOut);
    std::fputs(kExitCodes, pOut);
}

CExitCode BadArguments(const std::string& strReason) {
    if (!strReason.empty())
        std::fprintf(stderr, "quorvel-cli: %s\n", strReason.c_str());
    PrintUsage(stderr);
    return CExitCode::BadArguments;
}

bool Accepts(const CCliCommand& command, const std::string& strOption) {
    return std::find(std::begin(kLineOptions), std::end(kLineOptions), strOption) != std::end(kLineOptions) ||
           std::find(command.options.begin(), command.options.end(), strOption) != command.options.end();
}

CExitCode Run(int argc, char** argv) {
    CCliOptions opt;
    std::string strError;
    if (!ParseCliOptions(argc, argv, opt, strError))
        return BadArguments(strError);
    const CCliCommand* pCommand = FindCliCommand(opt.strCommand);
    if (!pCommand) {
        if (opt.bHelp && opt.strCommand.empty()) {
            PrintUsage(stdout);
            return CExitCode::Success;
        }
        return BadArguments(opt.strCommand.empty() ? "no command" : "unknown command '" + opt.strCommand + "'");
    }
    for (const std::string& strOption : opt.given)
        if (!Accepts(*pCommand, strOption))
            return BadArguments(opt.strCommand + " does not take --" + strOption);
    if (opt.strPort.empty())
        return BadArguments("no --port");
    // Arguments are checked before the port is touched, so a typo never reaches the line.
    if (pCommand->fnCheck && pCommand->fnCheck(opt) != CExitCode::Success)
        return BadArguments("bad arguments for " + opt.strCommand);

    InstallCliSignals();
    PrepareEngine(opt);
    CCliReport report(opt);
    if (!OpenPortOrReport(report))
        return CExitCode::PortFailed;
    const CExitCode eExit = pCommand->fnRun(opt, report);
    theSCom.CloseSerialPort();
    return eExit;
}

} // namespace

int main(int argc, char** argv) {
    return static_cast<int>(Run(argc, argv));
}
