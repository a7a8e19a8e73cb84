// The duplicate database: file naming, schema, look-up and recording, reuse
// and the failures a caller must see.
#include "DuplicateDb.h"
#include "Hashing.h"
#include "MailboxConnection.h"
#include "SqliteDiskUse.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString Md5Text(const QString& strText)
{
    return QString::fromLatin1(QCryptographicHash::hash(strText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// All deep error records written so far, as text.
QString ReadDeepLogs(const QString& strDataFolder)
{
    QString strText;
    const QDir folder(strDataFolder + QStringLiteral("DEEP_LOGS"));
    for (const QString& strName : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(strName));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            strText += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
    }
    return strText;
}

// The connection as the connection object holds it, closed at the end.
struct CDbHolder
{
    ~CDbHolder() { CloseDuplicateDb(m_objSQLite); }
    bool Open(const QString& strFolderID, const QString& subfolderInfo, bool ignoreDestination, QString& strError,
              DuplicateDbKind kind = DuplicateDbKind::PrimaryMailbox)
    {
        return OpenDuplicateDb(m_objSQLite, strFolderID, subfolderInfo, ignoreDestination, strError, kind);
    }
    QString Path() const { return QFile::decodeName(sqlite3_db_filename(m_objSQLite, "main")); }
    bool Find(const QString& strKey, bool& bDuplicate, QString& strError)
    {
        return FindKeyInDuplicateDb(m_objSQLite, strKey, bDuplicate, strError);
    }
    bool Add(const QString& strKey, QString& strError) { return AddKeyToDuplicateDb(m_objSQLite, strKey, strError); }

    sqlite3* m_objSQLite = nullptr;
};

// SQLite's user_version of a database file, -1 when it cannot be read.
int UserVersion(const QString& strPath)
{
    sqlite3* pDb = nullptr;
    sqlite3_stmt* pStatement = nullptr;
    int nVersion = -1;
    if (sqlite3_open_v2(QFile::encodeName(strPath).constData(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, "PRAGMA user_version", -1, &pStatement, nullptr) == SQLITE_OK &&
        sqlite3_step(pStatement) == SQLITE_ROW)
        nVersion = sqlite3_column_int(pStatement, 0);
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    return nVersion;
}

class DuplicateDbTest : public ::testing::Test
{
protected:
    DuplicateDbTest()
        : m_strDataFolder(m_temp.Path() + QStringLiteral("Données/")),
          m_settings({{QStringLiteral("DataFolder"), m_strDataFolder},
                      {QStringLiteral("MarkerFolder"), m_temp.Path() + QStringLiteral("markers/")}})
    {
        QDir().mkpath(m_strDataFolder + QStringLiteral("DEEP_LOGS"));
        QDir().mkpath(m_temp.Path() + QStringLiteral("markers"));
    }

    QString DbFolder() const { return m_strDataFolder + QStringLiteral("DuplicateDb/"); }

    CTempFolder m_temp;
    QString m_strDataFolder;
    CScopedSettings m_settings;
};

TEST_F(DuplicateDbTest, FileNamesOfFolderPairs)
{
    struct Case
    {
        QString strSource;
        QString strDestination;
        bool bIgnoreDestination;
        DuplicateDbKind kind;
        QString strExpectedName;
    };
    const QString strSource = QStringLiteral("INBOX\\Entwürfe");
    const QString strDestination = QStringLiteral("müller@example.comINBOX\\EntwürfeArchiv\\");
    const QString strPair = Md5Text(strSource) + Md5Text(strDestination);
    // The primary mailbox keeps the names every database on disk has; the
    // archive and the public folders of the same pair have their own.
    const Case arrCases[] = {
        {QStringLiteral("Inbox"), QStringLiteral("bob@example.comInbox"), false, DuplicateDbKind::PrimaryMailbox,
         Md5Text(QStringLiteral("Inbox")) + Md5Text(QStringLiteral("bob@example.comInbox"))},
        {strSource, strDestination, false, DuplicateDbKind::PrimaryMailbox, strPair},
        {strSource, strDestination, true, DuplicateDbKind::PrimaryMailbox, Md5Text(strSource)},
        {strSource, strDestination, false, DuplicateDbKind::Archive, strPair + QStringLiteral("-archive")},
        {strSource, strDestination, false, DuplicateDbKind::PublicFolders, strPair + QStringLiteral("-publicfolders")},
        {strSource, strDestination, true, DuplicateDbKind::Archive, Md5Text(strSource) + QStringLiteral("-archive")},
        {strSource, strDestination, true, DuplicateDbKind::PublicFolders,
         Md5Text(strSource) + QStringLiteral("-publicfolders")},
    };
    for (const Case& test : arrCases) {
        CDbHolder db;
        QString strError;
        ASSERT_TRUE(db.Open(GetMD5HashOfText(test.strSource), GetMD5HashOfText(test.strDestination),
                            test.bIgnoreDestination, strError, test.kind))
            << strError.toStdString();
        EXPECT_EQ(db.Path(), DbFolder() + test.strExpectedName);
        EXPECT_TRUE(QFileInfo(DbFolder() + test.strExpectedName).isFile());
    }
    EXPECT_EQ(QDir(DbFolder()).entryList(QDir::Files).size(), std::size(arrCases));
}

// The SpecialCaseFolder database is named by the source folder's decoded
// name, as it was before folders were named as the server sends them; a
// name that is not the canonical form of its text gets a name of another
// shape, so it never shares the database of the folder it decodes like.
TEST_F(DuplicateDbTest, SpecialCaseNameOfEachServerName)
{
    const struct
    {
        QString strFolderID;
        QString strExpected;
    } kCases[] = {
        {QStringLiteral("INBOX"), Md5Text(QStringLiteral("INBOX"))},
        {QStringLiteral("Work/Sub"), Md5Text(QStringLiteral("Work/Sub"))},
        {QStringLiteral("Donn&AOk-es/Re&AOc-us"), Md5Text(QStringLiteral("Données/Reçus"))},
        {QStringLiteral("&ZeVnLIqe-"), Md5Text(QStringLiteral("日本語"))},
        {QStringLiteral("Tom &- Jerry"), Md5Text(QStringLiteral("Tom & Jerry"))},
        // "&AGE-" spells "a" the long way; "&-AGE-" is the folder named "&AGE-".
        {QStringLiteral("&-AGE-"), Md5Text(QStringLiteral("&AGE-"))},
        {QStringLiteral("&AGE-"), Md5Text(QStringLiteral("&AGE-")) + QStringLiteral("-raw")},
        // Raw 8-bit bytes (one character per byte) and a shift never closed.
        {QStringLiteral("Donn\u00e9es"), Md5Text(QStringLiteral("Donn\u00e9es")) + QStringLiteral("-raw")},
        {QStringLiteral("Tom & Jerry"), Md5Text(QStringLiteral("Tom & Jerry")) + QStringLiteral("-raw")},
    };
    QSet<QString> setNames;
    for (const auto& c : kCases) {
        EXPECT_EQ(GetSpecialCaseDbName(c.strFolderID), c.strExpected) << c.strFolderID.toStdString();
        setNames.insert(GetSpecialCaseDbName(c.strFolderID));
    }
    EXPECT_EQ(setNames.size(), std::size(kCases));
}

TEST_F(DuplicateDbTest, CombinedDatabaseOfEachKind)
{
    QDir().mkpath(DbFolder());
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb/combineddb.db"), QByteArray()));
    const struct
    {
        DuplicateDbKind kind;
        QString strName;
    } kCases[] = {
        {DuplicateDbKind::PrimaryMailbox, QStringLiteral("combineddb.db")},
        {DuplicateDbKind::Archive, QStringLiteral("combineddb-archive.db")},
        {DuplicateDbKind::PublicFolders, QStringLiteral("combineddb-publicfolders.db")},
    };
    for (const auto& c : kCases) {
        CDbHolder db;
        QString strError;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError, c.kind)) << strError.toStdString();
        EXPECT_EQ(db.Path(), DbFolder() + c.strName);
        bool bDuplicate = true;
        ASSERT_TRUE(db.Find(QStringLiteral("shared"), bDuplicate, strError));
        EXPECT_FALSE(bDuplicate) << c.strName.toStdString();
        ASSERT_TRUE(db.Add(QStringLiteral("shared"), strError));
    }
}

// Each database carries the kind whose run wrote it; the primary mailbox
// marks a database an earlier version left under its name when it opens it.
TEST_F(DuplicateDbTest, EachDatabaseCarriesTheMarkOfItsKind)
{
    QDir().mkpath(DbFolder());
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb/") + Md5Text("old") + Md5Text("b"), QByteArray()));
    const struct
    {
        QString strFolder;
        DuplicateDbKind kind;
        QString strName;
        int nMark;
    } kCases[] = {
        {Md5Text("a"), DuplicateDbKind::PrimaryMailbox, Md5Text("a") + Md5Text("b"), 1},
        {Md5Text("a"), DuplicateDbKind::Archive, Md5Text("a") + Md5Text("b") + QStringLiteral("-archive"), 2},
        {Md5Text("a"), DuplicateDbKind::PublicFolders, Md5Text("a") + Md5Text("b") + QStringLiteral("-publicfolders"), 3},
        {Md5Text("old"), DuplicateDbKind::PrimaryMailbox, Md5Text("old") + Md5Text("b"), 1},
    };
    for (const auto& c : kCases) {
        QString strError;
        {
            CDbHolder db;
            ASSERT_TRUE(db.Open(c.strFolder, Md5Text("b"), false, strError, c.kind)) << strError.toStdString();
        }
        EXPECT_EQ(UserVersion(DbFolder() + c.strName), c.nMark) << c.strName.toStdString();
    }
    EXPECT_EQ(ReadDeepLogs(m_strDataFolder), QString());
}

// A plain-named database that no run of this program has marked holds what
// earlier versions recorded for the pair, whatever kind that was: the first
// new archive or public-folder database of the pair takes over its keys, as
// they are then, and marks it as taken. A database that a primary-mailbox run
// opened, or that is already taken, is no other kind's history; neither is
// one beside an archive database that exists already.
TEST_F(DuplicateDbTest, APlainNamedDatabaseIsTheHistoryOfTheFirstKindThatOpensIt)
{
    QDir().mkpath(DbFolder());
    const QString strPlain = DbFolder() + Md5Text("a") + Md5Text("b");
    const auto fnWriteEarlier = [&]() {
        QFile::remove(strPlain);
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(strPlain).constData(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb,
                               "CREATE TABLE EMAIL_ID_INFO ( mailid TEXT);"
                               "CREATE INDEX EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);"
                               "INSERT INTO EMAIL_ID_INFO VALUES ('earlier')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(pDb);
    };
    const auto fnFinds = [&](DuplicateDbKind kind, const QString& strKey) {
        CDbHolder db;
        QString strError;
        bool bDuplicate = false;
        EXPECT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError, kind)) << strError.toStdString();
        EXPECT_TRUE(db.Find(strKey, bDuplicate, strError)) << strError.toStdString();
        return bDuplicate;
    };
    const auto fnRemoveOwn = [&]() {
        QFile::remove(strPlain + QStringLiteral("-archive"));
        QFile::remove(strPlain + QStringLiteral("-publicfolders"));
    };

    // Taken by the archive, which opens it first; not by the public folders.
    fnWriteEarlier();
    EXPECT_TRUE(fnFinds(DuplicateDbKind::Archive, QStringLiteral("earlier")));
    EXPECT_EQ(UserVersion(strPlain), 2);
    EXPECT_FALSE(fnFinds(DuplicateDbKind::PublicFolders, QStringLiteral("earlier")));
    // What the primary mailbox records there later is none of the archive's.
    {
        CDbHolder db;
        QString strError;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError));
        ASSERT_TRUE(db.Add(QStringLiteral("primary"), strError));
    }
    EXPECT_TRUE(fnFinds(DuplicateDbKind::Archive, QStringLiteral("earlier")));
    EXPECT_FALSE(fnFinds(DuplicateDbKind::Archive, QStringLiteral("primary")));

    // Opened by the primary mailbox first: no other kind's history.
    fnRemoveOwn();
    fnWriteEarlier();
    EXPECT_TRUE(fnFinds(DuplicateDbKind::PrimaryMailbox, QStringLiteral("earlier")));
    EXPECT_FALSE(fnFinds(DuplicateDbKind::Archive, QStringLiteral("earlier")));
    EXPECT_FALSE(fnFinds(DuplicateDbKind::PublicFolders, QStringLiteral("earlier")));

    // The public folders have a database of their own already.
    fnRemoveOwn();
    EXPECT_FALSE(fnFinds(DuplicateDbKind::PublicFolders, QStringLiteral("earlier")));
    fnWriteEarlier();
    EXPECT_FALSE(fnFinds(DuplicateDbKind::PublicFolders, QStringLiteral("earlier")));
    EXPECT_TRUE(fnFinds(DuplicateDbKind::Archive, QStringLiteral("earlier")));
    EXPECT_EQ(ReadDeepLogs(m_strDataFolder), QString());
}

