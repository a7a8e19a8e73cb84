#pragma once
// Starts external programs from an argument list (never a shell string).
#include <QByteArray>
#include <QString>
#include <QStringList>

// Starts the program and waits for it to end, without a time limit.
// False with a reason when it cannot be started or crashes.
bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode,
                       QString& strError, const QString& strWorkingFolder = QString());
// As above, and also: baStdIn is written to the program's standard input,
// which is then closed (so nothing passed that way touches a disk), and
// bStarted tells a program that could not be started from one that started
// and then crashed.
bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                       int& nExitCode, bool& bStarted, QString& strError,
                       const QString& strWorkingFolder = QString());
// Starts the program and returns at once.
bool StartProcessDetached(const QString& strProgram, const QStringList& listArgs, QString& strError);
