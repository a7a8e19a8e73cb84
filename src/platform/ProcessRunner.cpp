#include "ProcessRunner.h"

#include <QProcess>

bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode, QString& strError,
                       const QString& strWorkingFolder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!strWorkingFolder.isEmpty())
        process.setWorkingDirectory(strWorkingFolder);
    process.start(strProgram, listArgs);
    if (!process.waitForStarted(-1)) {
        strError = QStringLiteral("\"%1\" could not be started: %2").arg(strProgram, process.errorString());
        return false;
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit) {
        strError = QStringLiteral("\"%1\" ended abnormally.").arg(strProgram);
        return false;
    }
    nExitCode = process.exitCode();
    return true;
}

bool StartProcessDetached(const QString& strProgram, const QStringList& listArgs, QString& strError)
{
    if (!QProcess::startDetached(strProgram, listArgs)) {
        strError = QStringLiteral("\"%1\" could not be started.").arg(strProgram);
        return false;
    }
    return true;
}