// A plain-named file that cannot be read may be the archive's history: the
// archive's database is not used without it, and the text names the file.
TEST_F(DuplicateDbTest, AnUnreadablePlainNamedDatabaseFailsANewArchiveDatabase)
{
    QDir().mkpath(DbFolder());
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb/") + Md5Text("a") + Md5Text("b"),
                                 QByteArray(4096, 'x')));
    CDbHolder db;
    QString strError;
    EXPECT_FALSE(db.Open(Md5Text("a"), Md5Text("b"), false, strError, DuplicateDbKind::Archive));
    EXPECT_TRUE(strError.contains(DbFolder() + Md5Text("a") + Md5Text("b") + QStringLiteral("\" could not be taken over")))
        << strError.toStdString();
    EXPECT_EQ(db.m_objSQLite, nullptr);
}

TEST_F(DuplicateDbTest, SpecialCaseMarkerIsAFileOrAFolder)
{
    EXPECT_FALSE(IsSpecialCaseFolder());
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("markers/SpecialCaseFolder"), QByteArray()));
    EXPECT_TRUE(IsSpecialCaseFolder());
    QFile::remove(m_temp.FilePath(QStringLiteral("markers/SpecialCaseFolder")));
    QDir().mkpath(m_temp.FilePath(QStringLiteral("markers/SpecialCaseFolder")));
    EXPECT_TRUE(IsSpecialCaseFolder());
}

