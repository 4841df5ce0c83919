// What silent instruments cost the acquisition, against quorvel-sim on a pseudo-terminal with line
// timing at 19200 baud (host wait 0):
//  - 32 stations of which 4 never answer: once the 4 are absent, a round against the round of the
//    28 present alone plus one probe (a brief read of a silent station). Goal: <= 1.1.
//  - 3 stations of which 1 never answers, a row every 1000 ms round: the rows the others get out of
//    the rounds due. Goal: >= 95 %.
// Usage: bench_acquire_absent [SECONDS of the three-station run, default 120]

#include "bench/benchline.h"
#include "ops/acquisition.h"

#include <numeric>

namespace {

// The time of each round from the end of the one before (rounds run back to back).
class CRoundTimes : public CAcquireSink {
public:
    void RoundDone(const CAcquireRound& round, const CAcquireCounts&) override {
        const double dNow = NowMs();
        if (m_dLast > 0)
            times.push_back(dNow - m_dLast);
        m_dLast = dNow;
        absent.push_back(round.absent.size());
        presentFailed.push_back(round.failed.size() - std::min(round.failed.size(), round.absent.size()));
    }
    std::vector<double> times;              // times[i]: round i + 2
    std::vector<std::size_t> absent;        // absent stations after each round
    std::vector<std::size_t> presentFailed; // stations not absent that failed each round

private:
    double m_dLast = 0;
};

std::vector<int> Stations(int nFirst, int nLast) {
    std::vector<int> stations(static_cast<std::size_t>(nLast - nFirst + 1));
    std::iota(stations.begin(), stations.end(), nFirst);
    return stations;
}

CRoundTimes RunRounds(CmySerialCommunication& com, std::vector<int> stations, long long nRounds) {
    CAcquireSettings settings;
    settings.stations = std::move(stations);
    settings.dRoundMs = 1; // back to back
    settings.nRounds = nRounds;
    CRoundTimes times;
    RunAcquisition(ContextOf(com), settings, times);
    return times;
}

// The times of the rounds with nAbsent stations absent (before and after them) in which no other
// station failed; a present instrument that misses a reply (the simulator starved of processor time
// on a busy machine) costs its tries whatever the rule, so those rounds are only counted.
std::vector<double> CleanTimes(const CRoundTimes& rounds, std::size_t nAbsent, int& nHiccups) {
    std::vector<double> clean;
    nHiccups = 0;
    for (std::size_t i = 0; i < rounds.times.size(); ++i) {
        if (rounds.absent.at(i) != nAbsent || rounds.absent.at(i + 1) != nAbsent)
            continue;
        if (rounds.presentFailed.at(i + 1) > 0)
            ++nHiccups;
        else
            clean.push_back(rounds.times[i]);
    }
    return clean;
}

double Mean(const std::vector<double>& values) {
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

bool BenchThirtyTwo(const CBenchFolder& folder) {
    std::string strPresent = "1";
    for (int n = 2; n <= 28; ++n)
        strPresent += "," + std::to_string(n);
    CSimBench line(folder, "COM1", {"--stations", strPresent, "--line-time"});
    if (!line.IsReady())
        return false;
    CmySerialCommunication& com = line.Com();
    // The present ones alone (the first round, which starts the clock, is not among the times).
    const CRoundTimes present = RunRounds(com, Stations(1, 28), 11);
    std::vector<double> probes;
    for (int i = 0; i < 5; ++i) {
        com.SetStationAddress(30);
        const double dStart = NowMs();
        com.Modbus_ReadNow_CurrentAndPercent_CS(nullptr, nullptr, kTargetStation, EPatience::Brief);
        probes.push_back(NowMs() - dStart);
    }
    int nPresentHiccups = 0;
    const std::vector<double> presentTimes = CleanTimes(present, 0, nPresentHiccups);
    const double dReferenceMs = Mean(presentTimes) + Median(probes);
    // All 32: rounds once the four silent ones are absent (after three rounds), over 30 rounds.
    const CRoundTimes all = RunRounds(com, Stations(1, 32), 33);
    int nHiccups = 0;
    const std::vector<double> steady = CleanTimes(all, 4, nHiccups);
    if (steady.empty()) {
        std::printf("acquire_absent: the silent stations never became absent\n");
        return false;
    }
    const double dWorstMs = *std::max_element(steady.begin(), steady.end());
    std::printf("acquire_absent: 28 present (%zu rounds, %d more with a station failing) round_ms_mean=%.1f "
                "probe_ms=%.1f reference_ms=%.1f\n",
                presentTimes.size(), nPresentHiccups, Mean(presentTimes), Median(probes), dReferenceMs);
    std::printf("acquire_absent: 32 with 4 absent (%zu rounds, %d more with a present station failing) "
                "round_ms_mean=%.1f round_ms_max=%.1f ratio_mean=%.3f ratio_max=%.3f (goal <= 1.1)\n",
                steady.size(), nHiccups, Mean(steady), dWorstMs, Mean(steady) / dReferenceMs, dWorstMs / dReferenceMs);
    return true;
}

// The rows of station 1 (and 2) against the rounds due in the run, with station 3 silent throughout.
class CRowCount : public CAcquireSink {
public:
    void RowsSaved(int, const std::tm&, const CAcquireRound& round, const CAcquireCounts&) override {
        ++nRows;
        nWithValues += round.reading[1].fPressure.has_value() && round.reading[2].fPressure.has_value();
    }
    long long nRows = 0;
    long long nWithValues = 0;
};

bool BenchOneOfThree(const CBenchFolder& folder, int nSeconds) {
    CSimBench line(folder, "COM2", {"--stations", "1,2", "--line-time"});
    if (!line.IsReady())
        return false;
    CAcquireSettings settings;
    settings.stations = {1, 2, 3};
    settings.dRoundMs = 1000;
    settings.dRunMs = nSeconds * 1000.0;
    settings.bSaveData = true;
    settings.strFolder = folder.File("");
    settings.strFileName = "bench";
    settings.dSavePeriodMs = 0; // a row every round
    CRowCount rows;
    const CAcquireOutcome outcome = RunAcquisition(ContextOf(line.Com()), settings, rows);
    const double dRowsDue = settings.dRunMs / settings.dRoundMs;
    std::printf("acquire_absent: 3 stations, 1 silent, %d s at 1000 ms: rows_with_values=%lld of %.0f due = %.1f %% "
                "(goal >= 95 %%); station 3 absent %.0f s, failed %lld rounds\n",
                nSeconds, rows.nWithValues, dRowsDue, 100.0 * static_cast<double>(rows.nWithValues) / dRowsDue,
                outcome.counts.dAbsentMs[3] / 1000, outcome.counts.failed[3]);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int nSeconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    CBenchFolder folder;
    return BenchThirtyTwo(folder) && BenchOneOfThree(folder, nSeconds) ? 0 : 1;
}
