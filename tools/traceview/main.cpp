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

#include <iostream>

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "quorvel-traceview"))
        return 0;
    // The options are read before the window's application is made, so that --help and a wrong option
    // are answered without a display.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("调试信息管理器：显示本机各程序发到调试信息通道的各行。"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示本帮助。"));
    parser.addOption(help);
    const QCommandLineOption maxLines(QStringLiteral("max-lines"),
                                      QStringLiteral("保留的行数（默认 20000，最早的先删）"), QStringLiteral("N"),
                                      QString::number(CTraceViewModel::kDefaultLineLimit));
    parser.addOption(maxLines);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    bool bLimitOk = false;
    const int nLimit = parser.parse(arguments) ? parser.value(maxLines).toInt(&bLimitOk) : 0;
    const bool bHelp = parser.isSet(help);
    if (bHelp || !bLimitOk || nLimit < 1) {
        // An application without a display names the program in the usage and has Qt's words in Chinese.
        QCoreApplication core(argc, argv);
        CQtTranslation::Install();
        if (bHelp) {
            std::cout << parser.helpText().toStdString();
            return 0;
        }
        const QString strError = parser.errorText().isEmpty()
                                     ? QStringLiteral("--max-lines 应为正整数: ") + parser.value(maxLines)
                                     : parser.errorText();
        std::cerr << strError.toStdString() << "\n\n" << parser.helpText().toStdString();
        return 2;
    }

    QApplication app(argc, argv);
    CQtTranslation::Install(); // Qt's own buttons and file dialogs in Chinese like the texts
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
    window.Model().SetLineLimit(nLimit);
    window.show();
    return app.exec();
}
