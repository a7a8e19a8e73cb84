#include "ProcessRunner.h"

#include <QProcess>

bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode, QString& strError,
                       const QString& strWorkingFolder)
{
    bool bStarted = false;
    return RunProcessAndWait(strProgram, listArgs, QByteArray(), nExitCode, bStarted, strError, strWorkingFolder);
}

bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                       int& nExitCode, bool& bStarted, QString& strError, const QString& strWorkingFolder)
{
    bStarted = false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!strWorkingFolder.isEmpty())
        process.setWorkingDirectory(strWorkingFolder);
    process.start(strProgram, listArgs);
    if (!process.waitForStarted(-1)) {
        strError = QStringLiteral("\"%1\" could not be started: %2").arg(strProgram, process.errorString());
        return false;
    }
    bStarted = true;
    // The input is always closed, so a program that reads it sees its end
    // instead of waiting for more.
    if (!baStdIn.isEmpty())
        process.write(baStdIn);
    process.closeWriteChannel();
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
