// The connection object's duplicate database: the database of the folder pair
// being migrated is held in m_objSQLite.
#include "CommonAsposeManager.h"
#include "DuplicateDb.h"

bool CCommonAsposeManager::PrepareSqlLiteDb(CString strFolderID, CString subfolderInfo, bool ignoreDestination,
                                            CString& strError, DuplicateDbKind kind)
{
    return OpenDuplicateDb(m_objSQLite, strFolderID, subfolderInfo, ignoreDestination, strError, kind);
}

bool CCommonAsposeManager::GetIfDuplicateInSqlLite(CString strInternetMessageId, bool& bDuplicate, CString& strError)
{
    return FindKeyInDuplicateDb(m_objSQLite, strInternetMessageId, bDuplicate, strError);
}

bool CCommonAsposeManager::AddToSqlLite(CString strInternetMessageId, CString& strError)
{
    return AddKeyToDuplicateDb(m_objSQLite, strInternetMessageId, strError);
}
