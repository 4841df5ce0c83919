#pragma once
// Read-all and write-all of the parameter settings page, also the command line's backup and restore:
// the selected product model's parameter list walked in order, one exchange per parameter, ending
// at the first failure or at a stop. The progress bar counts the parameters done (0..31 for read-all,
// 0..6 for write-all) and returns to 0 at the end; the status bar shows the replying station.

#include "model/paraset.h"
#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <functional>
#include <optional>
#include <vector>

struct CParaValue {
    const CParaSetItem* pItem;
    float fValue;
};

// Where read-all hands over what it finds while it runs, on the operation's thread.
class CParaReadSink {
public:
    virtual ~CParaReadSink() = default;
    // The walk is about to read item.
    virtual void Reading(const CParaSetItem& item) {}
    virtual void Read(const CParaSetItem& item, float fValue) {}
};

struct CParaReadRequest {
    int nSwitchType = 0; // channel 2 is read only at 0 (level outputs)
    int nOutputType = 0; // the analog output type known before; the one read replaces it
    // Reads only the parameters of the list it accepts (all without it).
    std::function<bool(const CParaSetItem&)> fnOnly;
};

struct CParaReadOutcome : COpOutcome {
    std::vector<CParaValue> values;        // in the order read
    const CParaSetItem* pFailed = nullptr; // the read that failed or that a stop cut short
};

// Reads the model's readable parameters; the alarm values only while the output type has an analog
// output. A failed read ends the walk with its parameter's message.
CParaReadOutcome ReadAllParameters(const COpContext& ctx, const CParaReadRequest& request, CParaReadSink& sink);
CParaReadOutcome ReadAllParameters(const COpContext& ctx, const CParaReadRequest& request);

// One parameter of write-all and the value to send; none when the front end has no value of its own
// for it: it is not sent, the instrument keeps its value, and the outcome names it.
struct CParaWriteStep {
    const CParaSetItem* pItem;
    std::optional<float> value;
};

struct CParaWriteOutcome : COpOutcome {
    std::vector<CParaValue> written;             // in the order sent
    std::vector<const CParaSetItem*> notWritten; // kept without a value, and everything from a failed write on
    const CParaSetItem* pFailed = nullptr;       // the write that failed or that a stop cut short
};

// Sends the steps in order. Its message: "参数成功写入!" when every step was sent, else the names of
// those not written; a failed write ends the walk with its parameter's message and those names.
CParaWriteOutcome WriteAllParameters(const COpContext& ctx, const std::vector<CParaWriteStep>& steps);
