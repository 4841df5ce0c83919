#pragma once
// A summary of one series for fast min/max queries over index ranges: blocks of 16 values, blocks of
// 16 blocks, and so on, each with its minimum, its maximum and its number of failed readings (NaN).
// A query over n values then costs about 16 x log16(n) steps instead of n, which keeps a redraw of a
// whole night of many stations within a frame. About a fifth of the series' own memory.
// The first minimum and maximum of a block are found by following the block's pointers down, not by
// scanning.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The extremes of an index range: the first index holding the minimum, the first holding the maximum
// and the first failed reading; npos where there is none (all failed, or none failed).
struct SRangeExtremes {
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    std::size_t iMin = npos;
    std::size_t iMax = npos;
    std::size_t iFirstGap = npos;
    float fMin = 0; // the values at iMin and iMax
    float fMax = 0;
};

class CMinMaxPyramid {
public:
    static constexpr std::size_t kFanout = 16;

    // Summarises values from scratch.
    void Build(std::span<const float> values);
    // values grew at its end (the first Size() values unchanged): only the tail is summarised again.
    void Extend(std::span<const float> values);
    // The number of values summarised.
    std::size_t Size() const { return m_nSize; }

    // The extremes of values[i0, i1); values must be the span this pyramid summarises (values beyond
    // Size() are scanned one by one).
    SRangeExtremes Extremes(std::span<const float> values, std::size_t i0, std::size_t i1) const;

    std::size_t MemoryBytes() const;

    // The summary of a block: its minimum and maximum (infinities when all failed), its failed
    // readings (counted up to 65535; only "any" matters) and which of its 16 values or child blocks
    // holds the first minimum and the first maximum.
    struct SBlock {
        float fMin;
        float fMax;
        std::uint16_t nGaps;
        std::uint8_t iMinAt;
        std::uint8_t iMaxAt;
    };

private:
    // Summarises blocks of every level from the one holding value iFrom to the end.
    void Summarise(std::span<const float> values, std::size_t iFrom);

    std::vector<std::vector<SBlock>> m_levels; // level k: blocks of 16^(k+1) values
    std::size_t m_nSize = 0;
};
