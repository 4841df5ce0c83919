// quorvel-logview: the acquisition files of a night as curves.
//   quorvel-logview FILE|FOLDER|FOLDER/NAME...      the window
//   quorvel-logview --export-png OUT.png [--from HH:MM --to HH:MM] FILE|FOLDER...
//   quorvel-logview --export-csv OUT [--from HH:MM --to HH:MM] FILE|FOLDER...
// The exports need no display. Exit status: 0 done, 1 nothing could be read or written, 2 bad arguments.

#include "model/acquirelogset.h"
#include "platform/programversion.h"
#include "tools/logview/core/clockrange.h"
#include "tools/logview/core/logviewcommand.h"
#include "tools/logview/logplot.h"
#include "tools/logview/logviewwindow.h"
#include "ui/qttranslation.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr int kPngWidth = 1600;
constexpr int kPngHeight = 900;

// The plot of the files at the size of a report page, written without showing a window.
int ExportPng(const SLogViewCommand& command) {
    CAcquireLogSet set;
    set.Load(command.vecPaths);
    for (const SLogMessage& message : set.Messages())
        std::cerr << message.Describe() << '\n';
    double dFirst = 0;
    double dLast = 0;
    if (!set.TimeSpan(dFirst, dLast)) {
        std::cerr << "没有可以画出的数据行。\n";
        return 1;
    }
    CLogPlot plot;
    plot.SetLogs(&set.Logs());
    const SLogRange range = ResolveClockRange(command.nFromSec, command.nToSec, dFirst, dLast);
    plot.xAxis->setRange(range.dFrom, range.dTo);
    if (!plot.ExportPng(QString::fromStdString(command.strOut), kPngWidth, kPngHeight)) {
        std::cerr << "图片无法保存: " << command.strOut << '\n';
        return 1;
    }
    std::cout << command.strOut << '\n';
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "quorvel-logview"))
        return 0;
    const SLogViewCommand command = ParseLogViewCommand(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.strError.empty()) {
        std::cerr << command.strError << "\n\n" << LogViewUsage();
        return 2;
    }
    switch (command.eMode) {
    case SLogViewCommand::EMode::Help:
        std::cout << LogViewUsage();
        return 0;
    case SLogViewCommand::EMode::ExportCsv:
        return RunCsvExport(command, std::cout, std::cerr);
    case SLogViewCommand::EMode::ExportPng:
        // Reports are made on machines without a display too.
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        break;
    case SLogViewCommand::EMode::Window:
        break;
    }
    QApplication app(argc, argv);
    if (command.eMode == SLogViewCommand::EMode::ExportPng)
        return ExportPng(command);
    CQtTranslation::Install(); // Qt's own buttons and file dialogs in Chinese like the texts
    CLogViewWindow window;
    window.show();
    if (!command.vecPaths.empty())
        window.Open(command.vecPaths);
    return app.exec();
}
