// The bus monitor on a generated bus: 10,000 exchanges of our command set and the standard codes at
// 19200 and 115200 baud, as a listen-only adapter hands them over (timed as they passed, or in a USB
// latency timer's 16 ms chunks), clean and with garbled replies: frames split and paired right,
// garbled frames flagged, none read as valid. Then the CPU the monitor program takes on a fully
// loaded 19200 line (a pseudo-terminal written at the line's pace).
//
// usage: bench_busmonitor [--exchanges N] [--seconds S]

#include "comm/busframer.h"
#include "comm/newcrc.h"
#include "ops/busdecoder.h"
#include "ops/busstats.h"
#include "processusage.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using TimePoint = CClock::TimePoint;

Bytes WithCrc(Bytes frame) {
    const uint16_t uCrc = CNewCrc().CalcCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(uCrc >> 8));
    frame.push_back(static_cast<uint8_t>(uCrc & 0xFF));
    return frame;
}

Bytes Random(std::mt19937& rng, Bytes head, size_t nLen) {
    std::uniform_int_distribution<int> byte(0, 255);
    while (head.size() < nLen)
        head.push_back(static_cast<uint8_t>(byte(rng)));
    return head;
}

// One exchange of a random command to a random station (1..32).
std::pair<Bytes, Bytes> RandomExchange(std::mt19937& rng) {
    const uint8_t st = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 32)(rng));
    const uint8_t id = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 120)(rng));
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
        return {WithCrc({st, 0x41, 0x10}), WithCrc(Random(rng, {st, 0x41, 0x10}, 19))};
    case 1:
        return {WithCrc({st, 0x43, 0x08}), WithCrc(Random(rng, {st, 0x43, 0x08}, 11))};
    case 2:
        return {WithCrc({st, 0x47, 1, 0x20}), WithCrc(Random(rng, {st, 0x47, 1, 0x20}, 36))};
    case 3:
        return {WithCrc(Random(rng, {st, 0x6E, id, 4}, 8)), WithCrc({st, 0x6E, id, 0})};
    case 4:
        return {WithCrc({st, 0x48, id, 4}), WithCrc({st, 0xC8, 2})};
    case 5:
        return {WithCrc({st, 3, 0, id, 0, 4}), WithCrc(Random(rng, {st, 3, 8}, 11))};
    case 6:
        return {WithCrc(Random(rng, {st, 16, 0, id, 0, 2, 4}, 11)), WithCrc({st, 16, 0, id, 0, 2})};
    default:
        return {WithCrc({st, 0x48, id, 4}), WithCrc(Random(rng, {st, 0x48, id, 4}, 8))};
    }
}

enum class EGarble { None, WrongCrc, Cut, Stray };

// What the monitor should put out, in order: each frame or piece with whether its CRC holds.
struct CExpected {
    Bytes bytes;
    bool bCrcOk;
    Bytes request; // a paired reply: its request
};

struct CBus {
    Bytes bytes;
    std::vector<TimePoint> times; // when each byte's last bit passed
    std::vector<CExpected> expected;
    int nGarbled = 0;
    double dLineSeconds = 0;
};

