#pragma once
// The cursor panel under the plot: for every shown station and quantity the value at each cursor,
// the time and the value between them, and the minimum, maximum, average and failed readings
// between the cursors.

#include "model/acquirelog.h"

#include <QTableWidget>

#include <vector>

class CLogPlot;

class CCursorPanel : public QTableWidget {
    Q_OBJECT
public:
    enum EColumn { Station, Quantity, Value1, Value2, DeltaT, DeltaValue, Min, Max, Average, Failed, kColumns };

    explicit CCursorPanel(QWidget* pParent = nullptr);
    // The figures of plot's cursors over the shown curves of logs.
    void Show(const std::vector<CAcquireLog>& logs, const CLogPlot& plot);
};
