/*
 * Setters either mark the cached face stale or merely ask for a repaint. paintEvent rebuilds a
 * stale face, copies it to the widget and draws the needle and the value text over it. Positions
 * on the scale travel as fractions, 0 at m_dMin and 1 at m_dMax, and become angles only when
 * drawn. Dial() works out the geometry from the current widget size for both layers, so a resize
 * must make the face stale or the needle would no longer fit it.
 */
#include "ui/meter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
const QColor kFaceSelected(176, 243, 176);
const QColor kFaceNormal(246, 245, 238);
const QColor kBezelLight(96, 100, 106);
const QColor kBezelDark(40, 42, 46);
const QColor kInk(30, 30, 30);
const QColor kBandGreen(40, 190, 70);
const QColor kBandYellow(240, 200, 40);
const QColor kBandRed(225, 50, 40);
constexpr double kPegFraction = 0.02; // how far a needle may swing past either end

double Radians(double dDegrees) {
    return dDegrees * std::numbers::pi / 180.0;
}

// The point at fraction f of the scale, at distance dDistance from the centre.
QPointF ScalePoint(double dCentreX, double dCentreY, double dDistance, double dFraction) {
    // Fraction 0 gives 210 degrees (lower left), 0.5 gives 90 (straight up) and 1 gives -30 (lower
    // right).
    const double dAngle = Radians(CMeter::kStartDegrees - CMeter::kSweepDegrees * dFraction);
    return {dCentreX + dDistance * std::cos(dAngle), dCentreY - dDistance * std::sin(dAngle)};
}
} // namespace

CMeter::CMeter(QWidget* pParent) : QWidget(pParent) {
    // Qt does not clear the background before a paint, so paintEvent has to cover every pixel. The
    // face does this, starting with a fill in the window colour that shows in the corners outside
    // the rounded bezel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CMeter::SetRange(double dMin, double dMax) {
    // Written as a negation so that a NaN bound, which fails every comparison, also selects
    // auto-ranging.
    m_bAutoRange = !(dMin < dMax);
    m_bPlaceholderScale = m_bAutoRange;
    if (m_bAutoRange) {
        dMin = 0.0;
        dMax = 1.0;
    }
    // The flags above are set even when the bounds stay the same. Asking for an empty range again
    // drops a widened scale back to 0..1 until the next SetValue.
    if (dMin == m_dMin && dMax == m_dMax)
        return;
    m_dMin = dMin;
    m_dMax = dMax;
    InvalidateFace();
}

void CMeter::SetValue(double dValue) {
    m_dValue = dValue;
    if (m_bAutoRange)
        WidenTo(dValue);
    update();
}

void CMeter::WidenTo(double dValue) {
    // An infinite or NaN value has no usable power of ten and leaves the scale alone. Zero keeps
    // the placeholder waiting for a value that tells the magnitude.
    if (!std::isfinite(dValue) || (m_bPlaceholderScale && dValue == 0.0))
        return;
    // The first value other than zero replaces the scale shown before any value.
    if (m_bPlaceholderScale)
        m_dMin = m_dMax = 0.0;
    m_bPlaceholderScale = false;
    // A value inside the scale changes nothing, so the scale grows but never shrinks until
    // SetRange is called.
    if (dValue >= m_dMin && dValue <= m_dMax && m_dMin < m_dMax)
        return;
    // The smallest 1, 2 or 5 times a power of ten at or above a magnitude.
    const auto niceAbove = [](double dMagnitude) {
        // For 37 the power is 10 and the steps 10, 20, 50 give 50; for 0.03 the power is 0.01 and
        // the result 0.05. The magnitude must be above zero for the logarithm, which the sign
        // tests below ensure.
        const double dPower = std::pow(10.0, std::floor(std::log10(dMagnitude)));
        for (double dStep : {1.0, 2.0, 5.0})
            if (dStep * dPower >= dMagnitude)
                return dStep * dPower;
        // Reached when 5 times the power is still too small: 73 gives 100.
        return 10.0 * dPower;
    };
    // Only the side the value lies on moves: -3 on a scale of 0..50 makes it -5..50.
    if (dValue > 0)
        m_dMax = std::max(m_dMax, niceAbove(dValue));
    else if (dValue < 0)
        m_dMin = std::min(m_dMin, -niceAbove(-dValue));
    if (m_dMax <= m_dMin)
        m_dMax = m_dMin + 1.0; // zero alone: a scale of 0..1 until a value tells more
    InvalidateFace();
}

void CMeter::SetUnits(const QString& strUnits) {
    if (strUnits == m_strUnits)
        return;
    m_strUnits = strUnits;
    InvalidateFace();
}

void CMeter::SetNeedleColor(const QColor& color) {
    // The needle is not part of the cached face, so a repaint is enough.
    m_colorNeedle = color;
    update();
}

void CMeter::SetColorTick(bool bColorTick) {
    if (bColorTick == m_bColorTick)
        return;
    m_bColorTick = bColorTick;
    InvalidateFace();
}