TEST_F(DuplicateDbTest, SchemaAsStored)
{
    CDbHolder db;
    QString strError;
    ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    const QByteArray path = QFile::encodeName(db.Path());
    CloseDuplicateDb(db.m_objSQLite);

    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &pDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* pStatement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(pDb, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type DESC", -1,
                                 &pStatement, nullptr),
              SQLITE_OK);
    QStringList listRows;
    while (sqlite3_step(pStatement) == SQLITE_ROW) {
        QStringList listColumns;
        for (int i = 0; i < 4; ++i)
            listColumns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, i)));
        listRows << listColumns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(pStatement);
    sqlite3_close(pDb);
    EXPECT_EQ(listRows, QStringList({QStringLiteral("table|EMAIL_ID_INFO|EMAIL_ID_INFO|CREATE TABLE EMAIL_ID_INFO ( mailid TEXT)"),
                                     QStringLiteral("index|EMAIL_ID_INFO_idx|EMAIL_ID_INFO|CREATE INDEX EMAIL_ID_INFO_idx ON "
                                                    "EMAIL_ID_INFO (mailid)")}));
}

// Every folder run opens its pair's database: opening one, new or not, and
// recording keys in it flush nothing to the disk; a run that finds its keys
// recorded writes nothing at all.
TEST_F(DuplicateDbTest, OpeningAndRecordingFlushNothingToTheDisk)
{
    const QString strKey = QStringLiteral("yw8WO+uvVuU=");
    {
        const CSqliteDiskUse diskUse;
        const struct
        {
            QString strFolder;
            DuplicateDbKind kind;
        } kOpenings[] = {
            {Md5Text("a"), DuplicateDbKind::PrimaryMailbox},
            {Md5Text("a"), DuplicateDbKind::PrimaryMailbox},
            {Md5Text("c"), DuplicateDbKind::Archive},
        };
        for (const auto& opening : kOpenings) {
            CDbHolder db;
            QString strError;
            ASSERT_TRUE(db.Open(opening.strFolder, Md5Text("b"), false, strError, opening.kind))
                << strError.toStdString();
            ASSERT_TRUE(db.Add(strKey + QString::number(int(opening.kind)), strError)) << strError.toStdString();
        }
        EXPECT_EQ(diskUse.Flushes(), 0);
    }
    const CSqliteDiskUse diskUse;
    CDbHolder db;
    QString strError;
    bool bDuplicate = false;
    ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    ASSERT_TRUE(db.Find(strKey + QString::number(int(DuplicateDbKind::PrimaryMailbox)), bDuplicate, strError));
    EXPECT_TRUE(bDuplicate);
    EXPECT_EQ(diskUse.Writes(), 0);
    EXPECT_EQ(diskUse.Flushes(), 0);
}

