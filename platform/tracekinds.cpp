/*
 * Serves a name and a colour for each trace kind from one constant table. Lookup goes by value,
 * not by index, because the kinds' numbers have gaps, and the label builds on that lookup.
 */
#include "platform/tracekinds.h"

namespace {

using K = ETraceKind;

const CTraceKind kTraceKinds[] = {
    {K::SentFrame, "发送", 0x0046C8},      {K::ReceivedFrame, "接收", 0x008200},
    {K::LengthSummary, "长度", 0x5A5A5A},  {K::ReceiveSnapshot, "接收快照", 0x785A00},
    {K::Wait, "等待", 0x6E6E6E},           {K::Error, "错误", 0xC80000},
    {K::OutputMask, "输出测试", 0x7800A0}, {K::OddValue, "异常数值", 0xC80000},
    {K::Listened, "监听", 0x00787D},
};

} // namespace

std::span<const CTraceKind> TraceKinds() {
    return kTraceKinds;
}

// The pointer leads into the constant table, so it stays valid for the whole run and nobody frees
// it.
const CTraceKind* FindTraceKind(int nKind) {
    for (const CTraceKind& kind : kTraceKinds)
        if (TraceKindNumber(kind.eKind) == nKind)
            return &kind;
    return nullptr;
}

std::string TraceKindLabel(int nKind) {
    const CTraceKind* pKind = FindTraceKind(nKind);
    return pKind ? std::to_string(nKind) + " " + pKind->pszName : std::to_string(nKind);
}
