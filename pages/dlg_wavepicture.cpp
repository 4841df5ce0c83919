/*
 * Paints a fixed teaching diagram: an example pressure curve over time, two switching levels, and
 * below it one row per output mode showing when that output would be active. Pressure() is the
 * single source of the curve; the plot draws it and ModeOutput() runs it through each mode's
 * condition and delays. Both walk the same sample times and map them through TimeX(), which keeps
 * the edges in the rows aligned with the curve above. paintEvent() sets up a logical canvas first,
 * and the Draw methods work in its coordinates only. Each repaint computes everything again from
 * the constants, so changing a level, delay or key point changes the whole picture consistently.
 */
#include "pages/dlg_wavepicture.h"

#include "pages/dlg_paraset.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// Logical canvas; the painter scales it uniformly into the window.
constexpr double kCanvasWidth = 1000;
constexpr double kCanvasHeight = 760;
constexpr double kPlotLeft = 200;
constexpr double kPlotRight = 970;
constexpr double kPlotTop = 78;
constexpr double kPlotBottom = 278;
constexpr double kRowsTop = 312;
constexpr double kRowHeight = 72;
constexpr double kTraceHigh = 16; // offsets of the two output levels inside a row
constexpr double kTraceLow = 52;

// Normalised switching levels and delays of the example (fractions of the plot height and time axis).
constexpr double kSetPoint = 0.68;
// Must stay below kSetPoint: the gap between the two is both the hysteresis of the alarm modes and
// the width of the window modes.
constexpr double kResetPoint = 0.42;
// Both delays are fractions of the time axis, in the same unit as SampleTime(), and are compared
// with its differences directly.
constexpr double kSetDelay = 0.035;
constexpr double kResetDelay = 0.045;
constexpr double kHysteresisMarkTime = 0.555; // where the curve is below RP

// The example pressure: a rise through both points, a dip that stays above RP (hysteresis keeps the
// upper alarm), a fall below RP, a rest inside the window, a last rise.
constexpr double kCurve[][2] = {{0.00, 0.12}, {0.14, 0.88}, {0.26, 0.52}, {0.36, 0.80}, {0.50, 0.16},
                                {0.60, 0.24}, {0.68, 0.55}, {0.84, 0.57}, {0.92, 0.90}, {1.00, 0.78}};

const QColor kCurveColor(0, 90, 200);
const QColor kSetColor(200, 40, 40);
const QColor kResetColor(0, 140, 60);
const QColor kTraceColor(30, 30, 30);
// Translucent, because the rows are painted after the dotted guides, which have to show through
// the shading.
const QColor kActiveFill(255, 170, 0, 80);
const QColor kGuideColor(150, 150, 150);

QFont CanvasFont(double dPixels, bool bBold = false) {
    QFont font;
    font.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    // A size in pixels counts as canvas units under the painter's scale, so text grows and shrinks
    // with the drawing. A point size would also depend on the screen's resolution.
    font.setPixelSize(static_cast<int>(dPixels));
    font.setBold(bBold);
    return font;
}

double SampleTime(int nIndex) {
    // Dividing by the count less one puts the first sample at 0 and the last exactly at 1. The
    // cast comes first to avoid an integer division.
    return static_cast<double>(nIndex) / (CDlg_WavePicture::kSamples - 1);
}

void DrawArrowHead(QPainter& painter, QPointF tip, QPointF from) {
    const QPointF dir = tip - from;
    const double dLen = std::hypot(dir.x(), dir.y());
    // Coinciding points give no direction, and the division below would be by zero.
    if (dLen <= 0)
        return;
    const QPointF unit = dir / dLen;
    const QPointF normal(-unit.y(), unit.x());
    // A triangle 9 units long and 8 wide, with its point at the tip.
    const QPolygonF head({tip, tip - unit * 9 + normal * 4, tip - unit * 9 - normal * 4});
    painter.setBrush(painter.pen().color());
    painter.drawPolygon(head);
    // Without this reset the paths drawn later, such as the pressure curve, would be filled with
    // the arrow's colour.
    painter.setBrush(Qt::NoBrush);
}

// A line with arrow heads at both ends.
void DrawDoubleArrow(QPainter& painter, QPointF a, QPointF b) {
    painter.drawLine(a, b);
    DrawArrowHead(painter, a, b);
    DrawArrowHead(painter, b, a);
}
} // namespace

