#include "ui/traceviewerlauncher.h"

#include "platform/tracechannel.h"

#include <QCoreApplication>
#include <QProcess>

bool CTraceViewerLauncher::Start() {
    if (TraceChannelListening())
        return true;
    return QProcess::startDetached(ProgramPath(), {});
}

QString CTraceViewerLauncher::ProgramPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-traceview");
}