// nExchanges back to back, as a fully loaded line carries them: a reply 2..20 ms after its request,
// the next request 3.5 characters to 10 ms after the reply; with dGarble a share of the replies is
// damaged (a wrong CRC, cut short, or a stray byte before it).
CBus Generate(int nExchanges, int nBaud, double dGarble, uint32_t uSeed) {
    std::mt19937 rng(uSeed);
    CBus bus;
    const auto charTime = std::chrono::nanoseconds(1'000'000'000LL * 11 / nBaud);
    TimePoint t{};
    auto put = [&](const Bytes& frame) {
        for (uint8_t by : frame) {
            t += charTime;
            bus.bytes.push_back(by);
            bus.times.push_back(t);
        }
    };
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < nExchanges; ++i) {
        auto [request, reply] = RandomExchange(rng);
        put(request);
        bus.expected.push_back({request, true, {}});
        t += std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 20000)(rng));
        EGarble eGarble = EGarble::None;
        if (unit(rng) < dGarble)
            eGarble = static_cast<EGarble>(std::uniform_int_distribution<int>(1, 3)(rng));
        switch (eGarble) {
        case EGarble::None:
            bus.expected.push_back({reply, true, request});
            break;
        case EGarble::WrongCrc:
            reply.back() ^= 0x5A;
            bus.expected.push_back({reply, false, {}});
            break;
        case EGarble::Cut:
            reply.resize(reply.size() - 3);
            bus.expected.push_back({reply, false, {}});
            break;
        case EGarble::Stray:
            bus.expected.push_back({{0x00}, false, {}});
            bus.expected.push_back({reply, true, request});
            reply.insert(reply.begin(), 0x00);
            break;
        }
        bus.nGarbled += eGarble != EGarble::None ? 1 : 0;
        put(reply);
        t += charTime * 4 + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(rng));
    }
    bus.dLineSeconds = std::chrono::duration<double>(t.time_since_epoch()).count();
    return bus;
}

struct CScore {
    long long nExpectedFrames = 0, nRight = 0, nPairedRight = 0, nReplies = 0;
    long long nGarbled = 0, nFlagged = 0, nReadValid = 0;
    double dCpuMsPerExchange = 0;
};

// Feeds the bus to a framer as the adapter hands it over and compares what comes out.
CScore Run(const CBus& bus, int nBaud, bool bChunks, int nExchanges) {
    CBusFramer framer(CBusLine{nBaud, 2, 0, 0});
    CBusDecoder decoder;
    CBusStats stats;
    std::vector<CBusEvent> events, all;
    const double dCpu0 = ThreadCpuMs();
    for (size_t i = 0; i < bus.bytes.size();) {
        size_t nEnd = i + 1;
        TimePoint t = bus.times[i];
        if (bChunks) {
            while (nEnd < bus.bytes.size() && bus.times[nEnd] < bus.times[i] + 16ms)
                ++nEnd;
            t = bus.times[i] + 16ms;
        } else {
            // A reader wakes for what is in: bytes less than a character apart come together.
            while (nEnd < bus.bytes.size() && bus.times[nEnd] - bus.times[nEnd - 1] < 600us && nEnd - i < 32)
                ++nEnd;
            t = bus.times[nEnd - 1];
        }
        framer.Tick(t, events);
        framer.Feed(bus.bytes.data() + i, nEnd - i, t, events);
        for (CBusEvent& event : events) {
            stats.Add(event);
            decoder.Decode(event.frame);
            all.push_back(std::move(event));
        }
        events.clear();
        i = nEnd;
    }
    framer.Finish(events);
    all.insert(all.end(), events.begin(), events.end());
    CScore score;
    score.dCpuMsPerExchange = (ThreadCpuMs() - dCpu0) / nExchanges;
    std::vector<const CBusFrame*> frames;
    for (const CBusEvent& event : all)
        if (event.eKind == CBusEvent::EKind::Frame)
            frames.push_back(&event.frame);
    score.nExpectedFrames = static_cast<long long>(bus.expected.size());
    for (size_t i = 0; i < bus.expected.size(); ++i) {
        const CExpected& want = bus.expected[i];
        const CBusFrame* pGot = i < frames.size() ? frames[i] : nullptr;
        const bool bRight = pGot && pGot->bytes == want.bytes && pGot->bCrcOk == want.bCrcOk;
        score.nRight += bRight ? 1 : 0;
        if (!want.request.empty()) {
            ++score.nReplies;
            score.nPairedRight += bRight && pGot->request == want.request && pGot->replyMs ? 1 : 0;
        }
        if (!want.bCrcOk) {
            ++score.nGarbled;
            score.nFlagged += bRight ? 1 : 0;
        }
    }
    // A frame read as valid that was never sent whole.
    for (const CBusFrame* pFrame : frames)
        if (pFrame->bCrcOk && std::none_of(bus.expected.begin(), bus.expected.end(), [&](const CExpected& want) {
                return want.bCrcOk && want.bytes == pFrame->bytes;
            }))
            ++score.nReadValid;
    return score;
}