void CMeter::SetSelected(bool bSelected) {
    if (bSelected == m_bSelected)
        return;
    m_bSelected = bSelected;
    InvalidateFace();
}

QString CMeter::ValueText() const {
    return QString::asprintf("%.2f", m_dValue);
}

QColor CMeter::FaceColor() const {
    return m_bSelected ? kFaceSelected : kFaceNormal;
}

double CMeter::NeedleFraction() const {
    // std::clamp would pass NaN through to the angle, so NaN rests at the start of the scale.
    if (std::isnan(m_dValue))
        return 0.0;
    const double dSpan = m_dMax - m_dMin;
    if (dSpan == 0.0)
        return m_dValue < m_dMin ? -kPegFraction : m_dValue > m_dMax ? 1.0 + kPegFraction : 0.5;
    // On 0..100 a value of 250 is clamped to 1.02, which puts the needle 4.8 degrees past the end.
    return std::clamp((m_dValue - m_dMin) / dSpan, -kPegFraction, 1.0 + kPegFraction);
}

void CMeter::InvalidateFace() {
    // Nothing is drawn here. Several changes before the next paint cost a single redraw of the
    // face.
    m_bFaceValid = false;
    update();
}

void CMeter::resizeEvent(QResizeEvent*) {
    // No update() is needed, as Qt sends a paint event after a resize.
    m_bFaceValid = false;
}

CMeter::CDial CMeter::Dial() const {
    // The shorter side sets the scale. A widget of 200 by 300 gets radius 84, centre (100, 154)
    // and a value box of 104 by 26.
    const double dSize = std::min(width(), height());
    CDial dial;
    dial.dRadius = 0.42 * dSize;
    dial.dCentreX = width() / 2.0;
    dial.dCentreY = height() / 2.0 + 0.02 * dSize;
    const double dBoxWidth = 0.52 * dSize, dBoxHeight = 0.13 * dSize;
    dial.rcValue = QRectF(dial.dCentreX - dBoxWidth / 2, dial.dCentreY + 0.52 * dial.dRadius, dBoxWidth, dBoxHeight);
    return dial;
}

QString CMeter::ScaleText(double dValue) const {
    // The tolerance follows the span, 1e-7 for 0..100, and is at least 1e-9.
    if (std::fabs(dValue) < 1e-9 * std::max(1.0, std::fabs(m_dMax - m_dMin)))
        dValue = 0.0; // no "-0" from rounding
    return QString::number(dValue, 'g', 5);
}

void CMeter::DrawFace() {
    m_memDC.Resize(width(), height());
    QPainter dc(&m_memDC.Surface());
    dc.setRenderHint(QPainter::Antialiasing);
    const QRectF rcAll = rect();
    dc.fillRect(rcAll, palette().window());

    // Bezel and face.
    QLinearGradient bezel(rcAll.topLeft(), rcAll.bottomRight());
    bezel.setColorAt(0, kBezelLight);
    bezel.setColorAt(1, kBezelDark);
    dc.setPen(Qt::NoPen);
    dc.setBrush(bezel);
    dc.drawRoundedRect(rcAll.adjusted(1, 1, -1, -1), 10, 10);
    dc.setBrush(FaceColor());
    dc.drawRoundedRect(rcAll.adjusted(6, 6, -6, -6), 6, 6);

    const CDial dial = Dial();
    DrawScale(dc, dial);

    // Units text above the value box, and the box itself.
    QFont font = dc.font();
    // DrawScale leaves its own pen and font in the painter, so both are set again. The lower limit
    // keeps the pixel size positive, as Qt requires, on a very small widget.
    font.setPixelSize(std::max(9, static_cast<int>(dial.dRadius * 0.19)));
    font.setBold(true);
    dc.setFont(font);
    dc.setPen(kInk);
    const QRectF rcUnits(dial.rcValue.left(), dial.dCentreY + 0.16 * dial.dRadius, dial.rcValue.width(),
                         0.34 * dial.dRadius);
    dc.drawText(rcUnits, Qt::AlignCenter, m_strUnits);
    dc.setPen(QPen(kBezelLight, 1));
    dc.setBrush(QColor(20, 24, 28));
    // The box stays empty in the cached face; paintEvent writes the value into it.
    dc.drawRoundedRect(dial.rcValue, 3, 3);
    m_bFaceValid = true;
}

