#include "platform/tracekinds.h"

namespace {

const CTraceKind kTraceKinds[] = {
    {0, "发送", 0x0046C8}, {1, "接收", 0x008200}, {2, "长度", 0x5A5A5A},      {3, "接收快照", 0x785A00},
    {4, "等待", 0x6E6E6E}, {5, "错误", 0xC80000}, {10, "输出测试", 0x7800A0}, {111, "异常数值", 0xC80000},
};

} // namespace

std::span<const CTraceKind> TraceKinds() {
    return kTraceKinds;
}

const CTraceKind* FindTraceKind(int nKind) {
    for (const CTraceKind& kind : kTraceKinds)
        if (kind.nKind == nKind)
            return &kind;
    return nullptr;
}

std::string TraceKindLabel(int nKind) {
    const CTraceKind* pKind = FindTraceKind(nKind);
    return pKind ? std::to_string(nKind) + " " + pKind->pszName : std::to_string(nKind);
}