// How a child process that ran some work ended.
enum class ChildEnd
{
    Killed,
    Finished,
    Failed,
};

// Runs fnWork in a child process whose SQLite files go through a layer that
// kills it with SIGKILL right after their nWrite-th write.
ChildEnd RunKilledAfterWrite(int nWrite, const std::function<bool()>& fnWork)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const CSqliteDiskUse diskUse(nWrite);
        ::_exit(fnWork() ? 0 : 1);
    }
    int nStatus = 0;
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid)
        return ChildEnd::Failed;
    if (WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL)
        return ChildEnd::Killed;
    return WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0 ? ChildEnd::Finished : ChildEnd::Failed;
}

// Reads the database file as it is on the disk (read-only: a journal left
// beside it is not rolled back) and says what is wrong with it, "" when
// nothing: SQLite's integrity check, and for each of listKeys a look-up
// through the index that disagrees with a scan of the table. setFound gets
// the keys the table holds.
QString StoredFaults(const QString& strPath, const QStringList& listKeys, QSet<QString>& setFound)
{
    sqlite3* pDb = nullptr;
    QStringList listFaults;
    // The first column of every row, the key bound to the statement's
    // parameter if it has one.
    const auto fnQuery = [&](const char* chStatement, const QString& strKey) {
        sqlite3_stmt* pStatement = nullptr;
        const QByteArray baKey = strKey.toUtf8();
        QString strValue;
        if (sqlite3_prepare_v2(pDb, chStatement, -1, &pStatement, nullptr) == SQLITE_OK &&
            (sqlite3_bind_parameter_count(pStatement) == 0 ||
             sqlite3_bind_text(pStatement, 1, baKey.constData(), -1, SQLITE_STATIC) == SQLITE_OK)) {
            while (sqlite3_step(pStatement) == SQLITE_ROW)
                strValue += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(pStatement, 0)));
        }
        if (sqlite3_errcode(pDb) != SQLITE_OK && sqlite3_errcode(pDb) != SQLITE_DONE)
            listFaults << QString::fromUtf8(sqlite3_errmsg(pDb));
        sqlite3_finalize(pStatement);
        return strValue;
    };
    if (sqlite3_open_v2(QFile::encodeName(strPath).constData(), &pDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(pDb);
        return QStringLiteral("cannot be opened");
    }
    const QString strIntegrity = fnQuery("PRAGMA integrity_check", QString());
    if (strIntegrity != QStringLiteral("ok"))
        listFaults << strIntegrity;
    for (const QString& strKey : listKeys) {
        const QString strIndexed =
            fnQuery("SELECT COUNT(*) FROM EMAIL_ID_INFO INDEXED BY EMAIL_ID_INFO_idx WHERE mailid = ?", strKey);
        const QString strScanned = fnQuery("SELECT COUNT(*) FROM EMAIL_ID_INFO NOT INDEXED WHERE mailid = ?", strKey);
        if (strIndexed != strScanned)
            listFaults << QStringLiteral("%1: %2 through the index, %3 in the table")
                              .arg(strKey, strIndexed, strScanned);
        if (strScanned.toInt() > 0)
            setFound.insert(strKey);
    }
    sqlite3_close(pDb);
    return listFaults.join(QLatin1Char('\n'));
}

