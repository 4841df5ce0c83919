// Exchanges against quorvel-sim on a pseudo-terminal paced like a real line (--line-time, 8E1,
// reaction time 2 ms), host wait 0. Prints, each against the line time of its bytes:
//   - one parameter read at 19200 and at 4800 baud (median of 50, the gap before each left out),
//     and the CPU time per exchange;
//   - one acquisition cycle over 32 instruments (live values and loop current of each), 19200 baud;
//   - a read-all of the parameter page's readable parameters (transmitter), 19200 baud;
//   - the search over 32 stations with instruments at 1 and 3: the normal search (two tries per
//     station, each with the full silence window) and the quick search with a 100 ms time-out.
// Goals: exchange and cycle <= 1.3 x the line time, read-all <= 1 s, quick search < 4 s, CPU per
// exchange < 1 ms.

#include "model/myproductorpara.h"
#include "bench/benchline.h"

#include <thread>

namespace {

constexpr int kExchanges = 50;
constexpr int kCharBits = 11; // 8E1
constexpr int kStations = 32;
const uint8_t kParaIds[] = {READ_DISI,       READ_UNI,      READ_SPUNI, READ_KK,   READ_SM1,  READ_RM1,     READ_DTS1,
                            READ_DTC1,       READ_MOD1,     READ_SM2,   READ_RM2,  READ_DTS2, READ_DTC2,    READ_MOD2,
                            READ_FLT_FORMAT, READ_DOUT_KPA, READ_DE,    READ_BT,   READ_ODDP, READ_STOPBIT, READ_CDLY,
                            READ_SLL,        READ_SLH,      READ_AMOD,  READ_ATUR, READ_AOLC, READ_AOHC,    READ_SENL,
                            READ_SENH,       READ_SPL,      READ_SPH};

double LineMs(int nBytes, int nBaud) {
    return 1000.0 * nBytes * kCharBits / nBaud;
}

std::vector<std::string> LineArgs(int nBaud, const std::string& strStations) {
    return {"--line-time", "--baud", std::to_string(nBaud), "--stations", strStations};
}

bool BenchExchange(const CBenchFolder& folder, int nBaud) {
    CSimBench bench(folder, "X" + std::to_string(nBaud), LineArgs(nBaud, "1"), nBaud);
    if (!bench.IsReady())
        return false;
    CmySerialCommunication& com = bench.Com();
    com.SetStationAddress(1);
    std::vector<double> times;
    double dCpuMs = 0;
    for (int i = 0; i < kExchanges; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the gap between frames lies outside
        const double dCpuStart = CpuMs();
        const double dStart = NowMs();
        if (com.Modbus_Read_Para_CS(READ_SLL, nullptr) != COMM_OK) {
            std::fprintf(stderr, "exchange %d at %d baud failed\n", i, nBaud);
            return false;
        }
        times.push_back(NowMs() - dStart);
        dCpuMs += CpuMs() - dCpuStart;
    }
    const double dLine = LineMs(6 + 10, nBaud);
    const double dMedian = Median(times);
    std::printf("exchange_%d: line_ms=%.2f exchange_ms_median=%.2f ratio=%.2f cpu_ms_per_exchange=%.3f\n", nBaud, dLine,
                dMedian, dMedian / dLine, dCpuMs / kExchanges);
    return true;
}

bool BenchCycle(const CBenchFolder& folder) {
    CSimBench bench(folder, "C", LineArgs(19200, [] {
                        std::string strList = "1";
                        for (int n = 2; n <= kStations; ++n)
                            strList += "," + std::to_string(n);
                        return strList;
                    }()));
    if (!bench.IsReady())
        return false;
    CmySerialCommunication& com = bench.Com();
    std::vector<double> cycles;
    for (int nCycle = 0; nCycle < 3; ++nCycle) {
        const double dStart = NowMs();
        for (int nStation = 1; nStation <= kStations; ++nStation) {
            com.SetStationAddress(static_cast<uint8_t>(nStation));
            float f[4];
            if (com.Modbus_ReadNow_PressureAndTemprature_CS(f, f + 1, f + 2, f + 3) != COMM_OK ||
                com.Modbus_ReadNow_CurrentAndPercent_CS(f, f + 1) != COMM_OK) {
                std::fprintf(stderr, "cycle: station %d failed\n", nStation);
                return false;
            }
        }
        cycles.push_back(NowMs() - dStart);
    }
    const double dLine = kStations * LineMs(5 + 21 + 5 + 13, 19200);
    const double dMedian = Median(cycles);
    std::printf("cycle_32: line_ms=%.1f cycle_ms_median=%.1f ratio=%.2f\n", dLine, dMedian, dMedian / dLine);
    return true;
}

bool BenchReadAll(const CBenchFolder& folder) {
    CSimBench bench(folder, "R", LineArgs(19200, "1"));
    if (!bench.IsReady())
        return false;
    theAppData.SetChanPinName("温度/液位/压力变送器");
    theAppData.ParaEnable_ByChanPin();
    CmySerialCommunication& com = bench.Com();
    com.SetStationAddress(1);
    int nReads = 0;
    const double dStart = NowMs();
    for (uint8_t byId : kParaIds) {
        if (!CmyProductorPara::IsParaReadable(byId))
            continue;
        ++nReads;
        com.Modbus_Read_Para_CS(byId, nullptr); // an ID the instrument refuses still costs its exchange
    }
    std::printf("read_all: parameters=%d ms=%.1f\n", nReads, NowMs() - dStart);
    return true;
}

bool BenchSearch(const CBenchFolder& folder, bool bNormal) {
    CSimBench bench(folder, "S", LineArgs(19200, "1,3"));
    if (!bench.IsReady())
        return false;
    CmySerialCommunication& com = bench.Com();
    std::vector<int> modes{100};
    if (bNormal)
        modes.push_back(0); // the normal search
    for (const int nQuickMs : modes) {
        int nFound = 0;
        const double dStart = NowMs();
        for (int nStation = 1; nStation <= kStations; ++nStation) {
            com.SetStationAddress(static_cast<uint8_t>(nStation));
            for (int nAttempt = 0; nAttempt < (nQuickMs > 0 ? 1 : 2); ++nAttempt)
                if ((nQuickMs > 0 ? com.Modbus_Probe_Station_CS(nQuickMs)
                                  : com.Modbus_Read_Para_CS(READ_DE, nullptr)) == COMM_OK) {
                    ++nFound;
                    break;
                }
        }
        std::printf("search_32_%s: found=%d s=%.2f\n", nQuickMs > 0 ? "quick_100ms" : "normal", nFound,
                    (NowMs() - dStart) / 1000);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // --no-normal-search leaves out the normal search, which takes more than a minute.
    const bool bNormalSearch = !(argc > 1 && std::string(argv[1]) == "--no-normal-search");
    CBenchFolder folder;
    bool bOk = BenchExchange(folder, 19200) && BenchExchange(folder, 4800);
    std::fflush(stdout);
    bOk = bOk && BenchCycle(folder) && BenchReadAll(folder);
    std::fflush(stdout);
    bOk = bOk && BenchSearch(folder, bNormalSearch);
    return bOk ? 0 : 1;
}
