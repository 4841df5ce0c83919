#pragma once
// The plot of the log viewer: time of day on the X axis (the date shown where the view spans days),
// one Y axis per quantity, the stations overlaid in distinct colours with a legend whose entries hide
// and show a station, failed readings as gaps. Wheel and rubber band (Ctrl + drag) zoom the time axis,
// dragging pans it, and two vertical cursors are moved by dragging them. QCustomPlot is fed only the
// min/max reduction of the visible range, computed again whenever the range changes: a column per pixel
// at rest. A step of the wheel or a drag is drawn at half the resolution (the curves cost what pixels
// they cross, and 128 of them cross too many for a smooth step); once the input rests, the view is
// drawn again in full.

#include "model/acquirelog.h"
#include "tools/logview/core/minmaxpyramid.h"
#include "tools/logview/core/plotreduction.h"
#include "tools/logview/core/rowbreaks.h"

#include <qcustomplot.h>

#include <QTimer>

#include <array>
#include <limits>
#include <vector>

class CLogPlot : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int kCursors = 2;

    explicit CLogPlot(QWidget* pParent = nullptr);

    // Draws logs (kept by the caller while the plot shows them), the whole night in view.
    void SetLogs(const std::vector<CAcquireLog>* pLogs);
    // The logs grew, were read anew or were added: the curves are drawn again.
    void LogsChanged();
    // "整夜": the time axis over every row.
    void ShowWholeNight();

    void SetQuantityShown(ELogQuantity eQuantity, bool bShown);
    bool QuantityShown(ELogQuantity eQuantity) const;
    void SetLogShown(std::size_t iLog, bool bShown);
    bool LogShown(std::size_t iLog) const;

    double CursorTime(int nCursor) const { return m_cursorTimes[nCursor]; }
    void SetCursorTime(int nCursor, double dTime);
    // The graph of one log's quantity: the points drawn (tests look for a spike there).
    QCPGraph* Graph(std::size_t iLog, ELogQuantity eQuantity) const;
    QCPAxis* ValueAxis(ELogQuantity eQuantity) const { return m_valueAxes[static_cast<int>(eQuantity)]; }
    // The view as a PNG of the given size (the widget's own size when 0).
    bool ExportPng(const QString& strPath, int nWidth = 0, int nHeight = 0);
    // Draws the view in full, a column per pixel, after a step drawn at half the resolution (the
    // input rested); nothing to do otherwise.
    void Refine();

protected:
    void wheelEvent(QWheelEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

signals:
    void cursorsMoved();
    void logShownChanged(std::size_t iLog, bool bShown);

private:
    struct SCurves {
        std::array<QCPGraph*, kLogQuantityCount> graphs{};
        std::array<CMinMaxPyramid, kLogQuantityCount> pyramids;
        CRowBreaks breaks; // where acquisition stopped: the log's lines break there
        bool bShown = true;
    };

    void CreateAxes();
    void CreateCursors();
    void ClearCurves();
    void AddCurves(std::size_t iLog);
    // The reduced points of the visible range into every shown graph, then the value axes fitted.
    void Redraw();
    struct SValueSpan {
        double dMin = std::numeric_limits<double>::max();
        double dMax = std::numeric_limits<double>::lowest();
    };
    // The columns to reduce to: one per pixel at rest, one per four pixels during a step.
    int Columns() const;
    // The series of one log's quantity, its summary and its breaks brought up to date with the rows.
    SPlotSeries Series(std::size_t iLog, int nQuantity);
    void DrawPoints(QCPGraph* pGraph, const std::vector<SPlotPoint>& points, SValueSpan& span);
    // A wheel step or a drag: drawn at half the resolution until the input rests.
    void BeginStep();
    void FitValueAxis(int nQuantity, const SValueSpan& span);
    void ShowCurves(std::size_t iLog);
    void PlaceCursor(int nCursor);
    void OnMousePress(QMouseEvent* pEvent);
    void OnMouseMove(QMouseEvent* pEvent);
    void OnMouseRelease(QMouseEvent* pEvent);
    void OnLegendClick(QCPLegend* pLegend, QCPAbstractLegendItem* pItem, QMouseEvent* pEvent);

    const std::vector<CAcquireLog>* m_pLogs = nullptr;
    std::vector<SCurves> m_curves; // per log
    std::array<QCPAxis*, kLogQuantityCount> m_valueAxes{};
    // The pressure first; 32 stations times four quantities are more lines than anyone reads at once.
    std::array<bool, kLogQuantityCount> m_quantityShown{true, false, false, false};
    std::array<QCPItemStraightLine*, kCursors> m_cursors{};
    std::array<QCPItemText*, kCursors> m_cursorLabels{};
    std::array<double, kCursors> m_cursorTimes{};
    int m_nDraggedCursor = -1;
    std::vector<std::vector<SPlotPoint>> m_reduced; // reused by every reduction, a vector per shown graph
    int m_nColumns = 0;                             // of the last reduction
    QTimer m_restTimer;
    double m_dRestPixelRatio = 0; // the paint buffers' own ratio during a step; 0: at rest
};
