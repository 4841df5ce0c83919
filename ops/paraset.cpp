/*
 * Walks a parameter list with one Modbus exchange per item, collecting values or sending them.
 * CWalk is shared by both directions and owns the progress bar, the stop test and the reset at the
 * end. Every way out of a walk passes through its End: a failure by Fail, a stop by Advance,
 * completion by Finish. The outcome keeps what was done before a failure or stop.
 */
#include "ops/paraset.h"

#include "ops/stepresult.h"

#include <string>

namespace {
constexpr int kReadSteps = 31;
constexpr int kWriteSteps = 6; // the bar is simply full after six parameters

// Read-all shows the answering station after each of its first six parameters.
bool ShowsStation(std::uint8_t byId) {
    switch (byId) {
    case READ_SLL:
    case READ_SLH:
    case READ_UNI:
    case READ_AMOD:
    case READ_ATUR:
    case READ_DISI:
        return true;
    default:
        return false;
    }
}

std::string Names(const std::vector<const CParaSetItem*>& items) {
    std::string strNames;
    for (const CParaSetItem* pItem : items)
        strNames += (strNames.empty() ? "" : "、") + std::string(pItem->pszName);
    return strNames;
}

// Progress, stop test and end of a walk over the parameter list.
class CWalk {
public:
    // Keeps a reference to ctx, so the context must outlive the walk.
    CWalk(const COpContext& ctx, int nSteps) : m_ctx(ctx) { m_ctx.progress.SetRange(0, nSteps); }

    // After a parameter done: one step on, then the stop test (none right after the upper alarm
    // value). false: a stop ended the walk.
    bool Advance(const CParaSetItem& item) {
        m_ctx.progress.SetPos(++m_nStep);
        // For READ_AOHC the left side is already true, so Stopped() is not even asked; a stop
        // raised there is noticed after the next parameter.
        if (item.byId == READ_AOHC || !m_ctx.Stopped())
            return true;
        End();
        return false;
    }
    // A failed exchange ends the walk with strMessage, or quietly when a stop cut it short.
    void Fail(COpOutcome& outcome, CCommResult result, std::string strMessage) {
        FailWithText(outcome, StepResult(m_ctx, result), std::move(strMessage));
        End();
    }
    void ShowStation() { m_ctx.progress.ShowStation(m_ctx.com.GetReplyAddress()); }
    void Finish() {
        ShowStation();
        End();
    }

private:
    void End() { m_ctx.progress.SetPos(0); }

    const COpContext& m_ctx;
    int m_nStep = 0;
};
} // namespace

CParaReadOutcome ReadAllParameters(const COpContext& ctx, const CParaReadRequest& request, CParaReadSink& sink) {
    CParaReadOutcome outcome;
    CWalk walk(ctx, kReadSteps);
    int nOutputType = request.nOutputType;
    for (const CParaSetItem* pItem : ParaSetReadItems(request.nSwitchType)) {
        // Skipped items make no exchange and do not move the bar. The output type is tested afresh
        // for each item because the walk itself may change it.
        if ((request.fnOnly && !request.fnOnly(*pItem)) ||
            (pItem->bAnalogOutputOnly && nOutputType == kDigitalOutputType))
            continue;
        sink.Reading(*pItem);
        float fValue = 0;
        if (const CCommResult result = ctx.com.Modbus_Read_Para_CS(pItem->byId, &fValue, ctx.station);
            result != COMM_OK) {
            outcome.pFailed = pItem;
            walk.Fail(outcome, result, WithReason(pItem->pszReadFailure, result));
            return outcome;
        }
        outcome.values.push_back({pItem, fValue});
        sink.Read(*pItem, fValue);
        // This affects only items later in the list. If the request said digital but the
        // instrument reports another type, the analog-only items after this one are read after
        // all.
        if (pItem->byId == READ_AMOD) // decides whether the alarm values are read
            nOutputType = ParaCode(fValue);
        if (ShowsStation(pItem->byId))
            walk.ShowStation();
        // The value is already stored, so a stop loses nothing that was read. A stop noticed after
        // the last parameter still gives COMM_STOPPED.
        if (!walk.Advance(*pItem)) {
            outcome.result = COMM_STOPPED;
            return outcome;
        }
    }
    walk.Finish();
    return outcome;
}

CParaReadOutcome ReadAllParameters(const COpContext& ctx, const CParaReadRequest& request) {
    CParaReadSink none;
    return ReadAllParameters(ctx, request, none);
}

CParaWriteOutcome WriteAllParameters(const COpContext& ctx, const std::vector<CParaWriteStep>& steps) {
    CParaWriteOutcome outcome;
    CWalk walk(ctx, kWriteSteps);
    // Takes the iterator by value, so the caller's position does not move.
    auto notWrittenFrom = [&](auto step) {
        for (; step != steps.end(); ++step)
            outcome.notWritten.push_back(step->pItem);
    };
    for (auto step = steps.begin(); step != steps.end(); ++step) {
        // A step without a value makes no exchange, so it neither moves the bar nor tests for a
        // stop.
        if (!step->value) {
            outcome.notWritten.push_back(step->pItem);
            continue;
        }
        if (const CCommResult result = ctx.com.Modbus_Write_Para_CS(step->pItem->byId, *step->value, ctx.station);
            result != COMM_OK) {
            outcome.pFailed = step->pItem;
            // Must run before the message is built, which names the list. With steps A, B without
            // a value, C failing and D, the list becomes B, C, D.
            notWrittenFrom(step);
            walk.Fail(outcome, result,
                      WithReason(step->pItem->pszWriteFailure, result) +
                          "\n以下参数未写入: " + Names(outcome.notWritten));
            return outcome;
        }
        outcome.written.push_back({step->pItem, *step->value});
        if (!walk.Advance(*step->pItem)) {
            // This step was sent, so the list starts at the next one; after the last step that is
            // end() and nothing is added.
            notWrittenFrom(step + 1);
            outcome.result = COMM_STOPPED;
            return outcome;
        }
    }
    walk.Finish();
    outcome.Say(outcome.notWritten.empty() ? "参数成功写入!"
                                           : "参数写入完成，以下参数保持仪表原值未写入: " + Names(outcome.notWritten));
    return outcome;
}
