#pragma once
// The command line of the log viewer, without Qt: what to do and on which files, and the headless
// CSV export. A FOLDER may also be FOLDER/NAME, the common part of the file names (model/acquirelogset.h).
//   quorvel-logview FILE|FOLDER...                                     the window
//   quorvel-logview --export-png OUT.png [--from HH:MM --to HH:MM] FILE|FOLDER...
//   quorvel-logview --export-csv OUT [--from HH:MM --to HH:MM] FILE|FOLDER...

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct SLogViewCommand {
    enum class EMode { Window, ExportPng, ExportCsv, Help };
    EMode eMode = EMode::Window;
    std::string strOut;          // OUT of --export-png / --export-csv
    std::optional<int> nFromSec; // --from, seconds after midnight
    std::optional<int> nToSec;   // --to
    std::vector<std::string> vecPaths;
    std::string strError; // non-empty: the command line is refused, for this reason (UTF-8)
};

SLogViewCommand ParseLogViewCommand(const std::vector<std::string>& vecArgs); // without the program name
// The usage text (UTF-8).
std::string LogViewUsage();

// --export-csv: loads the files, writes the slices, prints what was written to out and every message
// to err. Exit status: 0 every slice written, 1 a slice could not be written or there was nothing to
// export, 2 bad command line.
int RunCsvExport(const SLogViewCommand& command, std::ostream& out, std::ostream& err);
