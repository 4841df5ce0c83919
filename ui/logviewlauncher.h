#pragma once
// Starts the log viewer (quorvel-logview, installed next to this program) on the data files of one
// file name in a folder. How a program is started is a seam: tests look at what would be started.

#include <QString>
#include <QStringList>

#include <functional>

class CLogViewLauncher {
public:
    using CStarter = std::function<bool(const QString& strProgram, const QStringList& arguments)>;
    // Starts the viewer detached, with an argument list (no shell in between).
    CLogViewLauncher();
    explicit CLogViewLauncher(CStarter fnStart) : m_fnStart(std::move(fnStart)) {}

    // The viewer on the files strFileName_NN#.CSV in strFolder: empty when it started, else why not.
    QString Start(const QString& strFolder, const QString& strFileName) const;
    // The viewer program: beside the running executable, never looked up on PATH.
    static QString ProgramPath();
    static QStringList Arguments(const QString& strFolder, const QString& strFileName);

private:
    CStarter m_fnStart;
};
