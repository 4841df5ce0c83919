/*
 * Runs an exchange supplied by the caller either once or repeatedly at a fixed interval, handing
 * each finished result to the report. In rounds it collects counts and timings, which are printed
 * to standard error at the end, also when a stop ended the run. Waiting and timing use the
 * engine's own clock and stop, so a stop request can end both the pause and the exchange.
 */
#include "tools/cli/clirounds.h"

#include "ops/opcontext.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Failures are counted by code, while the timings cover answered rounds only, so a time-out does
// not distort the average.
struct CRoundStats {
    int nRounds = 0;
    int nAnswered = 0;
    bool bCutShort = false;      // the stop ended a round before its reply; not among nRounds
    std::map<int, int> failures; // result code -> rounds
    double dMinMs = 0, dMaxMs = 0, dSumMs = 0;

    void Add(CCommResult result, double dMs) {
        ++nRounds;
        if (!result.IsOk()) {
            ++failures[result.Code()];
            return;
        }
        // The first answer sets the minimum, since the initial 0 would otherwise always win; the
        // maximum can start from 0. This must run before nAnswered is raised.
        dMinMs = nAnswered == 0 ? dMs : std::min(dMinMs, dMs);
        dMaxMs = std::max(dMaxMs, dMs);
        dSumMs += dMs;
        ++nAnswered;
    }
};

void PrintStats(const CCliOptions& opt, const CRoundStats& stats) {
    std::string strCommand = opt.strCommand;
    for (const auto& strArg : opt.args)
        strCommand += " " + strArg;
    std::fprintf(stderr, "--- %s, station %d ---\n", strCommand.c_str(), opt.nStation);
    const int nFailed = stats.nRounds - stats.nAnswered;
    std::fprintf(stderr, "%d rounds, %d answered, %d failed%s\n", stats.nRounds, stats.nAnswered, nFailed,
                 stats.bCutShort ? ", 1 cut short" : "");
    for (const auto& [nCode, nCount] : stats.failures)
        std::fprintf(stderr, "result %d (%s): %d\n", nCode, CommResultText(CCommResult(nCode)).c_str(), nCount);
    // Without an answer there is no timing to show, and the average would divide by zero.
    if (stats.nAnswered > 0)
        std::fprintf(stderr, "exchange min/avg/max = %.1f/%.1f/%.1f ms\n", stats.dMinMs, stats.dSumMs / stats.nAnswered,
                     stats.dMaxMs);
}

// Tells an option that was typed from one left at its default: --repeat 1 selects rounds, although
// 1 is also the default.
bool Given(const CCliOptions& opt, const char* pszOption) {
    return std::find(opt.given.begin(), opt.given.end(), pszOption) != opt.given.end();
}

} // namespace

CExitCode CheckRoundOptions(const CCliOptions& opt) {
    return opt.bIntervalGiven && !Given(opt, "repeat") ? CExitCode::BadArguments : CExitCode::Success;
}

CExitCode RunRounds(const CCliOptions& opt, CCliReport& report, const CliExchange& fnExchange) {
    if (!Given(opt, "repeat")) {
        std::vector<CCliValue> values;
        const CCommResult result = fnExchange(values);
        report.Result(result, values);
        return ExitCodeOf(result);
    }
    report.SetRounds(true);
    // The engine's clock and stop: Ctrl+C ends the pause between rounds at once.
    const COpContext ctx = ContextOf(theSCom);
    CRoundStats stats;
    // The first deadline is the present moment, so the first round starts without a pause.
    auto tNext = ctx.clock.Now();
    for (long long nRound = 0; opt.nRepeat == 0 || nRound < opt.nRepeat; ++nRound) {
        // Start to start; a round that overran its interval is followed at once, without catching up.
        if (!ctx.stop.SleepUntil(ctx.clock, tNext))
            break;
        std::vector<CCliValue> values;
        const auto tStart = ctx.clock.Now();
        // Counted from the actual start, not from the previous deadline: at an interval of 1000
        // ms, a round starting at 0 and taking 1500 is followed at 1500, and the next is due at
        // 2500.
        tNext = tStart + std::chrono::milliseconds(opt.nIntervalMs);
        const CCommResult result = fnExchange(values);
        // Leaves before the round is added or reported, so a stop counts neither as a failure nor
        // as a row.
        if (result == COMM_STOPPED) {
            stats.bCutShort = true;
            break;
        }
        stats.Add(result, MsBetween(tStart, ctx.clock.Now()));
        report.Result(result, values);
    }
    PrintStats(opt, stats);
    // A run in which nothing was answered failed, however it ended.
    return stats.nAnswered == stats.nRounds && stats.nAnswered > 0 ? CExitCode::Success : CExitCode::DeviceFailed;
}
