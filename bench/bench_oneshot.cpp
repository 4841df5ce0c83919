// One-shot read, wall time per process: "quorvel-cli read 84" against quorvel-sim, and the same
// single-register read by mbpoll (libmodbus; Debian package mbpoll) against bench/fc3slave.py, both
// on pseudo-terminals without line pacing, run pair by pair. Prints the medians and the median of the
// per-pair ratios. Goal: ratio <= 1.0 (stretch 0.5).

#include "bench/benchline.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

constexpr int kPairs = 30;

// Runs a program (looked up in PATH) with its output discarded; the wall time in ms, or -1.
double RunMs(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double dStart = NowMs();
    pid_t pid = -1;
    const int nSpawn = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int nStatus = 0;
    if (nSpawn != 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return -1;
    return NowMs() - dStart;
}

} // namespace

int main() {
    CBenchFolder folder;
    const std::string strSimLink = folder.File("COM1");
    const std::string strSlaveLink = folder.File("FC3");
    CSimProcess sim(QUORVEL_BIN_DIR "/quorvel-sim", strSimLink, {"--stations", "1"});
    CSimProcess slave(QUORVEL_SOURCE_DIR "/bench/fc3slave.py", strSlaveLink, {});
    if (!sim.IsReady() || !slave.IsReady()) {
        std::fprintf(stderr, "cannot start quorvel-sim or bench/fc3slave.py\n");
        return 1;
    }
    std::vector<double> cli, mbpoll, ratios;
    for (int i = 0; i < kPairs; ++i) {
        const double dCli =
            RunMs({QUORVEL_BIN_DIR "/quorvel-cli", "--port", strSimLink, "--station", "1", "read", "84"});
        const double dMbpoll = RunMs({"mbpoll", "-m", "rtu", "-a", "1", "-b", "19200", "-P", "even", "-t", "4", "-r",
                                      "85", "-c", "1", "-1", "-q", strSlaveLink});
        if (dCli < 0 || dMbpoll < 0) {
            std::fprintf(stderr, "run %d failed (quorvel-cli %.1f ms, mbpoll %.1f ms; is mbpoll installed?)\n", i, dCli,
                         dMbpoll);
            return 1;
        }
        cli.push_back(dCli);
        mbpoll.push_back(dMbpoll);
        ratios.push_back(dCli / dMbpoll);
    }
    std::printf("oneshot: pairs=%d quorvel_cli_ms_median=%.1f mbpoll_ms_median=%.1f ratio_median=%.2f\n", kPairs,
                Median(cli), Median(mbpoll), Median(ratios));
    return 0;
}
