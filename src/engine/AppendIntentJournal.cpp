#include "AppendIntentJournal.h"

#include "DuplicateDb.h"
#include "Hashing.h"
#include "Logs.h"
#include "SqliteStatements.h"
#include "TempFiles.h"

#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {
const char gchIntentTable[] = "CREATE TABLE IF NOT EXISTS APPEND_INTENT (folder TEXT NOT NULL, mailid TEXT NOT NULL, "
                              "marker TEXT NOT NULL, PRIMARY KEY (folder, mailid))";
const char gchWrite[] = "INSERT OR REPLACE INTO APPEND_INTENT (folder, mailid, marker) VALUES (?, ?, ?)";
const char gchRemove[] = "DELETE FROM APPEND_INTENT WHERE folder = ? AND mailid = ?";
const char gchSelect[] = "SELECT mailid, marker FROM APPEND_INTENT WHERE folder = ? ORDER BY rowid";
const char gchIntentCount[] = "SELECT COUNT(*) FROM APPEND_INTENT";
const char gchFunction[] = "CAppendIntentJournal";
} // namespace

QString CAppendIntentJournal::PathFor(const QString& strDatabasePath)
{
    return strDatabasePath + QStringLiteral(".intents");
}

QString CAppendIntentJournal::Marker(DuplicateDbKind kind, const QString& strFolderKey, const QString& strKey)
{
    return GetMD5HashOfText(strFolderKey + QLatin1Char('\n') + strKey + DuplicateDbKindSuffix(kind));
}

bool CAppendIntentJournal::Open(const QString& strDatabasePath, QString& strError)
{
    Close();
    m_strPath = PathFor(strDatabasePath);
    // A last user removing the journal is waited for as long as SQLite waits
    // for a database that another run holds.
    const FileLockResult users = m_users.Lock(m_strPath + QStringLiteral(".lock"), CFileLock::Opening::OpenOrCreate,
                                              CFileLock::Mode::Shared, kDuplicateDbBusyTimeoutMs, strError);
    if (users != FileLockResult::Locked) {
        if (users == FileLockResult::HeldElsewhere)
            strError = QStringLiteral("The upload journal \"%1\" is held by another program.").arg(m_strPath);
        WriteDeepErrorLogs(gchFunction, __LINE__, __FILE__, strError);
        return false;
    }
    // Made for this account only, as the duplicate database is; a file that
    // cannot be made shows as SQLite's failure to open it.
    QString strCreateError;
    if (!QFileInfo::exists(m_strPath))
        CreateExclusiveFile(m_strPath, strCreateError);
    const int nResult = sqlite3_open_v2(QFile::encodeName(m_strPath).constData(), &m_pDb,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (nResult == SQLITE_OK) {
        sqlite3_busy_timeout(m_pDb, kDuplicateDbBusyTimeoutMs);
        // The rollback journal stays while the file is open (its header is
        // cleared after each row), rather than being made and deleted for
        // every row; a write-ahead log would cost a second file and a shared
        // memory index for each folder's journal.
        if (sqlite3_exec(m_pDb, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(m_pDb, "PRAGMA journal_mode = PERSIST", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(m_pDb, gchIntentTable, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
    }
    strError = QStringLiteral("Unable to open the upload journal \"%1\": %2")
                   .arg(m_strPath, m_pDb ? QString::fromUtf8(sqlite3_errmsg(m_pDb)) : QStringLiteral("out of memory"));
    WriteDeepErrorLogs(gchFunction, __LINE__, __FILE__, strError);
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_users.Release();
    return false;
}

void CAppendIntentJournal::Close()
{
    if (!m_pDb)
        return;
    // Another user keeps the file as it is: it may write its next row there.
    const bool bLastUser = m_users.TryMakeExclusive();
    QList<QList<QString>> listRows;
    QString strError;
    const bool bEmpty = bLastUser && Run(gchIntentCount, {}, &listRows, strError) &&
                        listRows.value(0).value(0) == QStringLiteral("0");
    FinalizeStatements(m_pDb);
    sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    // The rollback journal holds nothing between rows: it goes with the file.
    if (bEmpty && QFile::remove(m_strPath))
        QFile::remove(m_strPath + QStringLiteral("-journal"));
    m_users.Release(bLastUser);
}

bool CAppendIntentJournal::Write(const QString& strFolderKey, const CAppendIntent& intent, QString& strError)
{
    return Run(gchWrite, {strFolderKey, intent.strKey, intent.strMarker}, nullptr, strError);
}

bool CAppendIntentJournal::Remove(const QString& strFolderKey, const QString& strKey, QString& strError)
{
    return Run(gchRemove, {strFolderKey, strKey}, nullptr, strError);
}

bool CAppendIntentJournal::OpenIntents(const QString& strFolderKey, QList<CAppendIntent>& listIntents,
                                       QString& strError)
{
    listIntents.clear();
    QList<QList<QString>> listRows;
    if (!Run(gchSelect, {strFolderKey}, &listRows, strError))
        return false;
    for (const QList<QString>& listRow : listRows)
        listIntents.append(CAppendIntent{listRow.value(0), listRow.value(1)});
    return true;
}

// One statement with its values bound in order; pRows receives the rows as text.
bool CAppendIntentJournal::Run(const char* chStatement, const QList<QString>& listValues,
                               QList<QList<QString>>* pRows, QString& strError)
{
    if (!m_pDb) {
        strError = QStringLiteral("The upload journal is not open.");
        return false;
    }
    QString strSqliteError;
    if (RunCachedStatement(m_pDb, chStatement, listValues, pRows, strSqliteError))
        return true;
    strError = QStringLiteral("Upload journal \"%1\": %2").arg(m_strPath, strSqliteError);
    WriteDeepErrorLogs(gchFunction, __LINE__, __FILE__, strError);
    return false;
}
