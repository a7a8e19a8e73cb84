#pragma once
// The process-wide IMAP session the migration engine reads messages through:
// gpImapChelkat (the client), gpIMAPChilkatAccountInfo (the account it was
// opened from) and gbConnected (logged in), all declared in Globals.h.
#include "MfcTypes.h"

class CImapFetchedMessage;

// Closes any open session, then connects and logs in a new one (two attempts,
// the second with the SSL flag inverted, never from TLS down to plain text).
// The caller reads gbConnected afterwards.
void InitilizeImap(CString strServerName, int nPortNumber, CString strLoginName, CString strLoginPassword,
                   bool bUseSSL, CString strProxyServer);
// Why the last InitilizeImap did not log in: the reason of each attempt,
// "; " between them; "" after a successful open.
CString GetImapSessionOpenError();
// Closes and destroys the session (both forms: a dropped session is never
// left open); gbConnected becomes false. The account record stays.
void UninitilizeImap(bool bFirstTime);
// Selects strFolderID on the session when it is logged in.
void SetImapFolder(CString strFolderID);
// Writes the fetched message to a new file named by a GUID in the data
// folder and returns its path; "" when there is no message, or "" with the
// reason in strError (the system's text, such as "No space left on device")
// when the file could not be written, in which case no file is left.
CString GetMimeFromFolderExChilkat(const CImapFetchedMessage* email, CString& strError);
