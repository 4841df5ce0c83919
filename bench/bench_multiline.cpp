// quorvel-cli acquire --config with 4 lines x 8 stations at 1 s: two lines on pseudo-terminals, one
// over tcp:// and one over rfc2217:// through a local ser2net each. First all lines run, then the
// tcp:// line's ser2net is killed (a device server switched off) for the second half. Prints per
// line the rows written against the rows due in each half, the rows the other lines lost while the
// server was off, and the CPU the acquisition process used.
// Goals: every line >= 95 % of its rows; the dead server costs the other lines 0 rows; CPU <= 5 % of
// one core.

#include "bench/benchline.h"
#include "model/acquirefile.h"
#include "tests/core/clirun.h"
#include "tests/core/ser2netprocess.h"

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStations = 8;
constexpr int kLines = 4;
const char* const kNames[kLines] = {"pty1", "pty2", "tcp", "rfc2217"};

// Data rows of a station file so far (every line after the column titles); with bValues only those
// that hold values (a failed reading leaves its fields empty).
int Rows(const std::string& strFolder, int nStation, bool bValues) {
    std::ifstream in(CAcquireFile::DataFileName(strFolder, CAcquireFile::TodayFileName(), nStation), std::ios::binary);
    std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int nRows = 0;
    bool bTitles = false;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) {
        if (bTitles && !(bValues && strLine.find(",,") != std::string::npos))
            ++nRows;
        // The titles end in the GBK bytes of "温度".
        bTitles = bTitles || strLine.find("\xCE\xC2\xB6\xC8") != std::string::npos;
    }
    return nRows;
}

// The fewest rows of any station of a line: a row missing at one station is a lost row.
int LineRows(const CBenchFolder& folder, const char* pszLine, bool bValues) {
    int nFewest = 1 << 30;
    for (int n = 1; n <= kStations; ++n)
        nFewest = std::min(nFewest, Rows(folder.File(std::string("data/") + pszLine), n, bValues));
    return nFewest;
}

// User plus system CPU seconds of a process so far.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string strStat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(strStat.substr(strStat.rfind(')') + 2));
    std::string strField;
    unsigned long long llUser = 0, llSystem = 0;
    for (int i = 3; i <= 15 && fields >> strField; ++i) {
        if (i == 14)
            llUser = std::stoull(strField);
        if (i == 15)
            llSystem = std::stoull(strField);
    }
    return static_cast<double>(llUser + llSystem) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv) {
    int nSeconds = 40;
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0)
        nSeconds = std::max(4, std::atoi(argv[2]));
    if (CSer2NetProcess::Program().empty()) {
        std::fprintf(stderr, "ser2net is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    CBenchFolder folder;
    const std::vector<std::string> simArgs{"--stations", "1,2,3,4,5,6,7,8"};
    std::array<std::unique_ptr<CSimProcess>, kLines> sims;
    for (int i = 0; i < kLines; ++i) {
        sims[i] = std::make_unique<CSimProcess>(QUORVEL_BIN_DIR "/quorvel-sim", folder.File(kNames[i]), simArgs);
        if (!sims[i]->IsReady())
            return 1;
    }
    std::filesystem::create_directory(folder.File("rfc")); // each server its own configuration
    CSer2NetProcess tcpServer(folder.File("tcp"), folder.File(""), false);
    CSer2NetProcess rfcServer(folder.File("rfc2217"), folder.File("rfc"), false);
    const std::string strPorts[kLines] = {folder.File("pty1"), folder.File("pty2"), tcpServer.RawUrl(),
                                          rfcServer.Rfc2217Url()};
    std::string strConfig = "folder = \"data\"\ninterval = 1000\nmodel = \"transmitter\"\n";
    for (int i = 0; i < kLines; ++i)
        strConfig +=
            std::string("[[line]]\nname = \"") + kNames[i] + "\"\nport = \"" + strPorts[i] + "\"\nstations = \"1-8\"\n";
    std::ofstream(folder.File("acquire.toml")) << strConfig;

    CCliProcess cli(folder.File(""), {"acquire", "--config", folder.File("acquire.toml")});
    const double dStart = NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(nSeconds * 500));
    std::array<int, kLines> rowsAtKill{};
    std::array<int, kLines> valuesAtKill{};
    for (int i = 0; i < kLines; ++i) {
        rowsAtKill[i] = LineRows(folder, kNames[i], false);
        valuesAtKill[i] = LineRows(folder, kNames[i], true);
    }
    const double dKill = NowMs();
    tcpServer.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(nSeconds * 500));
    const double dEnd = NowMs();
    const double dCpu = ProcessCpuSeconds(cli.Pid());
    std::array<int, kLines> rowsAtEnd{};
    std::array<int, kLines> valuesAtEnd{};
    for (int i = 0; i < kLines; ++i) {
        rowsAtEnd[i] = LineRows(folder, kNames[i], false);
        valuesAtEnd[i] = LineRows(folder, kNames[i], true);
    }
    cli.Signal(SIGTERM);
    cli.Wait();

    const int nDueFirst = static_cast<int>((dKill - dStart) / 1000.0);
    const int nDueSecond = static_cast<int>((dEnd - dKill) / 1000.0);
    std::printf("multiline: %d lines x %d stations at 1000 ms, %d s with all servers, %d s with the tcp:// server "
                "killed\n",
                kLines, kStations, nDueFirst, nDueSecond);
    // A row with values is a row read; a dead line keeps its schedule with rows of empty values.
    int nLost = 0;
    for (int i = 0; i < kLines; ++i) {
        const int nSecond = rowsAtEnd[i] - rowsAtKill[i];
        const int nSecondValues = valuesAtEnd[i] - valuesAtKill[i];
        std::printf("multiline: line %-8s rows_first=%d/%d (%.0f %%) with_values=%d  rows_second=%d/%d (%.0f %%) "
                    "with_values=%d\n",
                    kNames[i], rowsAtKill[i], nDueFirst, 100.0 * rowsAtKill[i] / std::max(1, nDueFirst),
                    valuesAtKill[i], nSecond, nDueSecond, 100.0 * nSecond / std::max(1, nDueSecond), nSecondValues);
        if (i != 2)
            nLost += std::max(0, nDueSecond - 1 - nSecondValues); // one row may be in flight at either edge
    }
    std::printf("multiline: rows_with_values_lost_by_other_lines_while_tcp_server_dead=%d (goal 0)\n", nLost);
    std::printf("multiline: cpu_percent_of_one_core=%.2f (goal <= 5) over %.1f s\n",
                100.0 * dCpu / ((dEnd - dStart) / 1000.0), (dEnd - dStart) / 1000.0);
    return 0;
}
