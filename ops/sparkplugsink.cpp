/*
 * Sits in front of another acquisition sink: events are passed on to it, and the node hears of
 * opened files, written headers and written rows on the way. A row is reported in two steps:
 * RowsWritten notes that one reached a file, and the following RoundDone tells the node, with the
 * failure counts.
 */
#include "ops/sparkplugsink.h"

#include <utility>

CSparkplugSink::CSparkplugSink(CAcquireSink& inner, CSparkplugNode& node, std::string strLine, CPublishPlan plan,
                               CPublishStatusSink fnStatus)
    : m_inner(inner), m_node(node), m_strLine(std::move(strLine)), m_plan(std::move(plan)),
      m_fnStatus(std::move(fnStatus)) {}

void CSparkplugSink::FilesOpened(int nRecordNo) {
    m_nNextRecordNo = nRecordNo;
    m_node.FilesOpened(m_strLine, m_plan, nRecordNo);
    m_inner.FilesOpened(nRecordNo);
}

void CSparkplugSink::RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                               const CAcquireCounts& counts) {
    m_inner.RowsSaved(nRecordNo, tmRow, round, counts);
}

void CSparkplugSink::RowsWritten(int nRecordNo) {
    // The number advances only when a row reached a file.
    m_bWritten = nRecordNo != m_nNextRecordNo;
    // After 7, a call with 8 means a row was written; a second call with 8 means none was.
    m_nNextRecordNo = nRecordNo;
    m_inner.RowsWritten(nRecordNo);
}

void CSparkplugSink::HeaderWritten(int nStation) {
    m_node.HeaderWritten(m_strLine);
    m_inner.HeaderWritten(nStation);
}

// The failure counts of a save event are known once its round is counted.
void CSparkplugSink::RoundDone(const CAcquireRound& round, const CAcquireCounts& counts) {
    // Reading the flag also clears it, so a written row is reported once.
    if (std::exchange(m_bWritten, false))
        m_node.RowsWritten(m_strLine, counts.failed);
    m_inner.RoundDone(round, counts);
    if (m_fnStatus)
        m_fnStatus(m_node.Status());
}
