/*
 * Puts bytes from a live listen-only line or from a capture through the same run object, which
 * frames them, adds each event to the counts and then hands it to the sink. The live loop stamps
 * each read once, for the capture and the framer alike, so that a replay works from the same
 * times. Once started, both ways end by finishing the framer and then reporting the final
 * statistics.
 */
#include "ops/busmonitor.h"

#include "ops/buscapture.h"
#include "platform/listenline.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

constexpr auto kPollWait = 20ms; // how often the silence is looked at while the line is quiet
constexpr int kReadSize = 4096;

// The framer, the counts and the sink, whichever way the bytes come.
class CMonitorRun {
public:
    CMonitorRun(const CBusLine& line, CBusMonitorSink& sink, WallClock::time_point tWallStart, CClock::TimePoint tStart)
        : m_framer(line), m_sink(sink), m_tWallStart(tWallStart), m_tStart(tStart) {}

    void Feed(const uint8_t* pData, size_t nLen, CClock::TimePoint t) {
        // The framer's clock moves to t before the new bytes go in, so that the silence ahead of
        // them is judged first.
        m_framer.Tick(t, m_events);
        m_framer.Feed(pData, nLen, t, m_events);
        Deliver();
    }
    void Tick(CClock::TimePoint t) {
        m_framer.Tick(t, m_events);
        Deliver();
    }
    void Finish(CClock::TimePoint t) {
        m_framer.Tick(t, m_events);
        m_framer.Finish(m_events);
        Deliver();
    }
    // Statistics every statsEvery since the start.
    void MaybeStatistics(CClock::TimePoint t, CClock::Duration statsEvery) {
        if (statsEvery <= CClock::Duration::zero())
            return;
        if (m_tNextStats == CClock::TimePoint{})
            m_tNextStats = m_tStart + statsEvery;
        if (t < m_tNextStats)
            return;
        m_sink.Statistics(m_stats, false);
        // Intervals that passed without a call are skipped, not made up: with 10 s intervals and a
        // first call at 35 s, one report goes out and the next is due at 40 s.
        while (m_tNextStats <= t)
            m_tNextStats += statsEvery;
    }
    const CBusStats& Stats() const { return m_stats; }

private:
    void Deliver() {
        for (const CBusEvent& event : m_events) {
            m_stats.Add(event);
            // The wall time is fixed once per run and the rest is offset: a start at 12:00:00 and
            // a frame 1.5 s in give 12:00:01.5, even if the system clock is set meanwhile.
            m_sink.Event(event,
                         m_tWallStart + std::chrono::duration_cast<WallClock::duration>(event.frame.tStart - m_tStart));
        }
        m_events.clear();
    }

    CBusFramer m_framer;
    CBusMonitorSink& m_sink;
    WallClock::time_point m_tWallStart;
    CClock::TimePoint m_tStart;
    CClock::TimePoint m_tNextStats{};
    CBusStats m_stats;
    std::vector<CBusEvent> m_events;
};

} // namespace

