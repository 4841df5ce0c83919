#include "tools/logview/logplot.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {
constexpr double kSecondsPerDay = 86400;
constexpr int kCursorGrabPixels = 5;
constexpr int kLegendColumns = 16;
// The input rests when no wheel step or drag came for this long.
constexpr int kRestMs = 120;
constexpr double kStepResolution = 0.5;
// A step's columns: four pixels wide (two of its half-resolution buffer), so that the reduction keeps up too.
constexpr int kStepColumnPixels = 4;
constexpr int kPngQuality = 70;

struct SQuantityLook {
    const char* pszLabel;
    Qt::PenStyle ePen;
};
// In the order of a data row's columns; the line style tells the quantities of one station apart.
constexpr std::array<SQuantityLook, kLogQuantityCount> kQuantities = {{
    {"差压（实线）", Qt::SolidLine},
    {"电流（虚线）", Qt::DashLine},
    {"静压（点线）", Qt::DotLine},
    {"温度（点划线）", Qt::DashDotLine},
}};
const std::array<QColor, CLogPlot::kCursors> kCursorColors = {QColor(220, 0, 0), QColor(0, 0, 220)};

// Well apart on the colour wheel for neighbouring stations, two brightnesses for the second round.
QColor StationColor(std::size_t iLog) {
    const int nHue = static_cast<int>((iLog * 137) % 360);
    return QColor::fromHsv(nHue, 230, iLog % 2 ? 150 : 210);
}
} // namespace

CLogPlot::CLogPlot(QWidget* pParent) : QCustomPlot(pParent) {
    // Thousands of points per curve: drawn without antialiasing, which costs most of a redraw.
    setNotAntialiasedElements(QCP::aePlottables);
    CreateAxes();
    CreateCursors();
    // The legend goes under the plot, a row of stations at a time, so that it hides no curve.
    legend->setVisible(true);
    axisRect()->insetLayout()->take(legend);
    plotLayout()->addElement(1, 0, legend);
    plotLayout()->setRowStretchFactor(1, 0.001);
    legend->setWrap(kLegendColumns);
    legend->setFillOrder(QCPLegend::foColumnsFirst);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->setRangeDrag(Qt::Horizontal);
    axisRect()->setRangeZoom(Qt::Horizontal);
    axisRect()->setRangeDragAxes(QList<QCPAxis*>{xAxis}, {});
    axisRect()->setRangeZoomAxes(QList<QCPAxis*>{xAxis}, {});
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { Redraw(); });
    connect(this, &QCustomPlot::mousePress, this, &CLogPlot::OnMousePress);
    connect(this, &QCustomPlot::mouseMove, this, &CLogPlot::OnMouseMove);
    connect(this, &QCustomPlot::mouseRelease, this, &CLogPlot::OnMouseRelease);
    connect(this, &QCustomPlot::legendClick, this, &CLogPlot::OnLegendClick);
    m_restTimer.setSingleShot(true);
    m_restTimer.setInterval(kRestMs);
    connect(&m_restTimer, &QTimer::timeout, this, &CLogPlot::Refine);
    // The plot laid out at another width (the window resized, an axis's labels grown): the columns follow.
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        if (Columns() != m_nColumns)
            Redraw();
    });
}

void CLogPlot::CreateAxes() {
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    // Time values are the wall clock the rows were written in, without a zone: shown as they are.
    ticker->setTimeZone(QTimeZone::utc());
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    xAxis->setTicker(ticker);
    xAxis->setLabel(QStringLiteral("时间"));
    // Pressure and static pressure on the left, current and temperature on the right.
    m_valueAxes = {yAxis, yAxis2, axisRect()->addAxis(QCPAxis::atLeft), axisRect()->addAxis(QCPAxis::atRight)};
    for (int q = 0; q < kLogQuantityCount; ++q) {
        m_valueAxes[q]->setLabel(QString::fromUtf8(kQuantities[q].pszLabel));
        m_valueAxes[q]->setVisible(m_quantityShown[q]);
    }
}

