#include "DuplicateDb.h"

#include "AppPaths.h"
#include "Logs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

const char gchCreation[] = "CREATE TABLE IF NOT EXISTS EMAIL_ID_INFO ( mailid TEXT);"
                           "CREATE INDEX IF NOT EXISTS EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid)";
const char gchCount[] = "SELECT COUNT(*) FROM EMAIL_ID_INFO WHERE mailid = ?";
const char gchInsert[] = "INSERT INTO EMAIL_ID_INFO (mailid) VALUES (?)";

CString GetSqliteError(sqlite3* pDb)
{
    return pDb ? QString::fromUtf8(sqlite3_errmsg(pDb)) : QStringLiteral("out of memory");
}

} // namespace

CDuplicateDb::~CDuplicateDb()
{
    CloseSqlLiteDb();
}

CString CDuplicateDb::GetDuplicateDbFolder()
{
    return GetDataFolder() + QStringLiteral("DuplicateDb/");
}

CString CDuplicateDb::GetDuplicateDbPath(const CString& strFolderID, const CString& subfolderInfo,
                                         bool ignoreDestination)
{
    const CString strFolder = GetDuplicateDbFolder();
    const CString strCombined = strFolder + QStringLiteral("combineddb.db");
    if (QFileInfo::exists(strCombined))
        return strCombined;
    return strFolder + strFolderID + (ignoreDestination ? CString() : subfolderInfo);
}

bool CDuplicateDb::IsSpecialCaseFolder()
{
    return QFileInfo::exists(GetMarkerPath(QStringLiteral("SpecialCaseFolder")));
}

bool CDuplicateDb::FailPrepare(const CString& strText, CString& strError)
{
    strError = strText;
    WriteDeepErrorLogs("CCommonAsposeManager::PrepareSqlLiteDb", __LINE__, __FILE__, strText);
    CloseSqlLiteDb();
    return false;
}

bool CDuplicateDb::PrepareSqlLiteDb(const CString& strFolderID, const CString& subfolderInfo, bool ignoreDestination,
                                    CString& strError)
{
    CloseSqlLiteDb();
    QDir().mkpath(GetDuplicateDbFolder());
    const CString strPath = GetDuplicateDbPath(strFolderID, subfolderInfo, ignoreDestination);

    const int nOpen = sqlite3_open_v2(QFile::encodeName(strPath).constData(), &m_objSQLite,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (nOpen != SQLITE_OK)
        return FailPrepare(QStringLiteral("Unable to open the duplicate database \"%1\": %2")
                               .arg(strPath, GetSqliteError(m_objSQLite)),
                           strError);
    if (sqlite3_exec(m_objSQLite, gchCreation, nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailPrepare(QStringLiteral("Unable to prepare the duplicate database \"%1\": %2")
                               .arg(strPath, GetSqliteError(m_objSQLite)),
                           strError);
    if (sqlite3_exec(m_objSQLite, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_objSQLite, "PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailPrepare(QStringLiteral("Unable to set up the duplicate database \"%1\": %2")
                               .arg(strPath, GetSqliteError(m_objSQLite)),
                           strError);
    if (sqlite3_prepare_v2(m_objSQLite, gchCount, -1, &m_pCountStatement, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_objSQLite, gchInsert, -1, &m_pInsertStatement, nullptr) != SQLITE_OK)
        return FailPrepare(QStringLiteral("Unable to prepare the duplicate database \"%1\": %2")
                               .arg(strPath, GetSqliteError(m_objSQLite)),
                           strError);
    m_strPath = strPath;
    return true;
}

bool CDuplicateDb::GetIfDuplicateInSqlLite(const CString& strInternetMessageId, bool& bDuplicate, CString& strError)
{
    bDuplicate = false;
    if (!m_objSQLite) {
        strError = QStringLiteral("The duplicate database is not open.");
        return false;
    }
    const QByteArray key = strInternetMessageId.toUtf8();
    sqlite3_reset(m_pCountStatement);
    int nResult = sqlite3_bind_text(m_pCountStatement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    if (nResult == SQLITE_OK)
        nResult = sqlite3_step(m_pCountStatement);
    if (nResult == SQLITE_ROW) {
        bDuplicate = sqlite3_column_int64(m_pCountStatement, 0) != 0;
        sqlite3_reset(m_pCountStatement);
        return true;
    }
    strError = QStringLiteral("Unable to look up a message key in the duplicate database \"%1\": %2")
                   .arg(m_strPath, GetSqliteError(m_objSQLite));
    sqlite3_reset(m_pCountStatement);
    WriteDeepErrorLogs("CCommonAsposeManager::GetIfDuplicateInSqlLiteAndAdd", __LINE__, __FILE__, strError);
    return false;
}

bool CDuplicateDb::AddToSqlLite(const CString& strInternetMessageId, CString& strError)
{
    if (!m_objSQLite) {
        strError = QStringLiteral("The duplicate database is not open.");
        return false;
    }
    const QByteArray key = strInternetMessageId.toUtf8();
    sqlite3_reset(m_pInsertStatement);
    int nResult = sqlite3_bind_text(m_pInsertStatement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
    if (nResult == SQLITE_OK)
        nResult = sqlite3_step(m_pInsertStatement);
    if (nResult == SQLITE_DONE) {
        sqlite3_reset(m_pInsertStatement);
        return true;
    }
    strError = QStringLiteral("Unable to record a message key in the duplicate database \"%1\": %2")
                   .arg(m_strPath, GetSqliteError(m_objSQLite));
    sqlite3_reset(m_pInsertStatement);
    WriteDeepErrorLogs("CCommonAsposeManager::GetIfDuplicateInSqlLiteAndAdd", __LINE__, __FILE__, strError);
    return false;
}

void CDuplicateDb::CloseSqlLiteDb()
{
    sqlite3_finalize(m_pCountStatement);
    sqlite3_finalize(m_pInsertStatement);
    m_pCountStatement = nullptr;
    m_pInsertStatement = nullptr;
    if (m_objSQLite && sqlite3_close_v2(m_objSQLite) != SQLITE_OK)
        WriteDeepErrorLogs("CCommonAsposeManager::CloseSqlLiteDb", __LINE__, __FILE__, GetSqliteError(m_objSQLite));
    m_objSQLite = nullptr;
    m_strPath.clear();
}
