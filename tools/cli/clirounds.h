#pragma once
// Runs one device exchange once, or in rounds (--repeat, --interval) with ping-like statistics.

#include "comm/commresult.h"
#include "tools/cli/clicommand.h"
#include "tools/cli/clireport.h"

#include <functional>

// One exchange: fills the values it read and returns its result.
using CliExchange = std::function<CCommResult(std::vector<CCliValue>& values)>;

// --interval only with --repeat.
CExitCode CheckRoundOptions(const CCliOptions& opt);

// Without --repeat: one exchange, reported. With it: rounds every --interval ms (start to start)
// until N rounds ran or a stop was asked for; each round reported on its own line, then the
// statistics on standard error. Success only when every counted round succeeded and at least one
// did; a round that the stop cut short is not counted as a round but said as cut short.
CExitCode RunRounds(const CCliOptions& opt, CCliReport& report, const CliExchange& fnExchange);
