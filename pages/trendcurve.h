#pragma once
// The geometry of one trend-curve pane of the process monitor, apart from any painting, so that it
// can be checked on the computed points: the scales, the grid lines, the axis labels and the two
// parts of the sweeping curve.
//
// Readings are never scrolled: slot i of the 150-slot ring always sits at the same x. The part
// written since the last wrap (slots before the next slot nCount) is bright; after a gap of
// 10 slots the older part is dim.

#include <string>
#include <vector>

// The monitored quantities; the number indexes every per-quantity array of the monitor.
enum EWatchQuantity : int {
    WATCH_PRESSURE = 1,
    WATCH_CURRENT = 2,
    WATCH_STATIC = 3,
    WATCH_TEMPERATURE = 4,
};

struct CCurvePoint {
    int nX = 0;
    int nY = 0;
    bool operator==(const CCurvePoint&) const = default;
};

// The two polylines of one curve; a polyline of fewer than two points draws nothing.
struct CCurveSweep {
    std::vector<CCurvePoint> bright; // starts at (left margin, y of slot 0)
    std::vector<CCurvePoint> dim;
    int nDimFirstSlot = -1; // -1: no dim part
};

class CTrendCurve {
public:
    static constexpr int kSlots = 150;
    static constexpr int kLeftMargin = 40;
    static constexpr int kGapSlots = 10;
    static constexpr int kVerticalLines = 10;

    // A pane of nWidth × nHeight pixels with nDivisions horizontal divisions for the range
    // fMin..fMax around fMid. An empty range (fMax = fMin) draws every reading on the middle line.
    CTrendCurve(int nWidth, int nHeight, int nDivisions, float fMax, float fMin, float fMid);

    // The divisions of a quantity's pane: 7 for the current, 12 for the others.
    static int Divisions(int nQuantity) { return nQuantity == WATCH_CURRENT ? 7 : 12; }

    float XScale() const { return m_fXScale; }
    float YScale() const { return m_fYScale; }
    int Left() const { return kLeftMargin; }
    int PlotWidth() const { return m_nPlotWidth; }
    int Height() const { return m_nHeight; }
    int Divisions() const { return m_nDivisions; }

    // y of horizontal grid line nLine (1..d-1) and x of vertical grid line nLine (0..9).
    int GridY(int nLine) const;
    int GridX(int nLine) const;
    // The pixel of a reading in slot nSlot.
    CCurvePoint Point(int nSlot, float fValue) const;
    // The bright and dim parts for the ring pValues[0..149] whose next slot is nCount.
    CCurveSweep Sweep(const float* pValues, int nCount) const;

    // Label texts of the horizontal lines 1..d-1 (element 0 is line 1) of a quantity's pane; the
    // pressures use the range fLow..fHigh, current and temperature their fixed scales.
    static std::vector<std::string> Labels(int nQuantity, int nDivisions, float fLow, float fHigh);

private:
    int m_nPlotWidth;
    int m_nHeight;
    int m_nDivisions;
    float m_fMid;
    float m_fXScale;
    float m_fYScale;
};
