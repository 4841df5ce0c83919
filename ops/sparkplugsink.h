#pragma once
// Passes what an acquisition run tells on to the front end's sink, and its data files' events to
// the Sparkplug B edge node, as one of the node's lines.

#include "ops/acquisition.h"
#include "ops/publishedacquisition.h"
#include "ops/sparkplugnode.h"

#include <string>

class CSparkplugSink : public CAcquireSink {
public:
    // strLine: the line's name (empty for a run without lines); plan: its data files; fnStatus, if
    // given, hears the node's state after each round.
    CSparkplugSink(CAcquireSink& inner, CSparkplugNode& node, std::string strLine, CPublishPlan plan,
                   CPublishStatusSink fnStatus = nullptr);

    void FilesOpened(int nRecordNo) override;
    void RowsSaved(int nRecordNo, const std::tm& tmRow, const CAcquireRound& round,
                   const CAcquireCounts& counts) override;
    void RowsWritten(int nRecordNo) override;
    void HeaderWritten(int nStation) override;
    void RoundDone(const CAcquireRound& round, const CAcquireCounts& counts) override;

private:
    CAcquireSink& m_inner;
    CSparkplugNode& m_node;
    const std::string m_strLine;
    const CPublishPlan m_plan;
    const CPublishStatusSink m_fnStatus;
    int m_nNextRecordNo = 0;
    bool m_bWritten = false; // the round's save event wrote its rows
};
