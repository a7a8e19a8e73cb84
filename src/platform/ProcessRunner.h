#pragma once
// Starts external programs from an argument list (never a shell string).
#include <QByteArray>
#include <QString>
#include <QStringList>

// How a run ended.
enum class ProcessEnd
{
    NotStarted, // the program could not be started
    Crashed,    // it started and was ended by a signal
    TimedOut,   // it overran its time limit and was stopped
    Exited,     // it ended on its own; nExitCode holds its exit code
};

// Starts the program in its own process group and waits for it to end.
// baStdIn is written to its standard input, which is then closed (so nothing
// passed that way touches a disk). nTimeoutMs > 0 limits the wait: when it
// runs out, the whole process group (the program and whatever it started)
// is killed and the program is waited for. strError gets the reason for
// every end but Exited.
ProcessEnd RunProcess(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                      int nTimeoutMs, int& nExitCode, QString& strError,
                      const QString& strWorkingFolder = QString());

// Starts the program and waits for it to end, without a time limit.
// False with a reason when it cannot be started or crashes.
bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode,
                       QString& strError, const QString& strWorkingFolder = QString());
// Starts the program and returns at once.
bool StartProcessDetached(const QString& strProgram, const QStringList& listArgs, QString& strError);
