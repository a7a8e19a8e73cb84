#include "ProcessRunner.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

ProcessEnd RunProcess(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                      int nTimeoutMs, int& nExitCode, QString& strError, const QString& strWorkingFolder)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Its own group, so that a time-out also stops what the program started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    if (!strWorkingFolder.isEmpty())
        process.setWorkingDirectory(strWorkingFolder);
    process.start(strProgram, listArgs);
    if (!process.waitForStarted(-1)) {
        strError = QStringLiteral("\"%1\" could not be started: %2").arg(strProgram, process.errorString());
        return ProcessEnd::NotStarted;
    }
    // The input is always closed, so a program that reads it sees its end
    // instead of waiting for more.
    if (!baStdIn.isEmpty())
        process.write(baStdIn);
    process.closeWriteChannel();
    if (!process.waitForFinished(nTimeoutMs > 0 ? nTimeoutMs : -1) && process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished(-1);
        strError = QStringLiteral("\"%1\" did not end within %2 seconds and was stopped.")
                       .arg(strProgram, QString::number(nTimeoutMs / 1000.0));
        return ProcessEnd::TimedOut;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        // After a crash the exit code is the number of the signal.
        strError = QStringLiteral("\"%1\" ended by signal %2.").arg(strProgram).arg(process.exitCode());
        return ProcessEnd::Crashed;
    }
    nExitCode = process.exitCode();
    return ProcessEnd::Exited;
}

bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode, QString& strError,
                       const QString& strWorkingFolder)
{
    return RunProcess(strProgram, listArgs, QByteArray(), 0, nExitCode, strError, strWorkingFolder) == ProcessEnd::Exited;
}

bool StartProcessDetached(const QString& strProgram, const QStringList& listArgs, QString& strError)
{
    if (!QProcess::startDetached(strProgram, listArgs)) {
        strError = QStringLiteral("\"%1\" could not be started.").arg(strProgram);
        return false;
    }
    return true;
}
