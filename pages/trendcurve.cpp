/*
 * Maps readings to pane pixels. The constructor fixes the scales once; Point applies them, and
 * Sweep runs Point over the ring to build the two polylines. Grid lines and Labels count the same
 * divisions from the top, so a label belongs to the horizontal grid line of its number.
 */
#include "pages/trendcurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Truncation towards zero as a pixel; a reading far outside the range (or not a number) must not
// overflow the conversion, it only has to land outside the pane.
int Pixel(double dValue) {
    if (std::isnan(dValue))
        return 0;
    return static_cast<int>(std::clamp(dValue, -1e6, 1e6));
}

std::string Format(const char* pszFormat, double dValue) {
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, dValue);
    return szText;
}

std::string FormatInt(int nValue) {
    return std::to_string(nValue);
}

// "%0.1f" without a "-0.0" from rounding noise.
std::string FormatTenths(double dValue) {
    std::string strText = Format("%0.1f", dValue);
    return strText == "-0.0" ? "0.0" : strText;
}
} // namespace

CTrendCurve::CTrendCurve(int nWidth, int nHeight, int nDivisions, float fMax, float fMin, float fMid)
    : m_nPlotWidth(nWidth - kLeftMargin), m_nHeight(nHeight), m_nDivisions(nDivisions), m_fMid(fMid) {
    // The range fills all but two divisions, one spare at each end when fMid is the centre. With
    // 12 divisions fK is 1.2, so 240 pixels of height leave 200 for the span. nDivisions must not
    // be 2.
    const float fK = static_cast<float>(nDivisions) / static_cast<float>(nDivisions - 2);
    m_fXScale = static_cast<float>(m_nPlotWidth) / kSlots;
    const float fSpan = fMax - fMin;
    m_fYScale = fSpan == 0.0f ? 0.0f : static_cast<float>(m_nHeight) / fSpan / fK;
}

int CTrendCurve::GridY(int nLine) const {
    return Pixel(static_cast<double>(m_nHeight) / m_nDivisions * nLine);
}

int CTrendCurve::GridX(int nLine) const {
    return Pixel(static_cast<double>(m_nPlotWidth) / kVerticalLines * nLine) + kLeftMargin;
}

CCurvePoint CTrendCurve::Point(int nSlot, float fValue) const {
    // Pixel y grows downwards, hence fMid minus the reading.
    return {Pixel(nSlot * m_fXScale) + kLeftMargin,
            Pixel(static_cast<double>((m_fMid - fValue) * m_fYScale)) + m_nHeight / 2};
}

CCurveSweep CTrendCurve::Sweep(const float* pValues, int nCount) const {
    CCurveSweep sweep;
    // Reads slot 0 even when nCount is 0, so pValues must always hold the full ring.
    sweep.bright.push_back({kLeftMargin, Point(0, pValues[0]).nY});
    const int nBrightEnd = std::clamp(nCount, 0, kSlots);
    for (int i = 0; i < nBrightEnd; ++i)
        sweep.bright.push_back(Point(i, pValues[i]));
    // With nCount 30, slots 0 to 29 are bright, 30 to 39 blank and 40 to 149 dim; from 140 on no
    // dim part is left.
    const int nDimFirst = nBrightEnd + kGapSlots;
    if (nDimFirst < kSlots) {
        sweep.nDimFirstSlot = nDimFirst;
        for (int i = nDimFirst; i < kSlots; ++i)
            sweep.dim.push_back(Point(i, pValues[i]));
    }
    return sweep;
}

std::vector<std::string> CTrendCurve::Labels(int nQuantity, int nDivisions, float fLow, float fHigh) {
    std::vector<std::string> labels;
    const int d = nDivisions;
    for (int c = 1; c < d; ++c) {
        switch (nQuantity) {
        case WATCH_CURRENT:
            labels.push_back(FormatInt((d - 1 - c) * 20 / (d - 2)));
            break;
        case WATCH_TEMPERATURE:
            labels.push_back(FormatInt(static_cast<int>(400.0 / (d - 2) * (d - 1 - c) - 40)));
            break;
        default: // the pressures
            labels.push_back(FormatTenths(fLow + (fHigh - fLow) / (d - 2) * (d - c - 1)));
            break;
        }
    }
    return labels;
}