CDlg_WavePicture::CDlg_WavePicture() : QWidget(nullptr) {
    setWindowTitle(QStringLiteral("输出波形图"));
    // Tells Qt not to clear the background before painting, so paintEvent() has to cover every
    // pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(500, 380);
    // The size of the logical canvas, so the window opens at scale 1; the minimum size above
    // corresponds to scale 0.5.
    resize(1000, 760);
}

// Finds the segment that contains the time and blends its two end values with half a cosine wave.
// The slope is zero at the key points and the curve never overshoots them, so the peaks and dips
// are exactly the table's values. At time 0.07 the first segment is half done: 0.12 + 0.76 * 0.5 =
// 0.50. The key times must rise strictly, or the span would be zero.
double CDlg_WavePicture::Pressure(double dTime) {
    dTime = std::clamp(dTime, 0.0, 1.0);
    for (size_t i = 1; i < std::size(kCurve); ++i) {
        if (dTime > kCurve[i][0])
            continue;
        const double dSpan = kCurve[i][0] - kCurve[i - 1][0];
        const double dPhase = (dTime - kCurve[i - 1][0]) / dSpan;
        const double dEase = (1 - std::cos(dPhase * std::numbers::pi)) / 2; // smooth between key points
        return kCurve[i - 1][1] + (kCurve[i][1] - kCurve[i - 1][1]) * dEase;
    }
    return kCurve[std::size(kCurve) - 1][1];
}

// The condition of each mode, then the delays: the output follows a changed condition only after it
// has held for the set delay (becoming active) or the reset delay (resetting).
std::vector<bool> CDlg_WavePicture::ModeOutput(int nMode) {
    bool bAbove = Pressure(0) >= kSetPoint; // hysteresis state of the alarm modes
    // Carries bAbove from call to call, so pressures must be passed in time order. Between the two
    // levels neither branch applies and the last state holds: in the dip to 0.52 mode 1 stays
    // active, because only 0.42 or less clears it. The window modes 3 and 4 look at the current
    // pressure alone.
    auto condition = [&bAbove, nMode](double dPressure) {
        if (dPressure >= kSetPoint)
            bAbove = true;
        else if (dPressure <= kResetPoint)
            bAbove = false;
        const bool bInside = dPressure >= kResetPoint && dPressure <= kSetPoint;
        switch (nMode) {
        case 1:
            return bAbove;
        case 2:
            return !bAbove;
        case 3:
            return bInside;
        case 4:
            return !bInside;
        default:
            return false; // always reset
        }
    };
    std::vector<bool> output(kSamples);
    // The starting output takes the condition at once, with no delay. The curve starts at 0.12,
    // below both levels, so modes 2 and 4 begin active and modes 1 and 3 begin reset.
    bool bOut = condition(Pressure(0));
    bool bPending = false;
    double dChangedAt = 0;
    for (int i = 0; i < kSamples; ++i) {
        const double dTime = SampleTime(i);
        const bool bCondition = condition(Pressure(dTime));
        if (bCondition == bOut) {
            // A condition that returns before its delay is over leaves no trace, and the next
            // change is timed afresh. On the first rise the pressure is inside the window from
            // about 0.061 to 0.092; those 0.031 are shorter than either delay, so mode 3 does not
            // switch on there and mode 4 does not reset.
            bPending = false;
        } else {
            if (!bPending) {
                bPending = true;
                dChangedAt = dTime;
            }
            // The delay is chosen by the state being entered. In mode 1 the pressure passes SP at
            // about 0.092 and the output becomes active at about 0.127; it falls to RP at about
            // 0.438 and the output resets at about 0.483.
            if (dTime - dChangedAt >= (bCondition ? kSetDelay : kResetDelay)) {
                bOut = bCondition;
                bPending = false;
            }
        }
        output[i] = bOut;
    }
    return output;
}

double CDlg_WavePicture::TimeX(double dTime) const {
    return kPlotLeft + (kPlotRight - kPlotLeft) * dTime;
}

double CDlg_WavePicture::PressureY(double dPressure) const {
    // Window coordinates grow downwards, so the pressure is subtracted from the bottom edge: 0
    // lies at 278, 1 at 78 and SP at 278 - 200 * 0.68 = 142.
    return kPlotBottom - (kPlotBottom - kPlotTop) * dPressure;
}

