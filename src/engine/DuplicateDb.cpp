#include "DuplicateDb.h"

#include "AppPaths.h"
#include "Hashing.h"
#include "Logs.h"
#include "ModifiedUtf7.h"
#include "SqliteStatements.h"
#include "TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// IF NOT EXISTS on the index too, so that reopening a database is not an
// error; SQLite stores both statements without the clause.
const char gchCreation[] = "CREATE TABLE IF NOT EXISTS EMAIL_ID_INFO ( mailid TEXT);"
                           "CREATE INDEX IF NOT EXISTS EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid)";
const char gchCount[] = "SELECT COUNT(*) FROM EMAIL_ID_INFO WHERE mailid = ?";
const char gchInsert[] = "INSERT INTO EMAIL_ID_INFO (mailid) VALUES (?)";
const char gchKeyFunction[] = "CCommonAsposeManager::GetIfDuplicateInSqlLiteAndAdd";

QString GetSqliteError(sqlite3* objSQLite)
{
    return objSQLite ? QString::fromUtf8(sqlite3_errmsg(objSQLite)) : QStringLiteral("out of memory");
}

bool FailOpen(sqlite3*& objSQLite, const QString& strText, QString& strError)
{
    strError = strText;
    WriteDeepErrorLogs("CCommonAsposeManager::PrepareSqlLiteDb", __LINE__, __FILE__, strText);
    CloseDuplicateDb(objSQLite);
    return false;
}

// Runs one statement with the key bound as its parameter; nCount is the
// first value of its first row (the count), 0 when it gave none.
bool RunKeyStatement(sqlite3* objSQLite, const char* chStatement, const QString& strKey, sqlite3_int64& nCount,
                     QString& strError)
{
    if (!objSQLite) {
        strError = QStringLiteral("The duplicate database is not open.");
        return false;
    }
    QList<QList<QString>> listRows;
    QString strSqliteError;
    if (RunCachedStatement(objSQLite, chStatement, {strKey}, &listRows, strSqliteError)) {
        nCount = listRows.value(0).value(0).toLongLong();
        return true;
    }
    strError = IsDuplicateDbHeldElsewhere(objSQLite)
                   ? QStringLiteral("The duplicate database \"%1\" is held by another program.")
                         .arg(GetDatabasePath(objSQLite))
                   : QStringLiteral("Duplicate database \"%1\": %2").arg(GetDatabasePath(objSQLite), strSqliteError);
    WriteDeepErrorLogs(gchKeyFunction, __LINE__, __FILE__, strError);
    return false;
}

} // namespace

QString GetDatabasePath(sqlite3* objSQLite)
{
    const char* chPath = objSQLite ? sqlite3_db_filename(objSQLite, "main") : nullptr;
    return chPath ? QFile::decodeName(chPath) : QString();
}

QString GetDuplicateDbFolder()
{
    return GetDataFolder() + QStringLiteral("DuplicateDb/");
}

QString GetDuplicateDbPath(const QString& strFolderID, const QString& subfolderInfo, bool ignoreDestination,
                           DuplicateDbKind kind)
{
    const QString strKind = kind == DuplicateDbKind::Archive         ? QStringLiteral("-archive")
                            : kind == DuplicateDbKind::PublicFolders ? QStringLiteral("-publicfolders")
                                                                     : QString();
    const QString strFolder = GetDuplicateDbFolder();
    // The marker is the primary mailbox's combined database itself.
    if (QFileInfo::exists(strFolder + QStringLiteral("combineddb.db")))
        return strFolder + QStringLiteral("combineddb") + strKind + QStringLiteral(".db");
    return strFolder + strFolderID + (ignoreDestination ? QString() : subfolderInfo) + strKind;
}

bool IsSpecialCaseFolder()
{
    return QFileInfo::exists(GetMarkerPath(QStringLiteral("SpecialCaseFolder")));
}

QString GetSpecialCaseDbName(const QString& strFolderID)
{
    const QByteArray baWire = MailboxIdToWire(strFolderID);
    const QString strDecoded = DecodeModifiedUtf7(baWire);
    if (EncodeModifiedUtf7(strDecoded) == baWire)
        return GetMD5HashOfText(strDecoded);
    return GetMD5HashOfText(strFolderID) + QStringLiteral("-raw");
}

bool OpenDuplicateDb(sqlite3*& objSQLite, const QString& strFolderID, const QString& subfolderInfo,
                     bool ignoreDestination, QString& strError, DuplicateDbKind kind)
{
    CloseDuplicateDb(objSQLite);
    QDir().mkpath(GetDuplicateDbFolder());
    const QString strPath = GetDuplicateDbPath(strFolderID, subfolderInfo, ignoreDestination, kind);

    // SQLite would make a new file readable by every account; the keys come
    // from a customer's mail. A database that exists is opened as it is, and
    // a file that cannot be made shows as SQLite's failure to open it.
    QString strCreateError;
    if (!QFileInfo::exists(strPath))
        CreateExclusiveFile(strPath, strCreateError);
    if (sqlite3_open_v2(QFile::encodeName(strPath).constData(), &objSQLite, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK)
        return FailOpen(objSQLite,
                        QStringLiteral("Unable to open the duplicate database \"%1\": %2")
                            .arg(strPath, GetSqliteError(objSQLite)),
                        strError);
    sqlite3_busy_timeout(objSQLite, kDuplicateDbBusyTimeoutMs);
    if (sqlite3_exec(objSQLite, gchCreation, nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailOpen(objSQLite,
                        QStringLiteral("Unable to prepare the duplicate database \"%1\": %2")
                            .arg(strPath, GetSqliteError(objSQLite)),
                        strError);
    if (sqlite3_exec(objSQLite, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(objSQLite, "PRAGMA journal_mode = MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailOpen(objSQLite,
                        QStringLiteral("Unable to set up the duplicate database \"%1\": %2")
                            .arg(strPath, GetSqliteError(objSQLite)),
                        strError);
    return true;
}

bool FindKeyInDuplicateDb(sqlite3* objSQLite, const QString& strInternetMessageId, bool& bDuplicate,
                          QString& strError)
{
    bDuplicate = false;
    sqlite3_int64 nCount = 0;
    if (!RunKeyStatement(objSQLite, gchCount, strInternetMessageId, nCount, strError))
        return false;
    bDuplicate = nCount != 0;
    return true;
}

bool AddKeyToDuplicateDb(sqlite3* objSQLite, const QString& strInternetMessageId, QString& strError)
{
    sqlite3_int64 nCount = 0;
    return RunKeyStatement(objSQLite, gchInsert, strInternetMessageId, nCount, strError);
}

bool IsDuplicateDbHeldElsewhere(sqlite3* objSQLite)
{
    return objSQLite != nullptr && sqlite3_errcode(objSQLite) == SQLITE_BUSY;
}

void CloseDuplicateDb(sqlite3*& objSQLite)
{
    if (!objSQLite)
        return;
    FinalizeStatements(objSQLite);
    // close_v2 releases the handle in every case.
    if (sqlite3_close_v2(objSQLite) != SQLITE_OK)
        WriteDeepErrorLogs("CCommonAsposeManager::CloseSqlLiteDb", __LINE__, __FILE__, GetSqliteError(objSQLite));
    objSQLite = nullptr;
}
