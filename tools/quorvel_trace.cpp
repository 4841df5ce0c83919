// quorvel-trace: the debug viewer for terminals and scripts. Listens on the trace channel and prints
// every line it receives as "sender<TAB>kind<TAB>text" in UTF-8, the sender being "program[pid]" (the
// window and the command line trace to the same channel), until SIGINT or SIGTERM; where the sender
// had to drop lines because the viewer fell behind, a line "sender<TAB>dropped<TAB>N" comes first.

#include "platform/gbk.h"
#include "platform/programversion.h"
#include "platform/tracechannel.h"
#include "platform/tracelistener.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_bQuit = 0;

const char* const kUsage =
    "usage: quorvel-trace\n"
    "Prints every line the Quorvel window and command line on this machine trace, one line each:\n"
    "sender, kind and text separated by tabs, until Ctrl+C (SIGINT) or SIGTERM.\n"
    "  -h, --help     this help\n"
    "      --version  the version\n";

void OnQuitSignal(int) {
    g_bQuit = 1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "quorvel-trace"))
        return 0;
    if (argc > 1) {
        const bool bHelp = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(kUsage, bHelp ? stdout : stderr);
        return bHelp ? 0 : 2;
    }
    std::string strPath = TraceChannelPath(true);
    if (strPath.empty()) {
        std::fprintf(stderr, "quorvel-trace: the private trace folder is not safe to use\n");
        return 1;
    }
    CTraceListener listener;
    if (!listener.Open(strPath)) {
        std::fprintf(stderr, "quorvel-trace: cannot listen on %s (another viewer running?)\n", strPath.c_str());
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::fprintf(stderr, "quorvel-trace: listening on %s\n", strPath.c_str());

    CTraceLine line;
    while (!g_bQuit) {
        // The short wait bounds how long a signal that lands between checks goes unnoticed.
        if (listener.Receive(line, 200) > 0) {
            const std::string strSender = line.SenderLabel();
            if (line.nDroppedBefore > 0)
                std::printf("%s\tdropped\t%u\n", strSender.c_str(), line.nDroppedBefore);
            std::printf("%s\t%d\t%s\n", strSender.c_str(), line.nKind, GbkToUtf8(line.strGbk).c_str());
            std::fflush(stdout);
        }
    }
    listener.Close();
    return 0;
}
