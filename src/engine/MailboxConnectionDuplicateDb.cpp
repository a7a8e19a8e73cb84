// The connection object's duplicate database: the database of the folder pair
// being migrated is held in m_objSQLite.
#include "DuplicateDb.h"
#include "MailboxConnection.h"

bool CMailboxConnection::PrepareSqlLiteDb(QString strFolderID, QString subfolderInfo, bool ignoreDestination,
                                          QString& strError, DuplicateDbKind kind)
{
    return OpenDuplicateDb(m_objSQLite, strFolderID, subfolderInfo, ignoreDestination, strError, kind);
}

bool CMailboxConnection::GetIfDuplicateInSqlLite(QString strInternetMessageId, bool& bDuplicate, QString& strError)
{
    return FindKeyInDuplicateDb(m_objSQLite, strInternetMessageId, bDuplicate, strError);
}

bool CMailboxConnection::AddToSqlLite(QString strInternetMessageId, QString& strError)
{
    return AddKeyToDuplicateDb(m_objSQLite, strInternetMessageId, strError);
}
