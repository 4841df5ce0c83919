#pragma once
// Output debugging at the instrument: the analog output held at a fixed value (or released), and the
// transistor/relay outputs forced valid or reset.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <vector>

// The values a fixed output may take: a current for 4~20mA instruments, a voltage for 0~5V ones.
// 0 is no fixed value: it ends the fixed output.
struct CFixedOutputRange {
    float fMin;
    float fMax;
    bool Holds(float fValue) const { return fValue >= fMin && fValue <= fMax; }
};
inline constexpr CFixedOutputRange kFixedCurrentRange{3.5f, 23.0f}; // mA
inline constexpr CFixedOutputRange kFixedVoltageRange{0.0f, 5.0f};  // V

// Holds the analog output at fValue; 0 or less releases it. A failure says "固定电流输出异常！".
COpOutcome SetFixedOutput(const COpContext& ctx, float fValue);

struct CSwitchCommand {
    int nChannel; // 1..5 (0 resets every channel)
    bool bValid;  // force active, else reset
};

// The commands in order; each that fails says "写入参数异常！" and the series goes on, a stop ends
// it. The result is that of the last step that failed.
COpOutcome SwitchOutputs(const COpContext& ctx, const std::vector<CSwitchCommand>& commands);
