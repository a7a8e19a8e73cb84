#pragma once
// Starts external programs from an argument list (never a shell string).
#include <QString>
#include <QStringList>

// Starts the program and waits for it to end, without a time limit.
// False with a reason when it cannot be started or crashes.
bool RunProcessAndWait(const QString& strProgram, const QStringList& listArgs, int& nExitCode,
                       QString& strError, const QString& strWorkingFolder = QString());
// Starts the program and returns at once.
bool StartProcessDetached(const QString& strProgram, const QStringList& listArgs, QString& strError);
