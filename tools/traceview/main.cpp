// quorvel-traceview: the trace viewer as a window ("调试信息管理器"). Listens on the trace channel
// like quorvel-trace; --max-lines N sets how many lines it keeps (the oldest go first).

#include "platform/programversion.h"
#include "platform/tracechannel.h"
#include "platform/tracelistener.h"
#include "tools/traceview/traceviewmodel.h"
#include "tools/traceview/traceviewwindow.h"
#include "ui/qttranslation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "quorvel-traceview"))
        return 0;
    QApplication app(argc, argv);
    CQtTranslation::Install(); // Qt's own buttons and file dialogs in Chinese like the texts
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption maxLines(QStringLiteral("max-lines"),
                                      QStringLiteral("保留的行数（默认 20000，最早的先删）"), QStringLiteral("N"),
                                      QString::number(CTraceViewModel::kDefaultLineLimit));
    parser.addOption(maxLines);
    parser.process(app);

    const std::string strPath = TraceChannelPath(true);
    CTraceListener listener;
    if (strPath.empty() || !listener.Open(strPath)) {
        QMessageBox::warning(
            nullptr, QStringLiteral("调试信息管理器"),
            strPath.empty()
                ? QStringLiteral("调试信息的私有文件夹不安全，不能使用。")
                : QStringLiteral("无法监听 %1（已有另一个查看器在运行？）").arg(QString::fromStdString(strPath)));
        return 1;
    }
    CTraceViewWindow window(listener);
    window.Model().SetLineLimit(parser.value(maxLines).toInt());
    window.show();
    return app.exec();
}