// The monitor program on a pseudo-terminal written at the line's pace for dSeconds: its CPU share.
double MonitorCpuShare(const CBus& bus, double dSeconds, bool bChunks) {
    int nMaster = -1, nSlave = -1;
    char szSlave[64] = {};
    if (openpty(&nMaster, &nSlave, szSlave, nullptr, nullptr) != 0)
        return -1;
    termios tio{};
    tcgetattr(nMaster, &tio);
    cfmakeraw(&tio);
    tcsetattr(nMaster, TCSANOW, &tio);
    std::vector<std::string> args{QUORVEL_BIN_DIR "/quorvel-cli", "--port", szSlave, "--format", "json", "monitor"};
    std::vector<char*> argv;
    for (auto& strArg : args)
        argv.push_back(strArg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(500ms); // it opens the line
    const auto tStart = std::chrono::steady_clock::now();
    for (size_t i = 0; i < bus.bytes.size();) {
        const auto tOffset = bus.times[i].time_since_epoch();
        if (std::chrono::duration<double>(tOffset).count() > dSeconds)
            break;
        size_t nEnd = i + 1;
        if (bChunks)
            while (nEnd < bus.bytes.size() && bus.times[nEnd] < bus.times[i] + 16ms)
                ++nEnd;
        else // a frame at a time, when its last byte is in
            while (nEnd < bus.bytes.size() && bus.times[nEnd] - bus.times[nEnd - 1] < 600us)
                ++nEnd;
        const auto tDue = tStart + (bChunks ? tOffset + 16ms : bus.times[nEnd - 1].time_since_epoch());
        std::this_thread::sleep_until(tDue);
        if (write(nMaster, bus.bytes.data() + i, nEnd - i) < 0)
            break;
        i = nEnd;
    }
    const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count() + 0.5;
    kill(pid, SIGINT);
    int nStatus = 0;
    rusage usage{};
    wait4(pid, &nStatus, 0, &usage);
    close(nMaster);
    close(nSlave);
    const double dCpu =
        usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return 100.0 * dCpu / dWall;
}

} // namespace

int main(int argc, char** argv) {
    int nExchanges = 10000;
    double dSeconds = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--exchanges") == 0)
            nExchanges = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seconds") == 0)
            dSeconds = std::atof(argv[i + 1]);
    }
    std::printf("exchanges %d per run; garbled runs damage 5%% of the replies (wrong CRC, cut short, stray byte)\n",
                nExchanges);
    std::printf("%-7s %-10s %-8s %12s %12s %10s %10s %10s %14s\n", "baud", "delivery", "bus", "split_right",
                "paired_right", "garbled", "flagged", "read_valid", "cpu_us_per_ex");
    for (int nBaud : {19200, 115200})
        for (bool bChunks : {false, true})
            for (double dGarble : {0.0, 0.05}) {
                const CBus bus = Generate(nExchanges, nBaud, dGarble, static_cast<uint32_t>(nBaud + bChunks));
                const CScore s = Run(bus, nBaud, bChunks, nExchanges);
                std::printf("%-7d %-10s %-8s %11.3f%% %11.3f%% %10lld %10lld %10lld %14.2f\n", nBaud,
                            bChunks ? "16ms" : "as-passed", dGarble > 0 ? "garbled" : "clean",
                            100.0 * s.nRight / s.nExpectedFrames, 100.0 * s.nPairedRight / std::max(1LL, s.nReplies),
                            s.nGarbled, s.nFlagged, s.nReadValid, 1000.0 * s.dCpuMsPerExchange);
            }
    // A fully loaded 19200 line: exchanges back to back for dSeconds.
    const CBus loaded = Generate(nExchanges, 19200, 0, 7);
    for (bool bChunks : {false, true}) {
        const double dShare = MonitorCpuShare(loaded, dSeconds, bChunks);
        std::printf("monitor_cpu_percent_19200_full_line (%s, %.0f s) %.2f\n",
                    bChunks ? "16ms chunks" : "frame by frame", dSeconds, dShare);
    }
    return 0;
}
