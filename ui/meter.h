#pragma once
// A needle meter: a 240-degree dial with major and minor ticks, scale numbers, an optional coloured
// band (green, yellow, red towards the top of the range), a needle, the units text and beneath it
// the value with two decimals. A selected meter paints its face light green.
//
// The dial is drawn once into an off-screen picture and redrawn only when its look changes; a new
// value repaints just the needle and the value. Mouse presses go on to the parent window, which
// decides what a click on the meter means.

#include "ui/memdc.h"

#include <QColor>
#include <QString>
#include <QWidget>

class CMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSweepDegrees = 240.0;
    static constexpr double kStartDegrees = 210.0; // lower left; the scale runs clockwise
    static constexpr int kMajorTicks = 10;
    static constexpr int kMinorPerMajor = 5;

    explicit CMeter(QWidget* pParent = nullptr);

    // An empty range (min >= max: not known, say a static pressure range never read) makes the meter
    // scale itself: the smallest 1-2-5 span from zero that holds every value shown since; until a
    // value other than zero came, it shows the scale 0..1.
    void SetRange(double dMin, double dMax);
    // Stores the value and repaints.
    void SetValue(double dValue);
    double Min() const { return m_dMin; }
    double Max() const { return m_dMax; }
    void SetUnits(const QString& strUnits);
    void SetNeedleColor(const QColor& color);
    // The coloured band along the scale.
    void SetColorTick(bool bColorTick);
    void SetSelected(bool bSelected);

    double Value() const { return m_dValue; }
    QString ValueText() const;
    // Where the needle points: 0 the start of the scale, 1 its end; a value outside the range pegs
    // the needle just past the end; with a scale not yet set by a value it stands upright in the middle.
    double NeedleFraction() const;
    QColor FaceColor() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    struct CDial {
        double dCentreX = 0, dCentreY = 0, dRadius = 0;
        QRectF rcValue; // the box of the value text
    };
    CDial Dial() const;
    void InvalidateFace();
    void DrawFace();
    void DrawScale(QPainter& dc, const CDial& dial) const;
    void DrawNeedle(QPainter& dc, const CDial& dial) const;
    QString ScaleText(double dValue) const;
    void WidenTo(double dValue);

    double m_dMin = 0.0;
    double m_dMax = 100.0;
    double m_dValue = 0.0;
    bool m_bAutoRange = false;
    bool m_bPlaceholderScale = false; // the 0..1 shown before an auto-ranged meter's first value
    QString m_strUnits;
    QColor m_colorNeedle{255, 0, 0};
    bool m_bColorTick = false;
    bool m_bSelected = false;
    bool m_bFaceValid = false;
    CmyMemDC m_memDC{1, 1};
};
