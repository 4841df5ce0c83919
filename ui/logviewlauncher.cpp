#include "ui/logviewlauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

CLogViewLauncher::CLogViewLauncher()
    : m_fnStart([](const QString& strProgram, const QStringList& arguments) {
          return QProcess::startDetached(strProgram, arguments);
      }) {}

QString CLogViewLauncher::Start(const QString& strFolder, const QString& strFileName) const {
    if (!m_fnStart(ProgramPath(), Arguments(strFolder, strFileName)))
        return QStringLiteral("曲线查看程序无法启动: ") + ProgramPath();
    return {};
}

QString CLogViewLauncher::ProgramPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quorvel-logview");
}

QStringList CLogViewLauncher::Arguments(const QString& strFolder, const QString& strFileName) {
    // The folder joined with the common part of the names: the viewer opens the stations' files of
    // that name, and takes in those acquisition creates after it has started.
    return {QDir(QDir(strFolder).absolutePath()).filePath(strFileName)};
}
