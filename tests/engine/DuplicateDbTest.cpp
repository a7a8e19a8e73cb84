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
#include <sys/stat.h>
#include <thread>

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
// recording keys in it flush nothing to the disk and make no journal file
// beside it.
TEST_F(DuplicateDbTest, OpeningAndRecordingFlushNothingToTheDisk)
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
        ASSERT_TRUE(db.Open(opening.strFolder, Md5Text("b"), false, strError, opening.kind)) << strError.toStdString();
        ASSERT_TRUE(db.Add(QStringLiteral("yw8WO+uvVuU=") + QString::number(int(opening.kind)), strError))
            << strError.toStdString();
    }
    EXPECT_EQ(diskUse.Flushes(), 0);
    EXPECT_EQ(diskUse.JournalFilesOpened(), 0);
}

// How a database is written changes nothing in the file: a new database with
// a key in it is byte for byte the one that the earlier order of statements
// (the settings after the transaction that made the table) wrote.
TEST_F(DuplicateDbTest, ANewDatabaseIsTheFileEarlierVersionsWrote)
{
    QString strError;
    QString strPath;
    {
        CDbHolder db;
        ASSERT_TRUE(db.Open(Md5Text("a"), Md5Text("b"), false, strError)) << strError.toStdString();
        ASSERT_TRUE(db.Add(QStringLiteral("yw8WO+uvVuU="), strError)) << strError.toStdString();
        strPath = db.Path();
    }
    const QString strEarlier = m_temp.FilePath(QStringLiteral("earlier"));
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(strEarlier).constData(), &pDb), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(pDb,
                           "BEGIN IMMEDIATE;"
                           "CREATE TABLE IF NOT EXISTS EMAIL_ID_INFO ( mailid TEXT);"
                           "CREATE INDEX IF NOT EXISTS EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);"
                           "PRAGMA main.user_version = 1;"
                           "COMMIT;"
                           "PRAGMA synchronous = OFF;"
                           "PRAGMA journal_mode = MEMORY;"
                           "INSERT INTO EMAIL_ID_INFO (mailid) VALUES ('yw8WO+uvVuU=')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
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
