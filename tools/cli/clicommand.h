#pragma once
// One command of quorvel-cli: its name, help, the options it accepts, its argument check and its run.

#include "tools/cli/clioptions.h"

#include <string>
#include <vector>

class CCliReport;

// The program's exit status. Result codes of the instrument (5..255) never double as exit codes.
enum class CExitCode : int { Success = 0, DeviceFailed = 1, BadArguments = 2, PortFailed = 3 };

// A refused argument: "quorvel-cli: COMMAND: WHY" on standard error; BadArguments.
CExitCode RefuseArgument(const CCliOptions& opt, const std::string& strWhy);
// No arguments, or the first one refused by name.
CExitCode CheckNoArgs(const CCliOptions& opt);

// What a command does with the line.
enum class ELineUse {
    Engine, // runs on the engine, which opens the port given
    Own,    // opens its own line (or none): the engine's port is never opened
    None,   // needs no port and opens none
};

struct CCliCommand {
    const char* pszName;
    const char* pszSynopsis;                  // arguments after the name, e.g. "ID VALUE"
    const char* pszHelp;                      // what it does, one or two lines
    std::vector<std::string> options;         // long names accepted beside the line options
    CExitCode (*fnCheck)(const CCliOptions&); // argument check before the port; may be null
    CExitCode (*fnRun)(const CCliOptions&, CCliReport&);
    bool bChangesInstrument = false; // refused without -n: the station it changes is named, 0 a broadcast
    ELineUse eLine = ELineUse::Engine;
};

// Every command, in the order the usage lists them.
const std::vector<CCliCommand>& CliCommands();
const CCliCommand* FindCliCommand(const std::string& strName);
