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
const char gchHasKeyTable[] =
    "SELECT COUNT(*) FROM main.sqlite_master WHERE type = 'table' AND name = 'EMAIL_ID_INFO'";
const char gchAttachEarlier[] = "ATTACH DATABASE ? AS earlier";
const char gchEarlierMark[] = "PRAGMA earlier.user_version";
const char gchEarlierHasKeyTable[] =
    "SELECT COUNT(*) FROM earlier.sqlite_master WHERE type = 'table' AND name = 'EMAIL_ID_INFO'";
const char gchTakeEarlierKeys[] = "INSERT INTO main.EMAIL_ID_INFO (mailid) SELECT mailid FROM earlier.EMAIL_ID_INFO";
const char gchMark[] = "PRAGMA main.user_version";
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

// The mark a database carries in SQLite's user_version: the kind of
// destination whose run wrote it. Databases that an earlier version or
// another program wrote carry SQLite's default, 0.
int KindMark(DuplicateDbKind kind)
{
    switch (kind) {
    case DuplicateDbKind::PrimaryMailbox:
        return 1;
    case DuplicateDbKind::Archive:
        return 2;
    case DuplicateDbKind::PublicFolders:
        return 3;
    }
    return 0;
}

bool Execute(sqlite3* objSQLite, const QByteArray& baStatement, QString& strError)
{
    if (sqlite3_exec(objSQLite, baStatement.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    strError = GetSqliteError(objSQLite);
    return false;
}

// The first value of the statement's first row, as a number.
bool QueryNumber(sqlite3* objSQLite, const char* chStatement, sqlite3_int64& nValue, QString& strError)
{
    QList<QList<QString>> listRows;
    if (!RunCachedStatement(objSQLite, chStatement, {}, &listRows, strError))
        return false;
    nValue = listRows.value(0).value(0).toLongLong();
    return true;
}

bool SetMark(sqlite3* objSQLite, const char* chSchema, DuplicateDbKind kind, QString& strError)
{
    return Execute(objSQLite, QByteArray("PRAGMA ") + chSchema + ".user_version = " + QByteArray::number(KindMark(kind)),
                   strError);
}

// Inside the transaction that creates a new database of the archive or the
// public folders, once its table exists: the keys of the database attached as
// "earlier" (the pair's plain-named one) become its own when no run of this
// program has marked that one, which is then marked as taken by this kind. A
// database that a primary-mailbox run wrote, or that another kind took
// first, stays its own.
bool TakeOverEarlierKeys(sqlite3* objSQLite, DuplicateDbKind kind, QString& strError)
{
    sqlite3_int64 nMark = 0;
    sqlite3_int64 nTables = 0;
    if (!QueryNumber(objSQLite, gchEarlierMark, nMark, strError))
        return false;
    if (nMark != 0)
        return true;
    if (!QueryNumber(objSQLite, gchEarlierHasKeyTable, nTables, strError))
        return false;
    return (nTables == 0 || Execute(objSQLite, gchTakeEarlierKeys, strError)) &&
           SetMark(objSQLite, "earlier", kind, strError);
}

// Whether a new database of the archive or the public folders takes over
// the keys of the pair's plain-named database at strEarlierPath (see
// TakeOverEarlierKeys): it has no key table yet and that file exists.
bool TakesOverEarlierKeys(sqlite3* objSQLite, const QString& strEarlierPath, bool& bTakeOver, QString& strError)
{
    sqlite3_int64 nTables = 1;
    if (!strEarlierPath.isEmpty() && QFileInfo::exists(strEarlierPath) &&
        !QueryNumber(objSQLite, gchHasKeyTable, nTables, strError))
        return false;
    bTakeOver = nTables == 0;
    return true;
}

// Makes sure the table and its index exist and the database carries its
// kind's mark, in one transaction. strEarlierPath: the plain-named database
// whose keys a new database of another kind takes over, or "".
bool PrepareKeyTable(sqlite3* objSQLite, DuplicateDbKind kind, const QString& strEarlierPath, QString& strError)
{
    const bool bTakeOver = !strEarlierPath.isEmpty();
    // The transaction holds both files from the start, so that no other run
    // takes the earlier keys meanwhile.
    bool bPrepared =
        (!bTakeOver || RunCachedStatement(objSQLite, gchAttachEarlier, {strEarlierPath}, nullptr, strError)) &&
        Execute(objSQLite, "BEGIN IMMEDIATE", strError) && Execute(objSQLite, gchCreation, strError) &&
        (!bTakeOver || TakeOverEarlierKeys(objSQLite, kind, strError));
    if (!bPrepared && bTakeOver)
        strError = QStringLiteral("the keys of \"%1\" could not be taken over: %2").arg(strEarlierPath, strError);
    sqlite3_int64 nMark = 0;
    bPrepared = bPrepared && QueryNumber(objSQLite, gchMark, nMark, strError) &&
                (nMark == KindMark(kind) || SetMark(objSQLite, "main", kind, strError)) &&
                Execute(objSQLite, "COMMIT", strError);
    if (!bPrepared)
        sqlite3_exec(objSQLite, "ROLLBACK", nullptr, nullptr, nullptr);
    if (bTakeOver)
        sqlite3_exec(objSQLite, "DETACH DATABASE earlier", nullptr, nullptr, nullptr);
    return bPrepared;
}

// The connection's settings: nothing is flushed to the disk, and each
// transaction keeps its rollback journal in a file beside the database, not
// in memory, so that a killed process leaves it for the next opening to play
// back. The file itself is written as with SQLite's defaults.
bool ApplyConnectionSettings(sqlite3*& objSQLite, const QString& strPath, QString& strError)
{
    if (sqlite3_exec(objSQLite, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(objSQLite, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    return FailOpen(objSQLite,
                    QStringLiteral("Unable to set up the duplicate database \"%1\": %2")
                        .arg(strPath, GetSqliteError(objSQLite)),
                    strError);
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

QString DuplicateDbKindSuffix(DuplicateDbKind kind)
{
    return kind == DuplicateDbKind::Archive         ? QStringLiteral("-archive")
           : kind == DuplicateDbKind::PublicFolders ? QStringLiteral("-publicfolders")
                                                    : QString();
}

QString GetDuplicateDbPath(const QString& strFolderID, const QString& subfolderInfo, bool ignoreDestination,
                           DuplicateDbKind kind)
{
    const QString strKind = DuplicateDbKindSuffix(kind);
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
    if (!ApplyConnectionSettings(objSQLite, strPath, strError))
        return false;
    const QString strPlainPath =
        GetDuplicateDbPath(strFolderID, subfolderInfo, ignoreDestination, DuplicateDbKind::PrimaryMailbox);
    const auto fnFailPrepare = [&](const QString& strPrepareError) {
        return FailOpen(
            objSQLite,
            QStringLiteral("Unable to prepare the duplicate database \"%1\": %2").arg(strPath, strPrepareError),
            strError);
    };
    QString strPrepareError;
    bool bTakeOver = false;
    if (!TakesOverEarlierKeys(objSQLite, strPlainPath == strPath ? QString() : strPlainPath, bTakeOver,
                              strPrepareError))
        return fnFailPrepare(strPrepareError);
    if (!PrepareKeyTable(objSQLite, kind, bTakeOver ? strPlainPath : QString(), strPrepareError))
        return fnFailPrepare(strPrepareError);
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
