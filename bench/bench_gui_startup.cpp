// Start-up and idle figures of the main window: the time from the confirmed model selection to the
// main window shown (port probe, pages, first paint), the CPU use of the idle window with its
// one-second banner timer, and the resident memory of the running tool.
//
//     bench_gui_startup               # 10 s idle measurement
//     bench_gui_startup --seconds 60

#include "app/dlg_selectchanpin.h"
#include "bench/processusage.h"
#include "ui/messagerecorder.h"
#include "tests/gui/guitestsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void RunEventLoopFor(int nMs) {
    QEventLoop loop;
    QTimer::singleShot(nMs, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int main(int argc, char* argv[]) {
    int nIdleSeconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            nIdleSeconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CGuiTestBench bench({1, 3, 5});
    CMessageRecorder boxes;

    // From the model dialog's OK to the main window on the screen, as start-up runs it.
    CDlg_SelectChanPin selection;
    selection.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    selection.accept();
    theAppData.ParaEnable_ByChanPin();
    CQuorvelDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    while (dlg.windowHandle() == nullptr || !dlg.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    dlg.repaint();
    const double dStartMs = timer.nsecsElapsed() / 1e6;

    RunEventLoopFor(1000); // settle: first timer ticks, posted status texts
    const double dCpuBefore = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunEventLoopFor(nIdleSeconds * 1000);
    const double dCpuPercent = 100.0 * (CpuSeconds() - dCpuBefore) / (wall.nsecsElapsed() / 1e9);

    std::printf("platform                      %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("start-up to main window shown %8.1f ms   (target < 1000 ms)\n", dStartMs);
    std::printf("idle CPU over %3d s           %8.2f %%    (target < 1 %% of one core)\n", nIdleSeconds, dCpuPercent);
    std::printf("resident memory               %8.1f MB   (target < 120 MB)\n", ResidentKb() / 1024.0);
    return 0;
}