// A folder run killed right after any write to its database (making a new
// one, a new archive database taking over the plain-named one's keys,
// recording a key) leaves each file as it was before that transaction or
// after it: the next run opens it without an error and finds every key
// recorded before, through the index; the key the killed run recorded is
// there or not, and recorded by the next run when not.
TEST_F(DuplicateDbTest, AKillAtAnyWriteLeavesEveryTransactionWholeOrUndone)
{
    const QString strPlain = DbFolder() + Md5Text("a") + Md5Text("b");
    const QString strNew = QStringLiteral("yw8WO+uvVuU=");
    const QStringList listRecorded{QStringLiteral("NrAh4Ra8lA4="), QStringLiteral("1ZX4o8RqJ8s="),
                                   QStringLiteral("hZ6eqmX2G4Q=")};
    const auto fnRecordedByAnEarlierRun = [&]() {
        CDbHolder db;
        QString strError;
        bool bRecorded = db.Open(Md5Text("a"), Md5Text("b"), false, strError);
        for (const QString& strKey : listRecorded)
            bRecorded = bRecorded && db.Add(strKey, strError);
        return bRecorded;
    };
    // What versions before the marks left: no mark, the table as the
    // creation text makes it.
    const auto fnRecordedByAnUnmarkingVersion = [&]() {
        sqlite3* pDb = nullptr;
        QByteArray baStatements = "CREATE TABLE EMAIL_ID_INFO ( mailid TEXT);"
                                  "CREATE INDEX EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);";
        for (const QString& strKey : listRecorded)
            baStatements += "INSERT INTO EMAIL_ID_INFO VALUES ('" + strKey.toLatin1() + "');";
        const bool bRecorded = sqlite3_open(QFile::encodeName(strPlain).constData(), &pDb) == SQLITE_OK &&
                               sqlite3_exec(pDb, baStatements.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(pDb);
        return bRecorded;
    };
    const struct
    {
        const char* chCase;
        DuplicateDbKind kind;
        std::function<bool()> fnBefore;
        QStringList listKeysBefore;
        QString strFile;
    } kCases[] = {
        {"a new database", DuplicateDbKind::PrimaryMailbox, [] { return true; }, {}, strPlain},
        {"a database with keys", DuplicateDbKind::PrimaryMailbox, fnRecordedByAnEarlierRun, listRecorded, strPlain},
        {"an archive database taking over", DuplicateDbKind::Archive, fnRecordedByAnUnmarkingVersion, listRecorded,
         strPlain + QStringLiteral("-archive")},
    };
    for (const auto& c : kCases) {
        int nWrite = 0;
        for (ChildEnd end = ChildEnd::Killed; end == ChildEnd::Killed;) {
            ++nWrite;
            SCOPED_TRACE(testing::Message() << c.chCase << ", killed after write " << nWrite);
            QDir(DbFolder()).removeRecursively();
            QDir().mkpath(DbFolder());
            ASSERT_TRUE(c.fnBefore());
            end = RunKilledAfterWrite(nWrite, [&]() {
                CDbHolder db;
                QString strError;
                return db.Open(Md5Text("a"), Md5Text("b"), false, strError, c.kind) && db.Add(strNew, strError);
            });
            ASSERT_NE(end, ChildEnd::Failed);

            // The next run.
            {
                CDbHolder db;
                QString strError;
                ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError, c.kind)) << strError.toStdString();
                for (const QString& strKey : c.listKeysBefore) {
                    bool bDuplicate = false;
                    ASSERT_TRUE(db.Find(strKey, bDuplicate, strError)) << strError.toStdString();
                    EXPECT_TRUE(bDuplicate) << strKey.toStdString();
                }
                bool bDuplicate = false;
                ASSERT_TRUE(db.Find(strNew, bDuplicate, strError)) << strError.toStdString();
                EXPECT_TRUE(bDuplicate || end == ChildEnd::Killed);
                if (!bDuplicate) {
                    ASSERT_TRUE(db.Add(strNew, strError)) << strError.toStdString();
                }
            }
            QSet<QString> setFound;
            EXPECT_EQ(StoredFaults(c.strFile, c.listKeysBefore + QStringList{strNew}, setFound).toStdString(), "");
            EXPECT_EQ(setFound, QSet<QString>(c.listKeysBefore.begin(), c.listKeysBefore.end()) << strNew);
            EXPECT_EQ(UserVersion(c.strFile), c.kind == DuplicateDbKind::Archive ? 2 : 1);
            if (c.strFile != strPlain) {
                QSet<QString> setEarlier;
                EXPECT_EQ(StoredFaults(strPlain, listRecorded, setEarlier).toStdString(), "");
                EXPECT_EQ(UserVersion(strPlain), 2);
            }
            // SQLite removed the journals it rolled back (a super-journal
            // that no journal named yet may stay behind, unread).
            EXPECT_EQ(QDir(DbFolder()).entryList({QStringLiteral("*-journal")}, QDir::Files), QStringList());
        }
        // The run was killed after each of its writes, then ran to its end.
        EXPECT_GT(nWrite, 4) << c.chCase;
    }
    EXPECT_EQ(ReadDeepLogs(m_strDataFolder), QString());
}

