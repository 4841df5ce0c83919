// One exchange over a serial device server against the same exchange over the pseudo-terminal behind
// it: quorvel-sim on a pty, a local ser2net exposing that pty over raw TCP and RFC 2217. Blocks of reads over each
// path in turn (the pty is held exclusively, so the paths cannot be interleaved exchange by exchange).
// Prints the medians and their difference, with ser2net's character delay on (its default) and off.
// Goal: tcp:// <= 2 ms more than the pty.

#include "bench/benchline.h"
#include "platform/lineurl.h"
#include "platform/portopener.h"
#include "tests/core/ser2netprocess.h"

namespace {

constexpr int kBlocks = 4;
constexpr int kReadsPerBlock = 100;

// The wall time of each read in a block; false when one failed.
bool ReadBlock(CmySerialCommunication& com, std::vector<double>& times) {
    if (com.OpenSerialPort() != 1) {
        std::fprintf(stderr, "cannot open: %s\n", com.GetOpenFailureText().c_str());
        return false;
    }
    for (int i = 0; i < kReadsPerBlock; ++i) {
        const double dStart = NowMs();
        if (com.Modbus_Read_Para_CS(READ_SLH, nullptr) != COMM_OK) {
            std::fprintf(stderr, "read %d failed\n", i);
            return false;
        }
        times.push_back(NowMs() - dStart);
    }
    com.CloseSerialPort();
    return true;
}

} // namespace

int main() {
    if (CSer2NetProcess::Program().empty()) {
        std::fprintf(stderr, "ser2net is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    CBenchFolder folder;
    CSimBench pty(folder, "COM1", {"--stations", "1"});
    if (!pty.IsReady())
        return 1;
    pty.Com().SetStationAddress(1);
    pty.Com().CloseSerialPort();
    std::vector<double> ptyMs;
    std::printf("netline: reads per path=%d\n", kBlocks * kReadsPerBlock);
    for (const bool bCharDelay : {true, false}) {
        CSer2NetProcess server(pty.Link(), folder.File(""), bCharDelay);
        for (const std::string& strUrl : {server.RawUrl(), server.Rfc2217Url()}) {
            CmySerialCommunication net;
            const CLineUrl url = *ParseLineUrl(strUrl);
            net.SetPortOpener([url](int, const CSerialLineSettings* pSettings) { return OpenNetLine(url, pSettings); });
            net.SetStationAddress(1);
            std::vector<double> netMs;
            for (int nBlock = 0; nBlock < kBlocks; ++nBlock)
                if (!ReadBlock(pty.Com(), ptyMs) || !ReadBlock(net, netMs))
                    return 1;
            std::printf("netline: %s ser2net chardelay=%s pty_ms_median=%.2f net_ms_median=%.2f difference_ms=%.2f "
                        "(goal <= 2)\n",
                        url.eScheme == ELineScheme::kTcp ? "tcp://" : "rfc2217://", bCharDelay ? "on (default)" : "off",
                        Median(ptyMs), Median(netMs), Median(netMs) - Median(ptyMs));
        }
    }
    return 0;
}
