// One parameter read, 50 times, over a pseudo-terminal against quorvel-sim, host wait 0.
// Prints the median time an exchange takes beyond its computed pause, and the CPU time per exchange.

#include "comm/myserialcommunication.h"
#include "platform/termiosport.h"
#include "tests/core/simprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

constexpr int kExchanges = 50;

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

} // namespace

int main() {
    std::string strFolder = (std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX").string();
    if (!mkdtemp(strFolder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string strLink = strFolder + "/COM1";
    int nExit = 0;
    {
        CSimProcess sim(QUORVEL_BIN_DIR "/quorvel-sim", strLink, {"--stations", "1"});
        CmySerialCommunication com;
        com.SetPortOpener([&strLink](int, const CSerialLineSettings* pSettings) -> std::unique_ptr<CSerialStream> {
            return CTermiosPort::Open(strLink, pSettings);
        });
        com.SetStationAddress(1);
        com.SetHostDelay(0);
        if (!sim.IsReady() || com.OpenSerialPort() != 1) {
            std::fprintf(stderr, "cannot reach quorvel-sim at %s\n", strLink.c_str());
            nExit = 1;
        } else {
            std::vector<double> overheads;
            const double dCpuStart = CpuMs();
            for (int i = 0; i < kExchanges; ++i) {
                float fValue = 0.0f;
                const auto start = std::chrono::steady_clock::now();
                const CCommResult result = com.Modbus_Read_Para_CS(READ_SLL, &fValue);
                const double dMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                if (result != COMM_OK) {
                    std::fprintf(stderr, "exchange %d failed: result %d\n", i, result.Code());
                    nExit = 1;
                    break;
                }
                overheads.push_back(dMs - com.GetReplyWaitMs());
            }
            const double dCpuPerExchange = (CpuMs() - dCpuStart) / kExchanges;
            if (nExit == 0) {
                std::sort(overheads.begin(), overheads.end());
                const double dMedian = (overheads[kExchanges / 2 - 1] + overheads[kExchanges / 2]) / 2;
                std::printf("exchanges=%d pause_ms=%d overhead_ms_min=%.3f overhead_ms_max=%.3f\n", kExchanges,
                            com.GetReplyWaitMs(), overheads.front(), overheads.back());
                std::printf("overhead_ms_median=%.3f cpu_ms_per_exchange=%.3f\n", dMedian, dCpuPerExchange);
            }
        }
    }
    std::filesystem::remove_all(strFolder);
    return nExit;
}