void CDlg_WavePicture::paintEvent(QPaintEvent* pEvent) {
    QPainter painter(this);
    // Filled before the transform is set, so the margins beside the canvas are covered too.
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double dScale = std::min(width() / kCanvasWidth, height() / kCanvasHeight);
    // The offset is in window pixels and must come before the scaling. A window of 1500 by 760
    // keeps scale 1 and gets a margin of 250 on the left and right.
    painter.translate((width() - kCanvasWidth * dScale) / 2, (height() - kCanvasHeight * dScale) / 2);
    painter.scale(dScale, dScale);

    painter.setPen(Qt::black);
    painter.setFont(CanvasFont(22, true));
    painter.drawText(QRectF(0, 10, kCanvasWidth, 36), Qt::AlignCenter, QStringLiteral("晶体管/继电器输出方式示意图"));
    DrawPressurePlot(painter);
    for (int nMode = 0; nMode < kModes; ++nMode)
        DrawModeRow(painter, nMode);
    DrawLegend(painter);
}

void CDlg_WavePicture::DrawPressurePlot(QPainter& painter) const {
    // Guides from every crossing of SP or RP down through the output rows.
    const double dRowsBottom = kRowsTop + kModes * kRowHeight;
    painter.setPen(QPen(kGuideColor, 1, Qt::DotLine));
    // A crossing is a pair of neighbouring samples on different sides of a level, and the guide
    // stands at the later one. Both levels are tested for each pair, since one step may pass both.
    for (int i = 1; i < kSamples; ++i) {
        const double dBefore = Pressure(SampleTime(i - 1));
        const double dNow = Pressure(SampleTime(i));
        for (double dLevel : {kSetPoint, kResetPoint})
            if ((dBefore < dLevel) != (dNow < dLevel))
                painter.drawLine(QPointF(TimeX(SampleTime(i)), PressureY(dLevel)),
                                 QPointF(TimeX(SampleTime(i)), dRowsBottom));
    }

    // Axes.
    painter.setPen(QPen(Qt::black, 1.5));
    const QPointF origin(kPlotLeft, kPlotBottom);
    painter.drawLine(origin, QPointF(kPlotLeft, kPlotTop - 18));
    DrawArrowHead(painter, QPointF(kPlotLeft, kPlotTop - 18), origin);
    painter.drawLine(origin, QPointF(kPlotRight + 18, kPlotBottom));
    DrawArrowHead(painter, QPointF(kPlotRight + 18, kPlotBottom), origin);
    painter.setFont(CanvasFont(15));
    painter.drawText(QRectF(kPlotLeft + 8, kPlotTop - 30, 120, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("压力 p"));
    painter.drawText(QRectF(kPlotRight - 80, kPlotBottom + 4, 100, 20), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("时间 t"));

    // Switching levels named in the left margin, and the hysteresis between them where the curve
    // runs below both.
    struct {
        double dLevel;
        QColor color;
        // Decoded with fromUtf8() below, so the compiler has to store these literals as UTF-8.
        const char* pszText;
    } const kLevels[] = {{kSetPoint, kSetColor, "SP 输出有效设定值"}, {kResetPoint, kResetColor, "RP 输出复位设定值"}};
    for (const auto& level : kLevels) {
        const double dY = PressureY(level.dLevel);
        painter.setPen(QPen(level.color, 1.5, Qt::DashLine));
        painter.drawLine(QPointF(kPlotLeft, dY), QPointF(kPlotRight, dY));
        painter.setPen(level.color);
        painter.drawText(QRectF(4, dY - 10, kPlotLeft - 10, 20), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf8(level.pszText));
    }
    painter.setPen(QPen(Qt::black, 1.2));
    const double dBracketX = TimeX(kHysteresisMarkTime);
    DrawDoubleArrow(painter, QPointF(dBracketX, PressureY(kSetPoint)), QPointF(dBracketX, PressureY(kResetPoint)));
    painter.drawText(QRectF(dBracketX + 6, (PressureY(kSetPoint) + PressureY(kResetPoint)) / 2 - 10, 60, 20),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("回差"));

    // The pressure curve.
    QPainterPath curve;
    curve.moveTo(TimeX(0), PressureY(Pressure(0)));
    for (int i = 1; i < kSamples; ++i)
        curve.lineTo(TimeX(SampleTime(i)), PressureY(Pressure(SampleTime(i))));
    painter.setPen(QPen(kCurveColor, 2.5));
    painter.drawPath(curve);
}

void CDlg_WavePicture::DrawModeRow(QPainter& painter, int nMode) const {
    const double dTop = kRowsTop + nMode * kRowHeight;
    const std::vector<bool> output = ModeOutput(nMode);
    auto levelY = [dTop](bool bActive) { return dTop + (bActive ? kTraceHigh : kTraceLow); };

    painter.setPen(Qt::black);
    painter.setFont(CanvasFont(15, true));
    painter.drawText(QRectF(8, dTop + 8, kPlotLeft - 40, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("输出方式 %1").arg(nMode));
    painter.setFont(CanvasFont(14));
    painter.drawText(QRectF(8, dTop + 30, kPlotLeft - 20, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     CDlg_ParaSet::OutputModeNames().value(nMode));

    // Active stretches shaded, then the trace as a step line.
    QPainterPath trace;
    trace.moveTo(TimeX(0), levelY(output[0]));
    int nRunStart = 0;
    // Runs one step past the last sample to close the final run; the tests against kSamples keep
    // that step from reading beyond the vector.
    for (int i = 1; i <= kSamples; ++i) {
        if (i < kSamples && output[i] == output[i - 1])
            continue;
        const double dStartX = TimeX(SampleTime(nRunStart));
        const double dEndX = TimeX(SampleTime(i - 1));
        if (output[i - 1])
            painter.fillRect(QRectF(dStartX, levelY(true), dEndX - dStartX, kTraceLow - kTraceHigh), kActiveFill);
        // Draws the finished run as a level line; the next point, at the same x, makes the
        // vertical step to the new level.
        trace.lineTo(dEndX, levelY(output[i - 1]));
        if (i < kSamples)
            trace.lineTo(dEndX, levelY(output[i]));
        nRunStart = i;
    }
    painter.setPen(QPen(kTraceColor, 2));
    painter.drawPath(trace);
    painter.setPen(QPen(kGuideColor, 1));
    painter.drawLine(QPointF(kPlotLeft, dTop + kRowHeight - 4), QPointF(kPlotRight, dTop + kRowHeight - 4));
    // Mode 1 is the one whose output follows bAbove directly, so its edges lie one delay after a
    // crossing of SP or RP.
    if (nMode == 1)
        DrawDelayMarks(painter, output, dTop);
}

// On the upper-alarm row: the set delay before the first activation and the reset delay before
// the first reset, measured from the crossing that started them.
void CDlg_WavePicture::DrawDelayMarks(QPainter& painter, const std::vector<bool>& output, double dRowTop) const {
    painter.setFont(CanvasFont(14, true));
    bool bSetDone = false;
    bool bResetDone = false;
    for (int i = 1; i < kSamples && !(bSetDone && bResetDone); ++i) {
        if (output[i] == output[i - 1])
            continue;
        const bool bRising = output[i];
        if ((bRising && bSetDone) || (!bRising && bResetDone))
            continue;
        const double dEdge = SampleTime(i);
        // Works back from the edge rather than searching for the crossing, so the arrow is exactly
        // one delay long.
        const double dStart = dEdge - (bRising ? kSetDelay : kResetDelay);
        const double dY = dRowTop + (kTraceHigh + kTraceLow) / 2;
        painter.setPen(QPen(kSetColor, 1.2));
        DrawDoubleArrow(painter, QPointF(TimeX(dStart), dY), QPointF(TimeX(dEdge), dY));
        // The labels go outside the arrow because it is too short to hold them: the set delay
        // spans 770 * 0.035, about 27 units, and the text box is 30 wide.
        const double dTextX = bRising ? TimeX(dStart) - 34 : TimeX(dEdge) + 4;
        painter.drawText(QRectF(dTextX, dY - 10, 30, 20),
                         bRising ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter,
                         bRising ? QStringLiteral("t1") : QStringLiteral("t2"));
        (bRising ? bSetDone : bResetDone) = true;
    }
}

void CDlg_WavePicture::DrawLegend(QPainter& painter) const {
    // Follows from the number of rows: each added mode moves the legend down by 72 units, and
    // kCanvasHeight must leave room for its three lines.
    const double dTop = kRowsTop + kModes * kRowHeight + 8;
    painter.setPen(Qt::black);
    painter.setFont(CanvasFont(14));
    const QString strLines[] = {
        QStringLiteral("SP：输出有效设定值    RP：输出复位设定值（RP ≤ SP）    回差 = SP − RP（窗口方式中为窗口宽度）"),
        QStringLiteral(
            "t1：输出有效前延时，条件持续 t1 后输出才变为有效    t2：输出复位前延时，条件持续 t2 后输出才复位"),
        QStringLiteral("波形高电平：输出有效；低电平：输出复位。虚线标出压力穿过 SP 或 RP 的时刻。"),
    };
    double dY = dTop;
    for (const QString& strLine : strLines) {
        painter.drawText(QRectF(20, dY, kCanvasWidth - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, strLine);
        dY += 22;
    }
}
