#pragma once
// The output waveform window: an explanatory diagram of the five switch-output modes of the
// parameter settings page. A pressure curve crosses the set point (SP) and the reset point (RP);
// below it, the output of each mode over the same time, with the hysteresis between the two points
// and the two delays (before the output becomes active, before it resets) marked.
//
// A top-level window without parent, created once by the main window and then only shown. The
// diagram is drawn with vector painting on a fixed logical canvas scaled to the window, so it stays
// sharp at any size.

#include <QWidget>

#include <vector>

class QPainter;

class CDlg_WavePicture : public QWidget {
    Q_OBJECT
public:
    CDlg_WavePicture();

    static constexpr int kModes = 5;
    static constexpr int kSamples = 1000;
    // The output (true = active) of mode nMode at each sample of the diagram's time axis.
    static std::vector<bool> ModeOutput(int nMode);
    // The normalised pressure (0 bottom .. 1 top of the plot) at time t (0..1).
    static double Pressure(double dTime);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void DrawPressurePlot(QPainter& painter) const;
    void DrawModeRow(QPainter& painter, int nMode) const;
    void DrawDelayMarks(QPainter& painter, const std::vector<bool>& output, double dRowTop) const;
    void DrawLegend(QPainter& painter) const;
    double TimeX(double dTime) const;
    double PressureY(double dPressure) const;
};