// How a database is written changes nothing in the file: a new database with
// a key in it, then two more recorded by a later run, is byte for byte the
// one that earlier versions wrote (the settings after the transaction that
// made the table, the journal in memory).
TEST_F(DuplicateDbTest, ANewDatabaseIsTheFileEarlierVersionsWrote)
{
    const QStringList arrRuns[] = {{QStringLiteral("yw8WO+uvVuU=")},
                                   {QStringLiteral("NrAh4Ra8lA4="), QStringLiteral("1ZX4o8RqJ8s=")}};
    QString strError;
    QString strPath;
    for (const QStringList& listKeys : arrRuns) {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
        for (const QString& strKey : listKeys)
            ASSERT_TRUE(db.Add(strKey, strError)) << strError.toStdString();
        strPath = db.Path();
    }
    const QString strEarlier = m_temp.FilePath(QStringLiteral("earlier"));
    const char* const arrEarlierRuns[] = {
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS EMAIL_ID_INFO ( mailid TEXT);"
        "CREATE INDEX IF NOT EXISTS EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);"
        "PRAGMA main.user_version = 1;"
        "COMMIT;"
        "PRAGMA synchronous = OFF;"
        "PRAGMA journal_mode = MEMORY;"
        "INSERT INTO EMAIL_ID_INFO (mailid) VALUES ('yw8WO+uvVuU=')",
        "BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS EMAIL_ID_INFO ( mailid TEXT);"
        "CREATE INDEX IF NOT EXISTS EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);"
        "COMMIT;"
        "PRAGMA synchronous = OFF;"
        "PRAGMA journal_mode = MEMORY;"
        "INSERT INTO EMAIL_ID_INFO (mailid) VALUES ('NrAh4Ra8lA4=');"
        "INSERT INTO EMAIL_ID_INFO (mailid) VALUES ('1ZX4o8RqJ8s=')",
    };
    for (const char* chRun : arrEarlierRuns) {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(strEarlier).constData(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb, chRun, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(pDb);
    }
    QFile written(strPath);
    QFile earlier(strEarlier);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly) && earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), earlier.readAll());
}