CBusMonitorOutcome ListenBus(CListenLine& line, const CBusMonitorSettings& settings, const CStopToken& stop,
                             CClock& clock, CBusMonitorSink& sink) {
    CBusMonitorOutcome outcome;
    const CClock::TimePoint tStart = clock.Now();
    const WallClock::time_point tWallStart = WallClock::now();
    CBusCaptureFile capture;
    if (!settings.strSavePath.empty() && !capture.Create(settings.strSavePath, settings.line, tWallStart)) {
        outcome.eEnd = EBusMonitorEnd::SaveFailed;
        outcome.strError = "无法创建 " + settings.strSavePath;
        return outcome;
    }
    CMonitorRun run(settings.line, sink, tWallStart, tStart);
    // Times in whole microseconds from the start, as the capture keeps them: a replay says the same.
    auto since = [&] { return std::chrono::duration_cast<std::chrono::microseconds>(clock.Now() - tStart); };
    uint8_t buf[kReadSize];
    // Keeps and frames nRead bytes just read; false when the capture could not be written.
    auto hear = [&](int nRead) {
        const std::chrono::microseconds at = since();
        // Saving comes before framing: when a capture is kept, a chunk that could not be written
        // is not framed either.
        if (!settings.strSavePath.empty() && !capture.Append(at.count(), buf, static_cast<size_t>(nRead))) {
            outcome.eEnd = EBusMonitorEnd::SaveFailed;
            outcome.strError = "写入 " + settings.strSavePath + " 失败";
            return false;
        }
        run.Feed(buf, static_cast<size_t>(nRead), tStart + at);
        return true;
    };
    for (;;) {
        const CClock::TimePoint now = tStart + since();
        if (stop.StopRequested())
            break;
        if (settings.duration > CClock::Duration::zero() && now - tStart >= settings.duration) {
            outcome.eEnd = EBusMonitorEnd::TimeUp;
            break;
        }
        run.MaybeStatistics(now, settings.statsEvery);
        const int nWaiting = line.WaitReadable(kPollWait, stop.Event());
        // A negative wait result passes through as a failed read. The read is capped at the
        // buffer: with 10000 bytes waiting, at most 4096 are taken now and the rest in later
        // rounds.
        const int nRead = nWaiting > 0 ? line.Read(buf, std::min(nWaiting, kReadSize)) : nWaiting;
        if (nRead < 0) {
            outcome.eEnd = EBusMonitorEnd::LineFailed;
            outcome.strError = "监听的线路已断开";
            break;
        }
        // Without this tick the framer would learn of a silence only when the next bytes arrive.
        if (nRead == 0)
            run.Tick(tStart + since());
        else if (!hear(nRead))
            break;
    }
    // What had already arrived when the stop came is heard too.
    bool bDrain = outcome.eEnd == EBusMonitorEnd::Stopped || outcome.eEnd == EBusMonitorEnd::TimeUp;
    while (bDrain) {
        // The first empty or failed read ends the drain, and a failed one leaves the outcome as it
        // was; a failed capture write turns it into SaveFailed.
        const int nRead = line.Read(buf, kReadSize);
        bDrain = nRead > 0 && hear(nRead);
    }
    const std::chrono::microseconds end = since();
    run.Finish(tStart + end);
    // The order of the tests matters: Close runs even after a failed write, and the last test then
    // keeps the first error.
    if (!settings.strSavePath.empty() && !capture.Close(end.count()) && outcome.eEnd != EBusMonitorEnd::SaveFailed) {
        outcome.eEnd = EBusMonitorEnd::SaveFailed;
        outcome.strError = "写入 " + settings.strSavePath + " 失败";
    }
    outcome.stats = run.Stats();
    sink.Statistics(outcome.stats, true);
    return outcome;
}

CBusMonitorOutcome ReplayBus(const CBusCapture& capture, CClock::Duration statsEvery, CBusMonitorSink& sink) {
    const CClock::TimePoint tStart{};
    CMonitorRun run(capture.line, sink, capture.tStart, tStart);
    CClock::TimePoint t = tStart;
    for (const CBusCaptureChunk& chunk : capture.chunks) {
        t = tStart + std::chrono::microseconds(chunk.llOffsetUs);
        run.MaybeStatistics(t, statsEvery);
        run.Feed(chunk.bytes.data(), chunk.bytes.size(), t);
    }
    // With a negative end time the last chunk's time serves instead, or the start if there are no
    // chunks.
    run.Finish(capture.llEndUs >= 0 ? tStart + std::chrono::microseconds(capture.llEndUs) : t);
    CBusMonitorOutcome outcome;
    outcome.eEnd = EBusMonitorEnd::Replayed;
    outcome.stats = run.Stats();
    sink.Statistics(outcome.stats, true);
    return outcome;
}
