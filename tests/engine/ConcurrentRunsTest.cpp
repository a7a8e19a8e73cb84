// Runs at the same time on one data folder: the claim of a folder pair, and
// the upload journal that the folders of one database share. (Two program
// instances on one folder pair: ExactlyOnceTest.)
#include "AppendIntentJournal.h"
#include "FolderRunClaim.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Everything a database's runs keep beside it, besides the database itself.
QStringList FilesBeside(const QString& strFolder)
{
    QStringList listNames = QDir(strFolder).entryList(QDir::Files);
    listNames.removeAll(QStringLiteral("combineddb.db"));
    return listNames;
}

// Opens the journal of the database strDb, checks that its one open row of
// strFolderKey is the row these tests write, settles it and closes the
// journal.
void SettleTheOneOpenRow(const QString& strDb, const QString& strFolderKey)
{
    QString strError;
    CAppendIntentJournal journal;
    ASSERT_TRUE(journal.Open(strDb, strError)) << strError.toStdString();
    QList<CAppendIntent> listOpen;
    ASSERT_TRUE(journal.OpenIntents(strFolderKey, listOpen, strError)) << strError.toStdString();
    ASSERT_EQ(listOpen.size(), 1);
    EXPECT_EQ(listOpen[0].strKey, QStringLiteral("yw8WO+uvVuU="));
    EXPECT_EQ(listOpen[0].strMarker, QStringLiteral("marker"));
    ASSERT_TRUE(journal.Remove(strFolderKey, listOpen[0].strKey, strError)) << strError.toStdString();
}

TEST(FolderRunClaim, OneRunAtATimePerFolderPair)
{
    CTempFolder folder;
    const QString strDb = folder.FilePath(QStringLiteral("combineddb.db"));
    QString strError;
    {
        CFolderRunClaim first;
        ASSERT_TRUE(first.Take(strDb, QStringLiteral("user1@contoso.testInbox"), strError)) << strError.toStdString();
        CFolderRunClaim second;
        EXPECT_FALSE(second.Take(strDb, QStringLiteral("user1@contoso.testInbox"), strError));
        EXPECT_EQ(strError, QStringLiteral("Another run is migrating this folder into the same destination folder."));
        // Another destination folder kept in the same database.
        CFolderRunClaim other;
        EXPECT_TRUE(other.Take(strDb, QStringLiteral("user1@contoso.testSent"), strError)) << strError.toStdString();
    }
    EXPECT_EQ(FilesBeside(folder.Path()), QStringList());
    CFolderRunClaim again;
    EXPECT_TRUE(again.Take(strDb, QStringLiteral("user1@contoso.testInbox"), strError)) << strError.toStdString();
}

// A run that closes the journal without rows while a run of another folder
// of the same database still has it open leaves it to that run.
TEST(AppendIntentJournal, OnlyItsLastUserRemovesIt)
{
    CTempFolder folder;
    const QString strDb = folder.FilePath(QStringLiteral("combineddb.db"));
    const QString strFolderKey = QStringLiteral("user1@contoso.testSent");
    QString strError;
    CAppendIntentJournal first;
    CAppendIntentJournal second;
    ASSERT_TRUE(first.Open(strDb, strError)) << strError.toStdString();
    ASSERT_TRUE(second.Open(strDb, strError)) << strError.toStdString();
    first.Close();
    ASSERT_TRUE(second.Write(strFolderKey, {QStringLiteral("yw8WO+uvVuU="), QStringLiteral("marker")}, strError))
        << strError.toStdString();
    second.Close();

    ASSERT_NO_FATAL_FAILURE(SettleTheOneOpenRow(strDb, strFolderKey));
    // The last user without rows leaves nothing behind.
    EXPECT_EQ(FilesBeside(folder.Path()), QStringList());
}

// A journal that an earlier version left in write-ahead log mode, with a
// row still in its log (the program ended without folding it back), is read
// with its row and, once the row is settled, removed with all its files.
TEST(AppendIntentJournal, AJournalLeftInWriteAheadLogModeIsTakenOver)
{
    CTempFolder folder;
    const QString strDb = folder.FilePath(QStringLiteral("combineddb.db"));
    const QString strFolderKey = QStringLiteral("user1@contoso.testSent");
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(CAppendIntentJournal::PathFor(strDb)).constData(), &pDb), SQLITE_OK);
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(pDb,
                           "PRAGMA journal_mode = WAL; CREATE TABLE APPEND_INTENT (folder TEXT NOT NULL, mailid TEXT "
                           "NOT NULL, marker TEXT NOT NULL, PRIMARY KEY (folder, mailid)); INSERT INTO APPEND_INTENT "
                           "VALUES ('user1@contoso.testSent', 'yw8WO+uvVuU=', 'marker')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
    ASSERT_TRUE(FilesBeside(folder.Path()).contains(QStringLiteral("combineddb.db.intents-wal")));

    ASSERT_NO_FATAL_FAILURE(SettleTheOneOpenRow(strDb, strFolderKey));
    EXPECT_EQ(FilesBeside(folder.Path()), QStringList());
}

} // namespace
