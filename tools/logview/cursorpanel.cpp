/*
 * Fills a read-only table with the figures at and between the plot's two cursors. Show takes the
 * cursor times and the visible curves from the plot and the readings from the logs, has
 * CursorStats work out each row, and turns the results into text. It keeps no figures between
 * calls, so it has to be called again after a cursor, the logs or the shown curves change.
 */
#include "tools/logview/cursorpanel.h"

#include "model/logtime.h"
#include "tools/logview/core/cursorstats.h"
#include "tools/logview/logplot.h"

#include <QHeaderView>

#include <cmath>
#include <cstdlib>

namespace {

// A value as the data files write it; a cursor before the first row or on a failed reading has none.
QString ValueText(double dValue) {
    return std::isnan(dValue) ? QStringLiteral("—") : QString::asprintf("%.3f", dValue);
}

// "-01:02:03" for a second cursor left of the first.
QString DurationText(double dSeconds) {
    // Rounded to whole seconds without the sign, which is put back in front. Hours are not wrapped
    // at a day: 90000 seconds read "25:00:00".
    const long long nTotal = std::llround(std::abs(dSeconds));
    return QString::asprintf("%s%02lld:%02lld:%02lld", dSeconds < 0 ? "-" : "", nTotal / 3600, nTotal / 60 % 60,
                             nTotal % 60);
}

QString ClockText(double dTime) {
    const std::tm tm = LogTimeToTm(dTime);
    return QString::asprintf("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}
} // namespace

CCursorPanel::CCursorPanel(QWidget* pParent) : QTableWidget(0, kColumns, pParent) {
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void CCursorPanel::Show(const std::vector<CAcquireLog>& logs, const CLogPlot& plot) {
    const double dCursor1 = plot.CursorTime(0);
    const double dCursor2 = plot.CursorTime(1);
    setHorizontalHeaderLabels(
        {QStringLiteral("工位"), QStringLiteral("量"), QStringLiteral("光标1 ") + ClockText(dCursor1),
         QStringLiteral("光标2 ") + ClockText(dCursor2), QStringLiteral("Δt"), QStringLiteral("Δ值"),
         QStringLiteral("最小"), QStringLiteral("最大"), QStringLiteral("平均"), QStringLiteral("失败次数")});
    // The rows are built afresh on each call, so curves hidden since the last one disappear.
    setRowCount(0);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        // The index i stands for the same log in logs and in the plot, so both must hold them in
        // the same order. A log the plot has no curves for yet counts as not shown.
        if (!plot.LogShown(i))
            continue;
        for (int q = 0; q < kLogQuantityCount; ++q) {
            const auto eQuantity = static_cast<ELogQuantity>(q);
            if (!plot.QuantityShown(eQuantity))
                continue;
            const SCursorStats stats = CursorStats(logs[i].Times(), logs[i].Values(eQuantity), dCursor1, dCursor2);
            const int nRow = rowCount();
            insertRow(nRow);
            // The order of the cells must follow EColumn and the header labels above; a new column
            // needs a change in all three.
            const QStringList cells = {QString::fromStdString(logs[i].StationLabel()),
                                       QString::fromUtf8(kLogQuantityNames[q]),
                                       ValueText(stats.dValue1),
                                       ValueText(stats.dValue2),
                                       DurationText(stats.dDeltaT),
                                       ValueText(stats.dDeltaValue),
                                       ValueText(stats.dMin),
                                       ValueText(stats.dMax),
                                       ValueText(stats.dAverage),
                                       QString::number(stats.nFailed)};
            for (int c = 0; c < kColumns; ++c)
                setItem(nRow, c, new QTableWidgetItem(cells[c]));
        }
    }
}
