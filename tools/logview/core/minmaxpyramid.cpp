#include "tools/logview/core/minmaxpyramid.h"

#include <algorithm>
#include <limits>

namespace {
using SBlock = CMinMaxPyramid::SBlock;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::size_t npos = SRangeExtremes::npos;

constexpr std::uint16_t kMaxGaps = 65535;

SBlock Merge(SBlock a, const SBlock& b) {
    return {std::min(a.fMin, b.fMin), std::max(a.fMax, b.fMax),
            static_cast<std::uint16_t>(std::min<unsigned>(a.nGaps + b.nGaps, kMaxGaps)), 0, 0};
}

// values[i0, i1) in one pass over four independent lanes, so that the comparisons need not wait for
// each other; a NaN compares false and is passed over by min and max.
SBlock Summary(std::span<const float> values, std::size_t i0, std::size_t i1) {
    constexpr std::size_t kLanes = 4;
    SBlock lanes[kLanes] = {
        {kInf, -kInf, 0, 0, 0}, {kInf, -kInf, 0, 0, 0}, {kInf, -kInf, 0, 0, 0}, {kInf, -kInf, 0, 0, 0}};
    std::size_t i = i0;
    for (; i + kLanes <= i1; i += kLanes)
        for (std::size_t k = 0; k < kLanes; ++k) {
            const float fValue = values[i + k];
            lanes[k].fMin = std::min(lanes[k].fMin, fValue);
            lanes[k].fMax = std::max(lanes[k].fMax, fValue);
            lanes[k].nGaps += fValue != fValue; // at most a block's 16 per lane between merges
        }
    for (; i < i1; ++i) {
        const float fValue = values[i];
        lanes[0].fMin = std::min(lanes[0].fMin, fValue);
        lanes[0].fMax = std::max(lanes[0].fMax, fValue);
        lanes[0].nGaps += fValue != fValue;
    }
    return Merge(Merge(lanes[0], lanes[1]), Merge(lanes[2], lanes[3]));
}

// Where an extreme was seen: a run of values [iStart, iEnd), or block iIndex of level nLevel starting
// at value iStart. The parts of a range never overlap, so the part that starts first holds the first
// index; the exact index is looked up once, at the end.
struct SCandidate {
    float fValue = 0;
    int nLevel = -1;
    std::size_t iIndex = npos;
    std::size_t iStart = npos;
    std::size_t iEnd = npos;

    // Whether fOther in a part starting at iOther beats this one (isBetter compares the values).
    template <class TBetter> bool LosesTo(float fOther, std::size_t iOther, TBetter isBetter) const {
        return iStart == npos || isBetter(fOther, fValue) || (fOther == fValue && iOther < iStart);
    }
};
} // namespace

void CMinMaxPyramid::Build(std::span<const float> values) {
    m_levels.clear();
    m_nSize = 0;
    Summarise(values, 0);
}

void CMinMaxPyramid::Extend(std::span<const float> values) {
    if (values.size() < m_nSize)
        Build(values);
    else
        Summarise(values, m_nSize);
}

void CMinMaxPyramid::Summarise(std::span<const float> values, std::size_t iFrom) {
    m_nSize = values.size();
    std::size_t nCount = (m_nSize + kFanout - 1) / kFanout;
    std::size_t iFirst = iFrom / kFanout;
    for (std::size_t nLevel = 0; nCount > 0; ++nLevel) {
        if (m_levels.size() <= nLevel)
            m_levels.emplace_back();
        std::vector<SBlock>& blocks = m_levels[nLevel];
        blocks.resize(nCount);
        for (std::size_t b = iFirst; b < nCount; ++b) {
            SBlock block{kInf, -kInf, 0, 0, 0};
            if (nLevel == 0) {
                for (std::size_t i = b * kFanout; i < std::min((b + 1) * kFanout, m_nSize); ++i) {
                    const float fValue = values[i];
                    const auto iAt = static_cast<std::uint8_t>(i - b * kFanout);
                    if (fValue < block.fMin) {
                        block.fMin = fValue;
                        block.iMinAt = iAt;
                    }
                    if (fValue > block.fMax) {
                        block.fMax = fValue;
                        block.iMaxAt = iAt;
                    }
                    block.nGaps += fValue != fValue;
                }
            } else {
                const std::vector<SBlock>& children = m_levels[nLevel - 1];
                for (std::size_t c = b * kFanout; c < std::min((b + 1) * kFanout, children.size()); ++c) {
                    const auto iAt = static_cast<std::uint8_t>(c - b * kFanout);
                    if (children[c].fMin < block.fMin)
                        block.iMinAt = iAt;
                    if (children[c].fMax > block.fMax)
                        block.iMaxAt = iAt;
                    const SBlock merged = Merge(block, children[c]);
                    block = {merged.fMin, merged.fMax, merged.nGaps, block.iMinAt, block.iMaxAt};
                }
            }
            blocks[b] = block;
        }
        if (nCount == 1) {
            m_levels.resize(nLevel + 1);
            break;
        }
        nCount = (nCount + kFanout - 1) / kFanout;
        iFirst /= kFanout;
    }
}

