#pragma once
// The process-wide IMAP session the migration engine reads messages through:
// gpImapSessionClient (the client), gpImapSessionAccount (the account it was
// opened from) and gbConnected (logged in), all declared in Globals.h.
#include <QList>
#include <QString>

class CHandOffFile;
class CImapFetchedMessage;

// Closes any open session, then connects and logs in a new one (two attempts;
// after a failed connect the second has the SSL flag inverted, never from TLS
// down to plain text; after a refused login it logs in again over the same
// transport). The caller reads gbConnected afterwards.
void InitializeImap(QString strServerName, int nPortNumber, QString strLoginName, QString strLoginPassword,
                    bool bUseSSL, QString strProxyServer);
// Why the last InitializeImap did not log in: the server's last refusal of
// the login, or else the reason of each attempt, "; " between them; "" after
// a successful open.
QString GetImapSessionOpenError();
// Closes and destroys the session (both forms: a dropped session is never
// left open); gbConnected becomes false. The account record stays. Read
// marks that the session lost are logged (CSessionReadMarks).
void UninitializeImap(bool bFirstTime);
// Selects strFolderID on the session when it is logged in.
void SetImapFolder(QString strFolderID);
// Writes the fetched message to a new hand-off file, which stays held (and
// then removed) by the object file, and returns its path; "" when there is no
// message, or "" with the reason in strError (the system's text, such as "No
// space left on device") when the file could not be written, in which case
// no file is left. A large message moves into the file (see
// CHandOffFile::Write): the file's ReadBack gives it back.
QString WriteFetchedMessageFile(CImapFetchedMessage* email, CHandOffFile& file, QString& strError);
