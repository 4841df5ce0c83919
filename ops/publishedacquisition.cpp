#include "ops/publishedacquisition.h"

#include <optional>
#include <utility>

namespace {
constexpr double kFlushAtEndMs = 3000;
constexpr double kFlushAfterStopMs = 300;

// Passes everything on to the front end's sink, and the rows written to the publisher.
class CPublishingSink : public CAcquireSink {
public:
    CPublishingSink(CAcquireSink& inner, CMqttPublisher& publisher, const CPublishStatusSink& fnStatus)
        : m_inner(inner), m_publisher(publisher), m_fnStatus(fnStatus) {}

    void FilesOpened(int nRecordNo) override {
        m_nNextRecordNo = nRecordNo;
        m_publisher.FilesOpened(nRecordNo);
        m_inner.FilesOpened(nRecordNo);
    }
    void RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                   const CAcquireCounts& counts) override {
        m_inner.RowsSaved(nRecordNo, tmRow, round, counts);
    }
    void RowsWritten(int nRecordNo) override {
        // The number advances only when a row reached a file.
        m_bWritten = nRecordNo != m_nNextRecordNo;
        m_nNextRecordNo = nRecordNo;
        m_inner.RowsWritten(nRecordNo);
    }
    void HeaderWritten(int nStation) override {
        m_publisher.HeaderWritten();
        m_inner.HeaderWritten(nStation);
    }
    // The failure counts of a save event are known once its round is counted.
    void RoundDone(const CAcquireRound& round, const CAcquireCounts& counts) override {
        if (std::exchange(m_bWritten, false))
            m_publisher.RowsWritten(counts.failed);
        m_inner.RoundDone(round, counts);
        TellStatus();
    }
    void TellStatus() {
        const CPublishStatus status = m_publisher.Status();
        if (m_told && *m_told == status)
            return;
        m_told = status;
        m_fnStatus(status);
    }

private:
    CAcquireSink& m_inner;
    CMqttPublisher& m_publisher;
    const CPublishStatusSink& m_fnStatus;
    int m_nNextRecordNo = 0;
    bool m_bWritten = false; // the round's save event wrote its rows
    std::optional<CPublishStatus> m_told;
};
} // namespace

CAcquireOutcome RunPublishedAcquisition(const COpContext& ctx, const CAcquireSettings& settings,
                                        const CMqttSettings& mqtt, CAcquireSink& sink,
                                        const CPublishStatusSink& fnStatus) {
    CMqttPublisher publisher(mqtt, {settings.strFolder, settings.strFileName, settings.stations});
    CPublishingSink publishing(sink, publisher, fnStatus);
    CAcquireOutcome outcome = RunAcquisition(ctx, settings, publishing);
    // A stop (Ctrl+C, or SIGTERM from the service manager) leaves the broker a short moment: the rows
    // it has not taken wait in the files for the next run.
    publisher.Finish(ctx.Stopped() ? kFlushAfterStopMs : kFlushAtEndMs);
    publishing.TellStatus();
    return outcome;
}
