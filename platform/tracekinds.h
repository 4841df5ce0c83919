#pragma once
// The kinds of trace lines as the viewers name and colour them, shared by the viewer window and the
// command-line tool's verbose output, so both say the same words.

#include <cstdint>
#include <span>
#include <string>

struct CTraceKind {
    int nKind;
    const char* pszName; // UTF-8
    uint32_t uRgb;       // 0xRRGGBB
};

// Sent frames, received frames, the length summary, receive snapshots, waits, errors, ...
std::span<const CTraceKind> TraceKinds();
const CTraceKind* FindTraceKind(int nKind); // nullptr for a kind without a name
// "0 发送"; a kind without a name is its number.
std::string TraceKindLabel(int nKind);