void CMeter::DrawScale(QPainter& dc, const CDial& dial) const {
    const double dX = dial.dCentreX, dY = dial.dCentreY, dR = dial.dRadius;
    const QRectF rcArc(dX - dR, dY - dR, 2 * dR, 2 * dR);
    if (m_bColorTick) {
        // Band under the ticks: normal, high, too high.
        const struct {
            double dFrom, dTo;
            QColor color;
        } kBands[] = {{0.0, 0.6, kBandGreen}, {0.6, 0.8, kBandYellow}, {0.8, 1.0, kBandRed}};
        const double dBand = 0.93 * dR;
        const QRectF rcBand(dX - dBand, dY - dBand, 2 * dBand, 2 * dBand);
        for (const auto& band : kBands) {
            // The pen is centred on 0.93 of the radius and covers 0.88 to 0.98. Flat caps keep a
            // colour from running into its neighbour.
            dc.setPen(QPen(band.color, 0.10 * dR, Qt::SolidLine, Qt::FlatCap));
            const double dStart = kStartDegrees - kSweepDegrees * band.dFrom;
            // Qt measures arcs in sixteenths of a degree, counterclockwise, hence the negative
            // span. Yellow starts at 66 degrees (1056) and spans -48 degrees (-768).
            dc.drawArc(rcBand, static_cast<int>(dStart * 16),
                       static_cast<int>(-kSweepDegrees * (band.dTo - band.dFrom) * 16));
        }
    }
    dc.setPen(QPen(kInk, 1.2));
    dc.drawArc(rcArc, static_cast<int>(kStartDegrees * 16), static_cast<int>(-kSweepDegrees * 16));

    QFont font = dc.font();
    font.setPixelSize(std::max(8, static_cast<int>(dR * 0.15)));
    dc.setFont(font);
    const int nMinorTicks = kMajorTicks * kMinorPerMajor;
    // The end is included, so 50 steps give 51 ticks, with a major one at both ends.
    for (int i = 0; i <= nMinorTicks; ++i) {
        const double dFraction = static_cast<double>(i) / nMinorTicks;
        const bool bMajor = i % kMinorPerMajor == 0;
        dc.setPen(QPen(kInk, bMajor ? 2.0 : 1.0));
        dc.drawLine(ScalePoint(dX, dY, bMajor ? 0.80 * dR : 0.89 * dR, dFraction), ScalePoint(dX, dY, dR, dFraction));
        // Numbers on every second major tick keep a small dial readable.
        if (bMajor && (i / kMinorPerMajor) % 2 == 0) {
            const QPointF ptText = ScalePoint(dX, dY, 0.63 * dR, dFraction);
            // The box is centred on the point, so longer and shorter numbers keep the same
            // distance from the ticks.
            const QRectF rcText(ptText.x() - 0.4 * dR, ptText.y() - 0.1 * dR, 0.8 * dR, 0.2 * dR);
            dc.drawText(rcText, Qt::AlignCenter, ScaleText(m_dMin + (m_dMax - m_dMin) * dFraction));
        }
    }
}

void CMeter::DrawNeedle(QPainter& dc, const CDial& dial) const {
    const double dAngle = Radians(kStartDegrees - kSweepDegrees * NeedleFraction());
    const double dCos = std::cos(dAngle), dSin = -std::sin(dAngle); // screen y grows downwards
    const double dR = dial.dRadius;
    const double dTip = 0.90 * dR, dTail = 0.18 * dR, dHalfWidth = 0.035 * dR;
    // Maps needle coordinates to the screen: dAlong runs from the hub to the tip, dAcross at right
    // angles to it. With the needle upright, (dTip, 0) lands 0.90 of the radius above the centre.
    auto point = [&](double dAlong, double dAcross) {
        return QPointF(dial.dCentreX + dAlong * dCos - dAcross * dSin, dial.dCentreY + dAlong * dSin + dAcross * dCos);
    };
    QPainterPath needle;
    needle.moveTo(point(dTip, 0));
    needle.lineTo(point(0, dHalfWidth));
    needle.lineTo(point(-dTail, dHalfWidth * 0.6));
    needle.lineTo(point(-dTail, -dHalfWidth * 0.6));
    needle.lineTo(point(0, -dHalfWidth));
    needle.closeSubpath();
    dc.setPen(Qt::NoPen);
    dc.setBrush(QColor(0, 0, 0, 60));
    dc.drawPath(needle.translated(1.5, 1.5)); // shadow
    dc.setBrush(m_colorNeedle);
    dc.drawPath(needle);
    const double dHub = 0.08 * dR;
    // The bright spot sits up and left of the centre, in keeping with the shadow falling down and
    // right.
    QRadialGradient hub(QPointF(dial.dCentreX - dHub / 3, dial.dCentreY - dHub / 3), dHub * 1.5);
    hub.setColorAt(0, QColor(150, 150, 150));
    hub.setColorAt(1, QColor(25, 25, 25));
    dc.setBrush(hub);
    dc.drawEllipse(QPointF(dial.dCentreX, dial.dCentreY), dHub, dHub);
}

void CMeter::paintEvent(QPaintEvent*) {
    if (!m_bFaceValid)
        DrawFace();
    QPainter dc(this);
    // Copying the whole face also wipes out the previous needle and value.
    m_memDC.BitBlt(dc, 0, 0, width(), height());
    dc.setRenderHint(QPainter::Antialiasing);
    const CDial dial = Dial();
    DrawNeedle(dc, dial);
    QFont font = dc.font();
    font.setPixelSize(std::max(9, static_cast<int>(dial.rcValue.height() * 0.72)));
    font.setBold(true);
    dc.setFont(font);
    dc.setPen(QColor(120, 255, 120));
    dc.drawText(dial.rcValue, Qt::AlignCenter, ValueText());
}
