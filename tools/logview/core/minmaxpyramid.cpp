#include "tools/logview/core/minmaxpyramid.h"

#include <algorithm>
#include <limits>

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

// The extremes found so far: a value's index, or a block whose first such value is looked up at the
// end. The parts of a range never overlap, so the one that starts first holds the first index.
struct SCandidate {
    float fValue;
    int nLevel = -1; // -1: iIndex is a value's index; otherwise a block of that level
    std::size_t iIndex = SRangeExtremes::npos;
    std::size_t iStart = SRangeExtremes::npos; // the first value's index of the value or block

    // Whether fOther at iOther beats this one (isBetter compares the values).
    template <class TBetter> bool LosesTo(float fOther, std::size_t iOther, TBetter isBetter) const {
        return isBetter(fOther, fValue) || (fOther == fValue && iOther < iStart);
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
            SBlock block{kInf, -kInf, 0};
            const std::size_t iEnd = std::min((b + 1) * kFanout, nLevel == 0 ? m_nSize : m_levels[nLevel - 1].size());
            for (std::size_t i = b * kFanout; i < iEnd; ++i) {
                if (nLevel == 0) {
                    const float fValue = values[i];
                    block.fMin = std::min(block.fMin, fValue); // a NaN compares false and is passed over
                    block.fMax = std::max(block.fMax, fValue);
                    block.nGaps += fValue != fValue;
                } else {
                    const SBlock& child = m_levels[nLevel - 1][i];
                    block.fMin = std::min(block.fMin, child.fMin);
                    block.fMax = std::max(block.fMax, child.fMax);
                    block.nGaps += child.nGaps;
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
    SCandidate min{kInf}, max{-kInf}, gap{0};
    const auto less = [](float a, float b) { return a < b; };
    const auto greater = [](float a, float b) { return a > b; };
    const auto takeValue = [&](std::size_t i) {
        const float fValue = values[i];
        if (fValue != fValue) {
            if (i < gap.iStart)
                gap = {0, -1, i, i};
        } else {
            if (min.LosesTo(fValue, i, less))
                min = {fValue, -1, i, i};
            if (max.LosesTo(fValue, i, greater))
                max = {fValue, -1, i, i};
        }
    };
    const auto takeBlock = [&](int nLevel, std::size_t b) {
        const SBlock& block = m_levels[static_cast<std::size_t>(nLevel)][b];
        std::size_t iStart = b;
        for (int n = 0; n <= nLevel; ++n)
            iStart *= kFanout;
        if (min.LosesTo(block.fMin, iStart, less))
            min = {block.fMin, nLevel, b, iStart};
        if (max.LosesTo(block.fMax, iStart, greater))
            max = {block.fMax, nLevel, b, iStart};
        if (block.nGaps > 0 && iStart < gap.iStart)
            gap = {0, nLevel, b, iStart};
    };

    // Values beyond what is summarised are scanned one by one.
    std::size_t iLo = i0, iHi = std::min(i1, values.size());
    if (iHi > m_nSize || m_levels.empty()) {
        for (std::size_t i = iLo; i < iHi; ++i)
            takeValue(i);
        iLo = iHi;
    }
    while (iLo < iHi && iLo % kFanout != 0)
        takeValue(iLo++);
    while (iHi > iLo && iHi % kFanout != 0)
        takeValue(--iHi);
    std::size_t bLo = iLo / kFanout, bHi = iHi / kFanout;
    for (std::size_t nLevel = 0; bLo < bHi; ++nLevel) {
        if (nLevel + 1 == m_levels.size()) {
            for (std::size_t b = bLo; b < bHi; ++b)
                takeBlock(static_cast<int>(nLevel), b);
            break;
        }
        while (bLo < bHi && bLo % kFanout != 0)
            takeBlock(static_cast<int>(nLevel), bLo++);
        while (bHi > bLo && bHi % kFanout != 0)
            takeBlock(static_cast<int>(nLevel), --bHi);
        bLo /= kFanout;
        bHi /= kFanout;
    }

    // Down from a block to the first value that satisfies isIt, through the first child block that holds one.
    const auto resolve = [&](const SCandidate& candidate, auto blockHolds, auto isIt) {
        std::size_t b = candidate.iIndex;
        for (int nLevel = candidate.nLevel; nLevel > 0; --nLevel) {
            const std::vector<SBlock>& children = m_levels[static_cast<std::size_t>(nLevel - 1)];
            std::size_t c = b * kFanout;
            while (!blockHolds(children[c]))
                ++c;
            b = c;
        }
        std::size_t i = b * kFanout;
        while (!isIt(values[i]))
            ++i;
        return i;
    };
    SRangeExtremes extremes;
    if (min.iIndex != SRangeExtremes::npos)
        extremes.iMin = min.nLevel < 0 ? min.iIndex
                                       : resolve(
                                             min, [&](const SBlock& c) { return c.fMin == min.fValue; },
                                             [&](float v) { return v == min.fValue; });
    if (max.iIndex != SRangeExtremes::npos)
        extremes.iMax = max.nLevel < 0 ? max.iIndex
                                       : resolve(
                                             max, [&](const SBlock& c) { return c.fMax == max.fValue; },
                                             [&](float v) { return v == max.fValue; });
    if (gap.iIndex != SRangeExtremes::npos)
        extremes.iFirstGap =
            gap.nLevel < 0 ? gap.iIndex
                           : resolve(
                                 gap, [](const SBlock& c) { return c.nGaps > 0; }, [](float v) { return v != v; });
    return extremes;
}

std::size_t CMinMaxPyramid::MemoryBytes() const {
    std::size_t nBytes = 0;
    for (const std::vector<SBlock>& level : m_levels)
        nBytes += level.capacity() * sizeof(SBlock);
    return nBytes;
}