void CLogPlot::CreateCursors() {
    for (int c = 0; c < kCursors; ++c) {
        auto* pLine = new QCPItemStraightLine(this);
        pLine->setPen(QPen(kCursorColors[c], 1.5, Qt::DashLine));
        pLine->setSelectable(false);
        for (QCPItemPosition* pPoint : {pLine->point1, pLine->point2}) {
            pPoint->setTypeX(QCPItemPosition::ptPlotCoords);
            pPoint->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
        auto* pLabel = new QCPItemText(this);
        pLabel->setText(QStringLiteral("光标%1").arg(c + 1));
        pLabel->setColor(kCursorColors[c]);
        pLabel->setSelectable(false);
        pLabel->position->setTypeX(QCPItemPosition::ptPlotCoords);
        pLabel->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        pLabel->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_cursors[c] = pLine;
        m_cursorLabels[c] = pLabel;
    }
}

// ---- the logs ----

void CLogPlot::SetLogs(const std::vector<CAcquireLog>* pLogs) {
    ClearCurves();
    m_pLogs = pLogs;
    for (std::size_t i = 0; i < m_pLogs->size(); ++i)
        AddCurves(i);
    ShowWholeNight();
    const QCPRange range = xAxis->range();
    SetCursorTime(0, range.lower + range.size() / 3);
    SetCursorTime(1, range.lower + range.size() * 2 / 3);
}

void CLogPlot::ClearCurves() {
    clearGraphs();
    m_curves.clear();
}

void CLogPlot::AddCurves(std::size_t iLog) {
    const CAcquireLog& log = (*m_pLogs)[iLog];
    SCurves& curves = m_curves.emplace_back();
    for (int q = 0; q < kLogQuantityCount; ++q) {
        QCPGraph* pGraph = addGraph(xAxis, m_valueAxes[q]);
        // A cosmetic pen (one pixel at any scale) draws the fastest.
        pGraph->setPen(QPen(StationColor(iLog), 0, kQuantities[q].ePen));
        pGraph->setName(QString::fromStdString(log.StationLabel()));
        if (q != 0) // one legend entry per station
            pGraph->removeFromLegend();
        curves.graphs[q] = pGraph;
    }
    ShowCurves(iLog);
}

void CLogPlot::LogsChanged() {
    while (m_curves.size() < m_pLogs->size()) // files that appeared since
        AddCurves(m_curves.size());
    Redraw(); // the summaries follow the rows as the curves are reduced
    replot(rpQueuedReplot);
}

void CLogPlot::ShowWholeNight() {
    if (!m_pLogs) // nothing opened yet
        return;
    double dFirst = std::numeric_limits<double>::max();
    double dLast = std::numeric_limits<double>::lowest();
    for (const CAcquireLog& log : *m_pLogs)
        if (log.Rows() > 0) {
            dFirst = std::min(dFirst, log.Times().front());
            dLast = std::max(dLast, log.Times().back());
        }
    if (dFirst > dLast)
        return;
    if (dLast - dFirst < 60) // a file just begun: at least a minute in view
        dLast = dFirst + 60;
    const QCPRange before = xAxis->range();
    xAxis->setRange(dFirst, dLast); // redraws through rangeChanged, when it changes
    if (xAxis->range() == before)   // other curves in the same range (files opened again)
        Redraw();
    replot(rpQueuedReplot);
}

// ---- drawing ----

void CLogPlot::Redraw() {
    if (!m_pLogs)
        return;
    const QCPRange range = xAxis->range();
    // A column per pixel at rest (per four during a step): a spike is one of the points at any zoom.
    const int nColumns = Columns();
    m_nColumns = nColumns;
    std::vector<SPlotSeries> series;
    std::vector<std::pair<QCPGraph*, int>> drawn; // graph and quantity of each series
    for (std::size_t i = 0; i < m_curves.size(); ++i)
        for (int q = 0; q < kLogQuantityCount; ++q)
            if (m_curves[i].graphs[q]->visible()) {
                series.push_back(Series(i, q));
                drawn.emplace_back(m_curves[i].graphs[q], q);
            }
    ReduceMinMaxAll(series, range.lower, range.upper, nColumns, m_reduced);
    std::array<SValueSpan, kLogQuantityCount> spans;
    for (std::size_t k = 0; k < drawn.size(); ++k)
        DrawPoints(drawn[k].first, m_reduced[k], spans[drawn[k].second]);
    for (int q = 0; q < kLogQuantityCount; ++q)
        FitValueAxis(q, spans[q]);
    // The date is shown where the view reaches into another day.
    auto ticker = qSharedPointerCast<QCPAxisTickerDateTime>(xAxis->ticker());
    const bool bDays = std::floor(range.lower / kSecondsPerDay) != std::floor(range.upper / kSecondsPerDay);
    ticker->setDateTimeFormat(bDays ? QStringLiteral("HH:mm\nyyyy-MM-dd") : QStringLiteral("HH:mm:ss"));
    for (int c = 0; c < kCursors; ++c)
        PlaceCursor(c);
}

int CLogPlot::Columns() const {
    return std::max(axisRect()->width() / (m_dRestPixelRatio > 0 ? kStepColumnPixels : 1), 1);
}

SPlotSeries CLogPlot::Series(std::size_t iLog, int nQuantity) {
    const CAcquireLog& log = (*m_pLogs)[iLog];
    const auto values = log.Values(static_cast<ELogQuantity>(nQuantity));
    // Summarised when first drawn (a quantity never shown costs nothing) and as rows come in; a log
    // read anew with fewer rows is summarised from scratch.
    SCurves& curves = m_curves[iLog];
    CMinMaxPyramid& pyramid = curves.pyramids[nQuantity];
    if (values.size() > pyramid.Size())
        pyramid.Extend(values);
    else if (values.size() < pyramid.Size())
        pyramid.Build(values);
    curves.breaks.Update(log.Times());
    return {log.Times(), values, &pyramid, curves.breaks.Rows()};
}

void CLogPlot::DrawPoints(QCPGraph* pGraph, const std::vector<SPlotPoint>& points, SValueSpan& span) {
    QVector<QCPGraphData> data(static_cast<qsizetype>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) {
        const SPlotPoint& point = points[k];
        data[static_cast<qsizetype>(k)] = QCPGraphData(point.t, point.v);
        if (!std::isnan(point.v)) {
            span.dMin = std::min(span.dMin, point.v);
            span.dMax = std::max(span.dMax, point.v);
        }
    }
    pGraph->data()->set(data, true);
}

void CLogPlot::FitValueAxis(int nQuantity, const SValueSpan& span) {
    if (span.dMin > span.dMax) // nothing drawn on this axis: it keeps its range
        return;
    // A flat line sits in the middle of a unit band instead of on the frame.
    const double dMargin = span.dMax > span.dMin ? (span.dMax - span.dMin) * 0.05 : 0.5;
    m_valueAxes[nQuantity]->setRange(span.dMin - dMargin, span.dMax + dMargin);
}

void CLogPlot::SetQuantityShown(ELogQuantity eQuantity, bool bShown) {
    const int q = static_cast<int>(eQuantity);
    m_quantityShown[q] = bShown;
    m_valueAxes[q]->setVisible(bShown);
    for (std::size_t i = 0; i < m_curves.size(); ++i)
        ShowCurves(i);
    Redraw();
    replot(rpQueuedReplot);
}

bool CLogPlot::QuantityShown(ELogQuantity eQuantity) const {
    return m_quantityShown[static_cast<int>(eQuantity)];
}

void CLogPlot::SetLogShown(std::size_t iLog, bool bShown) {
    if (iLog >= m_curves.size() || m_curves[iLog].bShown == bShown)
        return;
    m_curves[iLog].bShown = bShown;
    ShowCurves(iLog);
    if (QCPAbstractLegendItem* pItem = legend->itemWithPlottable(m_curves[iLog].graphs[0]))
        pItem->setTextColor(bShown ? Qt::black : Qt::lightGray);
    Redraw();
    replot(rpQueuedReplot);
    emit logShownChanged(iLog, bShown);
}

bool CLogPlot::LogShown(std::size_t iLog) const {
    return iLog < m_curves.size() && m_curves[iLog].bShown;
}

void CLogPlot::ShowCurves(std::size_t iLog) {
    for (int q = 0; q < kLogQuantityCount; ++q)
        m_curves[iLog].graphs[q]->setVisible(m_curves[iLog].bShown && m_quantityShown[q]);
}

QCPGraph* CLogPlot::Graph(std::size_t iLog, ELogQuantity eQuantity) const {
    return m_curves.at(iLog).graphs[static_cast<int>(eQuantity)];
}

bool CLogPlot::ExportPng(const QString& strPath, int nWidth, int nHeight) {
    Refine(); // the picture in full, also in the middle of a drag
    const QSize size(nWidth > 0 ? nWidth : width(), nHeight > 0 ? nHeight : height());
    const QRect windowViewport = viewport();
    // The curves reduced for the picture's width, then again for the window's.
    setViewport(QRect(QPoint(0, 0), size));
    updateLayout();
    Redraw();
    // Lighter compression than the default: a fifth faster to write, a file a third larger.
    const bool bSaved = savePng(strPath, size.width(), size.height(), 1.0, kPngQuality);
    setViewport(windowViewport);
    updateLayout();
    Redraw();
    return bSaved;
}

// ---- steps and rest ----

void CLogPlot::wheelEvent(QWheelEvent* pEvent) {
    BeginStep();
    QCustomPlot::wheelEvent(pEvent);
}

void CLogPlot::mouseMoveEvent(QMouseEvent* pEvent) {
    // A drag of the view, not of a cursor nor of a rubber band.
    if ((pEvent->buttons() & Qt::LeftButton) && m_nDraggedCursor < 0 && selectionRectMode() == QCP::srmNone)
        BeginStep();
    QCustomPlot::mouseMoveEvent(pEvent);
}

void CLogPlot::BeginStep() {
    if (m_dRestPixelRatio == 0) {
        m_dRestPixelRatio = bufferDevicePixelRatio();
        setBufferDevicePixelRatio(m_dRestPixelRatio * kStepResolution);
    }
    m_restTimer.start();
}

void CLogPlot::Refine() {
    m_restTimer.stop();
    if (m_dRestPixelRatio == 0)
        return;
    setBufferDevicePixelRatio(m_dRestPixelRatio);
    m_dRestPixelRatio = 0;
    Redraw();
    replot(rpQueuedReplot);
}

// ---- cursors ----

void CLogPlot::SetCursorTime(int nCursor, double dTime) {
    m_cursorTimes[nCursor] = dTime;
    PlaceCursor(nCursor);
    replot(rpQueuedReplot);
    emit cursorsMoved();
}

void CLogPlot::PlaceCursor(int nCursor) {
    const double dTime = m_cursorTimes[nCursor];
    m_cursors[nCursor]->point1->setCoords(dTime, 0);
    m_cursors[nCursor]->point2->setCoords(dTime, 1);
    m_cursorLabels[nCursor]->position->setCoords(dTime, 0);
}

// ---- mouse ----

void CLogPlot::OnMousePress(QMouseEvent* pEvent) {
    const double dTime = xAxis->pixelToCoord(pEvent->position().x());
    // The right button fetches the nearer cursor, which may be out of view after a zoom.
    if (pEvent->button() == Qt::RightButton) {
        SetCursorTime(std::abs(dTime - m_cursorTimes[0]) <= std::abs(dTime - m_cursorTimes[1]) ? 0 : 1, dTime);
        return;
    }
    // QCustomPlot tells of a press before it acts on it: here it learns what the drag will do.
    m_nDraggedCursor = -1;
    if (pEvent->button() == Qt::LeftButton)
        for (int c = 0; c < kCursors; ++c)
            if (std::abs(xAxis->coordToPixel(m_cursorTimes[c]) - pEvent->position().x()) <= kCursorGrabPixels)
                m_nDraggedCursor = c;
    setInteraction(QCP::iRangeDrag, m_nDraggedCursor < 0);
    setSelectionRectMode(pEvent->modifiers() & Qt::ControlModifier ? QCP::srmZoom : QCP::srmNone);
}

void CLogPlot::OnMouseMove(QMouseEvent* pEvent) {
    if (m_nDraggedCursor >= 0)
        SetCursorTime(m_nDraggedCursor, xAxis->pixelToCoord(pEvent->position().x()));
}

void CLogPlot::OnMouseRelease(QMouseEvent*) {
    m_nDraggedCursor = -1;
    setInteraction(QCP::iRangeDrag, true);
}

void CLogPlot::OnLegendClick(QCPLegend*, QCPAbstractLegendItem* pItem, QMouseEvent*) {
    auto* pPlottableItem = qobject_cast<QCPPlottableLegendItem*>(pItem);
    if (!pPlottableItem)
        return;
    for (std::size_t i = 0; i < m_curves.size(); ++i)
        if (m_curves[i].graphs[0] == pPlottableItem->plottable())
            SetLogShown(i, !m_curves[i].bShown);
}