TEST_F(DuplicateDbTest, LookUpAndRecordWithBoundKeys)
{
    CDbHolder db;
    QString strError;
    ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    const QString arrKeys[] = {QStringLiteral("yw8WO+uvVuU="), QStringLiteral("a'b\"c=====+"),
                               QStringLiteral("'); DROP TABLE EMAIL_ID_INFO;--"), QStringLiteral("YW8WO+UVVUU=")};
    for (const QString& strKey : arrKeys) {
        bool bDuplicate = true;
        ASSERT_TRUE(db.Find(strKey, bDuplicate, strError)) << strError.toStdString();
        EXPECT_FALSE(bDuplicate) << strKey.toStdString();
        ASSERT_TRUE(db.Add(strKey, strError)) << strError.toStdString();
        ASSERT_TRUE(db.Find(strKey, bDuplicate, strError)) << strError.toStdString();
        EXPECT_TRUE(bDuplicate) << strKey.toStdString();
    }
    // A key that was only looked up is not recorded.
    bool bDuplicate = true;
    ASSERT_TRUE(db.Find(QStringLiteral("NrAh4Ra8lA4="), bDuplicate, strError));
    ASSERT_TRUE(db.Find(QStringLiteral("NrAh4Ra8lA4="), bDuplicate, strError));
    EXPECT_FALSE(bDuplicate);
}

TEST_F(DuplicateDbTest, ReopeningKeepsKeysWithoutErrorRecords)
{
    QString strError;
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError));
        ASSERT_TRUE(db.Add(QStringLiteral("yw8WO+uvVuU="), strError));
    }
    CDbHolder db;
    ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    bool bDuplicate = false;
    ASSERT_TRUE(db.Find(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError));
    EXPECT_TRUE(bDuplicate);
    // Opening another pair on the same handle closes the first database.
    ASSERT_TRUE(db.Open(Md5Text("c"), Md5Text("d"), false, strError));
    ASSERT_TRUE(db.Find(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError));
    EXPECT_FALSE(bDuplicate);
    EXPECT_EQ(ReadDeepLogs(m_strDataFolder), QString());
}

TEST_F(DuplicateDbTest, NewDatabasesAreForThisAccountOnly)
{
    // The keys come from a customer's mail: a new database is 0600 whatever
    // the umask allows; one made readable by an older version still works.
    const mode_t oldMask = ::umask(022);
    QString strError;
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
        ASSERT_TRUE(db.Add(QStringLiteral("yw8WO+uvVuU="), strError));
        EXPECT_EQ(QFile::permissions(db.Path()), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        ASSERT_TRUE(QFile::setPermissions(db.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                         | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
    }
    ::umask(oldMask);
    CDbHolder db;
    ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    bool bDuplicate = false;
    ASSERT_TRUE(db.Find(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError));
    EXPECT_TRUE(bDuplicate);
    EXPECT_EQ(ReadDeepLogs(m_strDataFolder), QString());
}

TEST_F(DuplicateDbTest, ADatabaseHeldBrieflyElsewhereIsWaitedFor)
{
    QString strError;
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
        ASSERT_TRUE(db.Add(QStringLiteral("yw8WO+uvVuU="), strError));
    }
    // Another process holds the file for a moment.
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DbFolder() + Md5Text("a") + Md5Text("b")).constData(), &pOther),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pOther, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread releaser([pOther]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(pOther, "COMMIT", nullptr, nullptr, nullptr);
    });
    CDbHolder db;
    EXPECT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
    releaser.join();
    sqlite3_close(pOther);
    bool bDuplicate = false;
    EXPECT_TRUE(db.Find(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError)) << strError.toStdString();
    EXPECT_TRUE(bDuplicate);
}

