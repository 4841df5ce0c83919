/*
 * Start runs its checks in order and returns the first reason found, worded for the user; an empty
 * string means success. StartOrSay passes a reason on to the message box.
 */
#include "ui/traceviewerlauncher.h"

#include "platform/tracechannel.h"
#include "ui/messageservice.h"

#include <QCoreApplication>
#include <QProcess>

QString CTraceViewerLauncher::Start() {
    // Only one viewer can hold the channel: a second one would start and give up at once.
    if (TraceChannelListening())
        return QStringLiteral("调试信息窗口没有再启动: 已有一个查看器在接收调试信息（已打开的调试信息管理器，"
                              "或终端里的 quorvel-trace），调试信息都发往它。");
    if (TraceChannelPath(true).empty())
        return QStringLiteral("调试信息窗口无法启动: 调试信息的私有文件夹不安全，不能使用。");
    // The viewer runs detached and so outlives this program. Success means only that the process
    // was started.
    if (!QProcess::startDetached(ProgramPath(), {}))
        return QStringLiteral("调试信息窗口无法启动: ") + ProgramPath();
    return {};
}

void CTraceViewerLauncher::StartOrSay() {
    if (const QString strWhy = Start(); !strWhy.isEmpty())
        CMessageService::Alert(strWhy);
}

QString CTraceViewerLauncher::ProgramPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-traceview");
}
