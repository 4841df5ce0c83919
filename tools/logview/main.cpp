// quorvel-logview: the acquisition files of a night as curves.
//   quorvel-logview [--name NAME] FILE|FOLDER...   the window (a folder with --name: its NAME_NN#.CSV files)
//   quorvel-logview --export-png OUT.png [--from HH:MM --to HH:MM] FILE|FOLDER...
//   quorvel-logview --export-csv OUT [--from HH:MM --to HH:MM] FILE|FOLDER...
// The exports need no display. Exit status: 0 done, 1 nothing could be read or written, 2 bad arguments.

#include "model/acquirefile.h"
#include "model/acquirelogset.h"
#include "model/myproductorpara.h"
#include "tools/logview/core/clockrange.h"
#include "tools/logview/core/logviewcommand.h"
#include "tools/logview/logplot.h"
#include "tools/logview/logviewwindow.h"
#include "ui/qttranslation.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {
constexpr int kPngWidth = 1600;
constexpr int kPngHeight = 900;
// The form the acquisition page starts the viewer with, beside the usual ones.
constexpr const char* kNameUsage =
    "--name 文件名：文件夹打开其中该文件名的各工位文件（采集页的“查看曲线”这样启动）。\n";

// "--name NAME" (as the acquisition page starts the viewer) taken out of args: each folder among the
// paths then stands for its files of that name. A folder without them is left to the usual choice.
std::optional<std::string> TakeName(std::vector<std::string>& args) {
    for (auto it = args.begin(); it != args.end() && it + 1 != args.end(); ++it)
        if (*it == "--name") {
            std::string strName = *(it + 1);
            args.erase(it, it + 2);
            return strName;
        }
    return std::nullopt;
}

std::vector<std::string> FilesOfName(const std::vector<std::string>& vecPaths, const std::string& strName) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (const std::string& strPath : vecPaths) {
        std::error_code error;
        const std::size_t nBefore = files.size();
        if (fs::is_directory(strPath, error))
            for (int n = 1; n <= MAX_STATION; ++n)
                if (const std::string strFile = CAcquireFile::DataFileName(strPath, strName, n);
                    fs::exists(strFile, error))
                    files.push_back(strFile);
        if (files.size() == nBefore)
            files.push_back(strPath);
    }
    return files;
}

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
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::optional<std::string> name = TakeName(args);
    SLogViewCommand command = ParseLogViewCommand(args);
    if (!command.strError.empty()) {
        std::cerr << command.strError << "\n\n" << LogViewUsage() << kNameUsage;
        return 2;
    }
    if (name)
        command.vecPaths = FilesOfName(command.vecPaths, *name);
    switch (command.eMode) {
    case SLogViewCommand::EMode::Help:
        std::cout << LogViewUsage() << kNameUsage;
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