TEST_F(DuplicateDbTest, CombinedDatabaseIsSharedByEveryPair)
{
    QDir().mkpath(DbFolder());
    QString strError;
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError));
        ASSERT_TRUE(db.Add(QStringLiteral("before"), strError));
    }
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb/combineddb.db"), QByteArray()));
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
        EXPECT_EQ(db.Path(), DbFolder() + QStringLiteral("combineddb.db"));
        bool bDuplicate = true;
        ASSERT_TRUE(db.Find(QStringLiteral("before"), bDuplicate, strError));
        EXPECT_FALSE(bDuplicate);
        ASSERT_TRUE(db.Add(QStringLiteral("shared"), strError));
    }
    CDbHolder db;
    ASSERT_TRUE(db.Open(Md5Text("other"), QString(), true, strError));
    EXPECT_EQ(db.Path(), DbFolder() + QStringLiteral("combineddb.db"));
    bool bDuplicate = false;
    ASSERT_TRUE(db.Find(QStringLiteral("shared"), bDuplicate, strError));
    EXPECT_TRUE(bDuplicate);
}

TEST_F(DuplicateDbTest, UnusableDatabaseIsAnError)
{
    CDbHolder db;
    QString strError;
    bool bDuplicate = true;
    EXPECT_FALSE(db.Find(QStringLiteral("key"), bDuplicate, strError));
    EXPECT_FALSE(strError.isEmpty());
    EXPECT_FALSE(bDuplicate);
    strError.clear();
    EXPECT_FALSE(db.Add(QStringLiteral("key"), strError));
    EXPECT_FALSE(strError.isEmpty());

    // A folder where the file should be, and a file that is not a database.
    QDir().mkpath(DbFolder() + Md5Text("dir"));
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb/") + Md5Text("junk"),
                                 QByteArray(4096, 'x')));
    for (const QString& strName : {Md5Text("dir"), Md5Text("junk")}) {
        strError.clear();
        EXPECT_FALSE(db.Open(strName, QString(), true, strError)) << strName.toStdString();
        EXPECT_FALSE(strError.isEmpty());
        EXPECT_FALSE(db.m_objSQLite != nullptr);
        EXPECT_FALSE(db.Find(QStringLiteral("key"), bDuplicate, strError));
    }
    EXPECT_TRUE(ReadDeepLogs(m_strDataFolder).contains(QStringLiteral("CCommonAsposeManager::PrepareSqlLiteDb")));

    // A DuplicateDb that cannot be a folder.
    QDir(DbFolder()).removeRecursively();
    ASSERT_TRUE(m_temp.WriteFile(QStringLiteral("Données/DuplicateDb"), QByteArray("file")));
    strError.clear();
    EXPECT_FALSE(db.Open(Md5Text("a"), Md5Text("b"), false, strError));
    EXPECT_FALSE(strError.isEmpty());
}

} // namespace

TEST_F(DuplicateDbTest, ConnectionObjectHoldsThePairsDatabase)
{
    CMailboxConnection manager;
    QString strError;
    ASSERT_TRUE(manager.PrepareSqlLiteDb(Md5Text("Inbox"), Md5Text("dest"), false, strError)) << strError.toStdString();
    ASSERT_NE(manager.m_objSQLite, nullptr);
    bool bDuplicate = true;
    ASSERT_TRUE(manager.GetIfDuplicateInSqlLite(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError));
    EXPECT_FALSE(bDuplicate);
    ASSERT_TRUE(manager.AddToSqlLite(QStringLiteral("yw8WO+uvVuU="), strError));
    ASSERT_TRUE(manager.GetIfDuplicateInSqlLite(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError));
    EXPECT_TRUE(bDuplicate);
    EXPECT_TRUE(QFile::exists(DbFolder() + Md5Text("Inbox") + Md5Text("dest")));

    manager.CloseSqlLiteDb();
    EXPECT_EQ(manager.m_objSQLite, nullptr);
    EXPECT_FALSE(manager.GetIfDuplicateInSqlLite(QStringLiteral("yw8WO+uvVuU="), bDuplicate, strError))
        << "a closed database is an error, never a silent \"not a duplicate\"";
}
