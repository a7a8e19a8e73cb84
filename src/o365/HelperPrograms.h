#pragma once
// The external helper programs and their request file "TorvidCreateMB.txt"
// in the data folder: the directory helper lists the mailboxes or groups of
// an Exchange organisation, the impersonation tool gives the administrator
// the impersonation right. Each request writes the file (a secret file, as it
// holds the password; never into a folder that other accounts can change),
// runs the program in the data folder within the helper time limit, reads
// the answer back where there is one, and deletes the file on every way out.
#include <QList>
#include <QString>
#include "ProcessRunner.h"

#include <QByteArray>

// The directory helper: the "DirectoryHelperPath" setting, by default
// "DovrikMCPS.exe" beside the executable.
QString GetDirectoryHelperPath();
// The impersonation tool: the "ImpersonationToolPath" setting, by default
// "KelvoMCPS2013.exe" beside the executable.
QString GetImpersonationToolPath();
// Data folder + "TorvidCreateMB.txt".
QString GetHelperRequestFilePath();
// Removes the request file that a run ended by force left behind: it holds a
// password in the clear. Called at start-up.
void RemoveLeftoverHelperRequest();

// The time limit of the helper programs and of PowerShell, in milliseconds:
// the "HelperProgramTimeout" setting in seconds, 300 when unset or not a
// positive number.
int GetHelperProgramTimeout();
// Runs a helper program or PowerShell within that time limit and waits for
// it; on expiry it is stopped with everything it started (RunProcess).
ProcessEnd RunHelperProgram(const QString& strProgram, const QStringList& listArgs, const QByteArray& baStdIn,
                            QString& strError, const QString& strWorkingFolder = QString());

// The bytes of a request: 8-bit lines separated by CR CR LF, the last line
// without a line end.
QByteArray BuildHelperRequest(const QList<QString>& listLines);

// One listing request, "GET_ALL_MAILBOXES" or "GET_ALL_GROUOPS", with the
// login, the password and the server (a fourth line only when not empty).
// Appends what the helper lists unless the list already holds it; the
// helper's error line, or the reason it could not be started or was stopped
// at its time limit, replaces strErrorMessage. True when the list is not
// empty at the end.
bool RunDirectoryHelper(const QString& strCommand, const QString& strUserName, const QString& strPassword,
                        const QString& strServer, QList<QString>& strListMailbox, QString& strErrorMessage);

// Runs the impersonation tool for the login; strErrorMessage gets the reason
// when the tool could not be started or overran its time limit, and is left
// as passed otherwise.
void SetImpersonationRight(QString strUserName, QString strPassword, QString& strErrorMessage);