SRangeExtremes CMinMaxPyramid::Extremes(std::span<const float> values, std::size_t i0, std::size_t i1) const {
    SCandidate min, max, gap;
    const auto less = [](float a, float b) { return a < b; };
    const auto greater = [](float a, float b) { return a > b; };
    const auto take = [&](const SBlock& part, int nLevel, std::size_t iIndex, std::size_t iStart, std::size_t iEnd) {
        if (part.fMin <= part.fMax && min.LosesTo(part.fMin, iStart, less))
            min = {part.fMin, nLevel, iIndex, iStart, iEnd};
        if (part.fMin <= part.fMax && max.LosesTo(part.fMax, iStart, greater))
            max = {part.fMax, nLevel, iIndex, iStart, iEnd};
        if (part.nGaps > 0 && iStart < gap.iStart)
            gap = {0, nLevel, iIndex, iStart, iEnd};
    };
    const auto takeRun = [&](std::size_t iStart, std::size_t iEnd) {
        if (iStart < iEnd)
            take(Summary(values, iStart, iEnd), -1, npos, iStart, iEnd);
    };
    const auto takeBlock = [&](std::size_t nLevel, std::size_t b) {
        std::size_t iStart = b;
        for (std::size_t n = 0; n <= nLevel; ++n)
            iStart *= kFanout;
        take(m_levels[nLevel][b], static_cast<int>(nLevel), b, iStart, npos);
    };

    i1 = std::min(i1, values.size());
    if (i1 > m_nSize || m_levels.empty()) {
        // Values beyond what is summarised are scanned.
        takeRun(i0, i1);
    } else {
        // The ragged ends as runs of values, the rest as blocks, coarser towards the middle.
        const std::size_t iLo = std::min((i0 + kFanout - 1) / kFanout * kFanout, i1);
        const std::size_t iHi = std::max(i1 / kFanout * kFanout, iLo);
        takeRun(i0, iLo);
        takeRun(iHi, i1);
        std::size_t bLo = iLo / kFanout, bHi = iHi / kFanout;
        for (std::size_t nLevel = 0; bLo < bHi; ++nLevel) {
            if (nLevel + 1 == m_levels.size()) {
                for (std::size_t b = bLo; b < bHi; ++b)
                    takeBlock(nLevel, b);
                break;
            }
            while (bLo < bHi && bLo % kFanout != 0)
                takeBlock(nLevel, bLo++);
            while (bHi > bLo && bHi % kFanout != 0)
                takeBlock(nLevel, --bHi);
            bLo /= kFanout;
            bHi /= kFanout;
        }
    }

    // A run of values is searched; a block is followed down to the value: through its pointers for
    // an extreme, through its first child with a failed reading for a gap.
    const auto resolve = [&](const SCandidate& candidate, auto childOf, auto isIt) {
        if (candidate.iStart == npos)
            return npos;
        std::size_t i = candidate.iStart;
        if (candidate.nLevel < 0) {
            while (i < candidate.iEnd && !isIt(values[i]))
                ++i;
            return i;
        }
        std::size_t b = candidate.iIndex;
        for (int nLevel = candidate.nLevel; nLevel >= 0; --nLevel)
            b = b * kFanout + childOf(static_cast<std::size_t>(nLevel), b);
        return b;
    };
    const auto firstGapAt = [&](std::size_t nLevel, std::size_t b) {
        std::size_t c = b * kFanout;
        if (nLevel == 0) {
            while (values[c] == values[c])
                ++c;
        } else {
            while (m_levels[nLevel - 1][c].nGaps == 0)
                ++c;
        }
        return c - b * kFanout;
    };
    SRangeExtremes extremes;
    extremes.iMin = resolve(
        min, [&](std::size_t nLevel, std::size_t b) { return m_levels[nLevel][b].iMinAt; },
        [&](float v) { return v == min.fValue; });
    extremes.iMax = resolve(
        max, [&](std::size_t nLevel, std::size_t b) { return m_levels[nLevel][b].iMaxAt; },
        [&](float v) { return v == max.fValue; });
    extremes.iFirstGap = resolve(gap, firstGapAt, [](float v) { return v != v; });
    extremes.fMin = min.fValue;
    extremes.fMax = max.fValue;
    return extremes;
}

std::size_t CMinMaxPyramid::MemoryBytes() const {
    std::size_t nBytes = 0;
    for (const std::vector<SBlock>& level : m_levels)
        nBytes += level.capacity() * sizeof(SBlock);
    return nBytes;
}
