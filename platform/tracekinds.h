#pragma once
// The kinds of trace lines as the viewers name and colour them, shared by the viewer window and the
// command-line tool's verbose output, so both say the same words.

#include <cstdint>
#include <span>
#include <string>

// What a trace line carries. The number is the kind on the trace channel and in the viewers.
enum class ETraceKind : int {
    SentFrame = 0,       // 发送: each request as sent, and the notes that go with sending (line
                         // settings, reply wait, the step in progress)
    ReceivedFrame = 1,   // 接收: the reply as taken
    LengthSummary = 2,   // 长度: bytes sent, expected and received
    ReceiveSnapshot = 3, // 接收快照: the bytes received so far
    Wait = 4,            // 等待: receive progress, retries and time-outs
    Error = 5,           // 错误: a port that cannot be opened, and why
    OutputMask = 10,     // 输出测试: the output mask after an output was switched off
    OddValue = 111,      // 异常数值: an implausible live value, with the reply it came in
    Listened = 120,      // 监听: a frame heard on a bus another master drives (the bus monitor)
};

// The kind's number on the trace channel.
constexpr int TraceKindNumber(ETraceKind eKind) {
    return static_cast<int>(eKind);
}

struct CTraceKind {
    ETraceKind eKind;
    const char* pszName; // UTF-8
    uint32_t uRgb;       // 0xRRGGBB
};

std::span<const CTraceKind> TraceKinds();
// By the number a line arrived with; nullptr for a kind without a name.
const CTraceKind* FindTraceKind(int nKind);
// "0 发送"; a kind without a name is its number.
std::string TraceKindLabel(int nKind);
