// Draw figures of the log viewer on a generated night (32 stations, one row a second, 86,400 rows
// each): the reading in the window (worker, progress) with the longest stall of the window meanwhile,
// the first overview drawn after reading, the redraw after a wheel step and after a drag step (mean and
// worst of several) and the view drawn in full once the input rests, and the PNG export. The plot is
// drawn at 1600 x 900.
//
//     bench_gui_logview
//     bench_gui_logview --stations 6 --rows 28800 --period 1 --keep DIR   # leaves the files in DIR
//     bench_gui_logview --stations 6 --rows 28800 --shot FILE.png           # also saves the window

#include "bench/processusage.h"
#include "tools/logview/core/nightgenerator.h"
#include "tools/logview/logplot.h"
#include "tools/logview/logviewwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int kRedraws = 20;

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct SCost {
    double dWallMs;
    double dCpuMs;
};

// fnChange and the replot it asked for (the wheel draws on the spot, the rest when the events are next
// handled), as the window does it.
SCost RedrawCost(const std::function<void()>& fnChange) {
    const double dCpu = ThreadCpuMs();
    QElapsedTimer timer;
    timer.start();
    fnChange();
    QCoreApplication::processEvents();
    return {Ms(timer), ThreadCpuMs() - dCpu};
}

void PrintFigures(const std::string& strWhat, const std::vector<SCost>& costs) {
    double dWall = 0;
    double dCpu = 0;
    double dWorst = 0;
    for (const SCost& cost : costs) {
        dWall += cost.dWallMs;
        dCpu += cost.dCpuMs;
        dWorst = std::max(dWorst, cost.dWallMs);
    }
    const auto n = static_cast<double>(costs.size());
    std::printf("%-44s mean %6.1f ms (CPU %6.1f ms), worst %6.1f ms\n", strWhat.c_str(), dWall / n, dCpu / n, dWorst);
}

void Wheel(CLogPlot& plot, QPoint pos, int nDelta) {
    QWheelEvent event(pos, plot.mapToGlobal(pos), QPoint(), QPoint(0, nDelta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &event);
}

// Steps as a user takes them, each drawn on the spot, and the view drawn in full once the input rests:
// two wheel steps in or out at points over the whole night, and a drag of 40 pixels.
void MeasureRedraws(CLogPlot& plot, const std::string& strShown) {
    std::vector<SCost> firstZooms; // the first step after a rest also sets up the half resolution
    std::vector<SCost> zooms;
    std::vector<SCost> pans;
    std::vector<SCost> rests;
    const int nY = plot.axisRect()->center().y();
    for (int i = 0; i < kRedraws; ++i) {
        plot.ShowWholeNight();
        plot.Refine();
        QCoreApplication::processEvents(); // the whole night drawn before the wheel turns
        const QPoint at(plot.axisRect()->left() + plot.axisRect()->width() * (2 * i + 1) / (2 * kRedraws), nY);
        firstZooms.push_back(RedrawCost([&] { Wheel(plot, at, i % 2 ? -120 : 120); }));
        zooms.push_back(RedrawCost([&] { Wheel(plot, at, i % 2 ? -120 : 120); }));
        rests.push_back(RedrawCost([&] { plot.Refine(); }));
        QTest::mousePress(&plot, Qt::LeftButton, {}, at);
        pans.push_back(RedrawCost([&] { QTest::mouseMove(&plot, at + QPoint(40, 0)); }));
        QTest::mouseRelease(&plot, Qt::LeftButton, {}, at + QPoint(40, 0));
        rests.push_back(RedrawCost([&] { plot.Refine(); }));
    }
    PrintFigures("first wheel step, " + strShown, firstZooms);
    PrintFigures("next wheel step, " + strShown, zooms);
    PrintFigures("pan step (drag), " + strShown, pans);
    PrintFigures("at rest, a column per pixel, " + strShown, rests);
}
} // namespace

int main(int argc, char* argv[]) {
    SNightPlan plan;
    plan.vecStations.clear();
    int nStations = 32;
    plan.nRows = 86400;
    plan.nGapEvery = 997;
    QString strKeep;
    QString strShot;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--stations") == 0)
            nStations = std::clamp(std::atoi(argv[i + 1]), 1, 32);
        else if (std::strcmp(argv[i], "--rows") == 0)
            plan.nRows = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--period") == 0)
            plan.nPeriodSec = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            strKeep = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--shot") == 0)
            strShot = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir temporary;
    plan.strFolder = (strKeep.isEmpty() ? temporary.path() : strKeep).toStdString();
    for (int n = 1; n <= nStations; ++n)
        plan.vecStations.push_back(n);
    plan.tmStart.tm_year = 2020 - 1900;
    plan.tmStart.tm_mon = 2;
    plan.tmStart.tm_mday = 22;
    plan.tmStart.tm_hour = 18;
    plan.nSpikeRow = plan.nRows / 3;
    std::string strError;
    if (!GenerateNight(plan, strError)) {
        std::fprintf(stderr, "%s\n", strError.c_str());
        return 1;
    }
    std::printf("night: %d stations x %d rows in %s\n", nStations, plan.nRows, plan.strFolder.c_str());

    CLogViewWindow window;
    window.resize(1900, 1200);
    window.show();
    CLogPlot& plot = *window.Plot();
    // The window's event loop while the worker reads: the longest time between two 10 ms ticks.
    QElapsedTimer tick;
    double dStallMs = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        dStallMs = std::max(dStallMs, Ms(tick));
        tick.restart();
    });
    QSignalSpy loaded(&window, &CLogViewWindow::loaded);
    QElapsedTimer timer;
    timer.start();
    tick.start();
    heartbeat.start(10);
    window.Open({plan.strFolder});
    loaded.wait(60000);
    heartbeat.stop();
    std::printf("%-44s %7.1f ms (window stalled at most %.1f ms)\n", "open (read on the worker, drawn)", Ms(timer),
                dStallMs);
    std::printf("%-44s %7ld MB\n", "resident memory", ResidentKb() / 1024);
    if (!strShot.isEmpty()) {
        window.resize(1400, 860);
        QTest::qWait(300); // laid out and drawn at rest
        window.grab().save(strShot);
        window.resize(1900, 1200);
    }

    plot.resize(1600, 900);
    std::vector<SCost> first;
    for (int i = 0; i < 5; ++i)
        first.push_back(RedrawCost([&] { plot.SetLogs(&window.LogSet()->Logs()); }));
    PrintFigures("first overview (curves set, drawn)", first);

    // The pressure of every station as the window first shows it, then all four quantities.
    MeasureRedraws(plot, "pressure");
    for (int q = 0; q < kLogQuantityCount; ++q)
        plot.SetQuantityShown(static_cast<ELogQuantity>(q), true);
    MeasureRedraws(plot, "4 quantities");

    QTemporaryDir pngFolder;
    std::vector<SCost> exports;
    for (int i = 0; i < 5; ++i) {
        const double dCpu = ThreadCpuMs();
        QElapsedTimer exportTimer;
        exportTimer.start();
        plot.ExportPng(pngFolder.filePath(QStringLiteral("night.png")), 1600, 900);
        exports.push_back({Ms(exportTimer), ThreadCpuMs() - dCpu});
    }
    PrintFigures("PNG export 1600 x 900", exports);
    return 0;
}
