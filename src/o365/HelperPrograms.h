#pragma once
// The external helper programs and their request file "TorvidCreateMB.txt"
// in the data folder: the directory helper lists the mailboxes or groups of
// an Exchange organisation, the impersonation tool gives the administrator
// the impersonation right. Each request writes the file (mode 0600, as it
// holds the password), runs the program in the data folder and waits for it,
// reads the answer back where there is one, and deletes the file on every
// way out.
#include "MfcTypes.h"

#include <QByteArray>

// The directory helper: the "DirectoryHelperPath" setting, by default
// "DovrikMCPS.exe" beside the executable.
CString GetDirectoryHelperPath();
// The impersonation tool: the "ImpersonationToolPath" setting, by default
// "KelvoMCPS2013.exe" beside the executable.
CString GetImpersonationToolPath();
// Data folder + "TorvidCreateMB.txt".
CString GetHelperRequestFilePath();

// The bytes of a request: 8-bit lines separated by CR CR LF, the last line
// without a line end.
QByteArray BuildHelperRequest(const CList<CString>& listLines);

// One listing request, "GET_ALL_MAILBOXES" or "GET_ALL_GROUOPS", with the
// login, the password and the server (a fourth line only when not empty).
// Appends what the helper lists unless the list already holds it; the
// helper's error line or the reason it could not be started replaces
// strErrorMessage. True when the list is not empty at the end.
bool RunDirectoryHelper(const CString& strCommand, const CString& strUserName, const CString& strPassword,
                        const CString& strServer, CList<CString>& strListMailbox, CString& strErrorMessage);

// Runs the impersonation tool for the login; strErrorMessage gets the reason
// when the tool could not be run, and is left as passed otherwise.
void SetImpersonationRight(CString strUserName, CString strPassword, CString& strErrorMessage);
