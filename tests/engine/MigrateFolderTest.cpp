// One folder from Dovecot into the fake Exchange server, end to end: the
// messages, the destination folder, incremental runs, upload failures, the
// date filter, Stop, the history file and the records.
#include "Email.h"
#include "EngineTestEnvironment.h"
#include "Hashing.h"
#include "ImapClient.h"

#include <QCryptographicHash>
#include <sqlite3.h>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <thread>

namespace {


class MigrateFolderTest : public CEngineDovecotTest
{
protected:
    // A folder of its own for each test, holding these messages.
    QList<qint64> AddFolder(const QString& strWireName, const QList<QByteArray>& listMails)
    {
        QList<qint64> listHandles;
        EXPECT_TRUE(s_pServer->AddFolder(kSourceUser, strWireName));
        for (const QByteArray& baMail : listMails)
            listHandles.append(s_pServer->AddMessage(kSourceUser, strWireName, baMail));
        return listHandles;
    }
    // A run of one folder (named alike on both sides) into the primary
    // mailbox, the archive or the public folders.
    static ST_MIGRATE_ARGS KindArgs(const QString& strFolder, bool bArchive, bool bPublic)
    {
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        args.bArchive = bArchive;
        args.bPublicFolder = bPublic;
        return args;
    }
    void OpenBoth()
    {
        QString strError;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        ASSERT_TRUE(OpenSource(s_pServer->PlainPort(), kSourceUser, kSourcePassword, strError)) << strError.toStdString();
    }

};

QString Md5Text(const QString& strText)
{
    return QString::fromLatin1(QCryptographicHash::hash(strText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

TEST_F(MigrateFolderTest, CopiesEveryMessageIntoTheNestedFolderReadAndUnchanged)
{
    const QList<QByteArray> listMails = {MakeMail(1), MakeMail(2), MakeMail(3) + QByteArray(70000, 'x') + "\r\n"};
    const QList<qint64> listHandles = AddFolder("Work/Sub", listMails);
    AddFolder("Work/Other", {MakeMail(4)});
    AddFolder("Empty", {});
    AddFolder("Donn&AOk-es/Re&AOc-us", {MakeMail(5)});
    OpenBoth();

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Work/Sub";
    args.strFolderID = "Work/Sub";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(strError, QString());

    const QString strFolder = FolderId("Work\\Sub");
    ASSERT_FALSE(strFolder.isEmpty());
    EXPECT_EQ(ItemBytes(strFolder), listMails);
    for (const CFakeExchangeItem& item : Exchange().ItemsIn(strFolder)) {
        EXPECT_TRUE(item.bIsRead);
        EXPECT_EQ(item.nMessageFlags & 0x0008, 0) << "a migrated message is no draft";
    }
    // Nothing stays where the append put it.
    EXPECT_TRUE(Exchange().ItemsIn(Exchange().DistinguishedFolderId(kMailbox, "inbox")).isEmpty());
    EXPECT_EQ(Exchange().ItemCount(), 3);
    // Append, read flag, move, read flag per message.
    EXPECT_EQ(Count("CreateItem"), 3);
    EXPECT_EQ(Count("MoveItem"), 3);
    EXPECT_EQ(Count("UpdateItem"), 6);

    EXPECT_EQ(m_progress.m_listTexts,
              (QStringList{"4,2:Processing...1 ", "4,2:Processing...2 ", "4,2:Processing...3 "}));
    EXPECT_EQ(HistoryText(), QString());

    // The database of the folder pair: source path, then mailbox + path + prefix.
    const QString strDb = TestDataFolder() + "DuplicateDb/" + Md5Text("Work\\Sub") + Md5Text(QString(kMailbox) + "Work\\Sub");
    EXPECT_TRUE(QFileInfo::exists(strDb)) << strDb.toStdString();

    const QString strLog = NewRecords("MigrateFolder");
    for (const char* chRecord : {"Start Migration for folder: Work/Sub", "Create folder path if not exist- Work\\Sub",
                                 "Create destination folder.", "Prepare SqlLite Db- normal case",
                                 "Total mail counts on page: 3", "Outside while", "CloseSqlLiteDb"})
        EXPECT_TRUE(strLog.contains(chRecord)) << chRecord;
    EXPECT_EQ(Occurrences(strLog, "Create destination folder."), 2);
    EXPECT_TRUE(NewRecords("Info").contains("Msg Count: 3Folder Name: Work\\Sub"));
    EXPECT_TRUE(NewRecords("").contains("Processing mail index[2] of [3]"));

    // A second folder below the same parent reuses it.
    args.strFolderName = "Work/Other";
    args.strFolderID = "Work/Other";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateFolder"), 3);
    EXPECT_EQ(ItemBytes(FolderId("Work\\Other")), QList<QByteArray>{MakeMail(4)});
    // The fetch is not a peek: the source marks the messages seen. The first
    // folder did not wait for the answer to its last marks; this folder's
    // first commands read it.
    for (qint64 nHandle : listHandles)
        EXPECT_TRUE(s_pServer->MessageFlags(kSourceUser, "Work/Sub", nHandle).contains('S'));

    // Names beyond ASCII, as the folder listing gives them: the path
    // decoded, the id as the server lists it.
    args.strFolderName = "Données\\Reçus";
    args.strFolderID = "Donn&AOk-es/Re&AOc-us";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Données\\Reçus")), QList<QByteArray>{MakeMail(5)});

    // An empty folder: created, its database opened and closed, no progress text.
    m_progress.m_listTexts.clear();
    args.strFolderName = "Empty";
    args.strFolderID = "Empty";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(strError, QString());
    EXPECT_FALSE(FolderId("Empty").isEmpty());
    EXPECT_TRUE(m_progress.m_listTexts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(TestDataFolder() + "DuplicateDb/" + Md5Text("Empty") + Md5Text(QString(kMailbox) + "Empty")));
}

TEST_F(MigrateFolderTest, EachDestinationFolderIsListedOncePerRun)
{
    const QStringList listFolders = {"Run1", "Run2", "Run3", "Run3/Sub", "Run1"};
    for (const QString& strFolder : listFolders)
        AddFolder(strFolder, {});
    OpenBoth();
    const int nBefore = Count("FindFolder");
    for (const QString& strFolder : listFolders) {
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    }
    // The root is listed by the first folder run only; a folder created by
    // the run is known to be empty, and one found again is not looked for.
    EXPECT_EQ(Count("FindFolder") - nBefore, 1);
    EXPECT_EQ(Count("CreateFolder"), 4);
    EXPECT_FALSE(FolderId("Run3\\Sub").isEmpty());

    // A new login lists again: folders made meanwhile by others are seen.
    Exchange().AddFolder(FolderId(""), "Elsewhere");
    QString strError;
    ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Elsewhere";
    args.strFolderID = "Run1";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateFolder"), 4);
}

TEST_F(MigrateFolderTest, FolderRunsDoNotAskForWhatTheLoginAnswered)
{
    // No display name known from earlier tests of the process.
    const QList<QString> listSavedUris = std::exchange(gListURI, {});
    const QList<QString> listSavedNames = std::exchange(gListDisplayName, {});
    AddFolder("Known", {MakeMail(61)});
    OpenBoth();
    const int nBefore = Count("GetFolder");
    for (const char* pszFolder : {"Sent Items/2020", "Deleted Items/Old", "Fresh/Sub"}) {
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = pszFolder;
        args.strFolderID = "Known";
        args.bRemoveDuplicate = false;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    }
    // The well-known folders' names came with the login's answer.
    EXPECT_EQ(Count("GetFolder") - nBefore, 0);
    EXPECT_EQ(ItemBytes(FolderId("Sent Items\\2020")), QList<QByteArray>{MakeMail(61)});
    EXPECT_EQ(ItemBytes(FolderId("Deleted Items\\Old")), QList<QByteArray>{MakeMail(61)});

    // The archive root and the Inbox of the group option are looked up by
    // the first folder run that needs them.
    const struct
    {
        bool bArchive;
        bool bGroup;
        const char* pszFolder;
    } kCases[] = {{true, false, "A1"}, {true, false, "A2"}, {false, true, "G1"}, {false, true, "G2"}};
    for (const auto& c : kCases) {
        gbSaveToDefaultFolder = c.bGroup;
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = c.pszFolder;
        args.strFolderID = "Known";
        args.bArchive = c.bArchive;
        args.bRemoveDuplicate = false;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        gbSaveToDefaultFolder = false;
    }
    EXPECT_EQ(Count("GetFolder") - nBefore, 2);
    EXPECT_EQ(ItemBytes(FolderId("A2", "archivemsgfolderroot")), QList<QByteArray>{MakeMail(61)});
    EXPECT_EQ(ItemBytes(FolderId("Inbox")).size(), 2);
    gListURI = listSavedUris;
    gListDisplayName = listSavedNames;
}

TEST_F(MigrateFolderTest, ConnectionsTheServerDroppedAreOpenedAgainBeforeTheNextFolder)
{
    // The server logs both IMAP connections of the source out after each
    // folder of a run, as it does with connections left idle too long (the
    // source object's own one idles while a long folder is copied). Each
    // next folder opens them again, over TLS as before, and migrates whole.
    const QStringList listFolders = {"Drop/A", "Drop/B", "Drop/C", "Drop/D"};
    QMap<QString, QList<QByteArray>> mapMails;
    for (int i = 0; i < listFolders.size(); ++i) {
        mapMails[listFolders[i]] = {MakeMail(700 + 2 * i), MakeMail(701 + 2 * i)};
        AddFolder(listFolders[i], mapMails[listFolders[i]]);
    }
    QString strError;
    ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
    ASSERT_TRUE((*m_pSource)->OpenImapAccount(kSourceUser, kSourcePassword, "localhost", s_pServer->TlsPort(), 1, QString(), 0,
                                              strError))
        << strError.toStdString();
    for (const QString& strFolder : listFolders) {
        SCOPED_TRACE(strFolder.toStdString());
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(strError, QString());
        EXPECT_EQ(ItemBytes(FolderId(QString(strFolder).replace('/', '\\'))), mapMails[strFolder]);
        EXPECT_TRUE((*m_pSource)->m_clientIMAP->IsEncrypted());
        ASSERT_NE(gpImapSessionClient, nullptr);
        EXPECT_TRUE(gpImapSessionClient->IsEncrypted());
        ASSERT_TRUE(s_pServer->KickUser(kSourceUser, strError)) << strError.toStdString();
    }
    const QString strRecords = NewRecords("IMAPReconnect");
    EXPECT_EQ(Occurrences(strRecords, "The source connection was dropped; opening it again"), 3);
    EXPECT_EQ(Occurrences(strRecords, "The IMAP session was dropped; opening it again"), 3);
}

TEST_F(MigrateFolderTest, IncrementalRunsSkipExactlyWhatWasStored)
{
    AddFolder("Incr", {MakeMail(11), MakeMail(12), MakeMail(13)});
    OpenBoth();
    // The first message's upload fails both ways (append and raw MIME).
    Exchange().InjectResponseError("CreateItem", "ErrorQuotaExceeded", "The mailbox is full.", 2);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Incr";
    args.strFolderID = "Incr";
    // The other two arrived, but the folder is no success: the row, the
    // report and the history file say what is missing.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("1 of 3 messages could not be migrated: The mailbox is full."))
        << strError.toStdString();
    EXPECT_EQ(HistoryText(), "Migrating : dave Folder : Incr - " + strError + "\r\n");
    const QString strFolder = FolderId("Incr");
    EXPECT_EQ(ItemBytes(strFolder), (QList<QByteArray>{MakeMail(12), MakeMail(13)}));
    EXPECT_TRUE(NewDeepRecords().contains("The mailbox is full."));

    // The next incremental run brings the failed message and nothing twice.
    s_pServer->AddMessage(kSourceUser, "Incr", MakeMail(14));
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    QList<QByteArray> listItems = ItemBytes(strFolder);
    std::sort(listItems.begin(), listItems.end());
    EXPECT_EQ(listItems, (QList<QByteArray>{MakeMail(11), MakeMail(12), MakeMail(13), MakeMail(14)}));
    EXPECT_EQ(Occurrences(NewRecords("Skip_Duplicate"), "Skipped - duplicate found"), 2);
    EXPECT_TRUE(NewRecords("Skip_Duplicate").contains("Skipped - duplicate foundMail index[i=1][nCurrent= 2] of [4]"));

    // A third run copies nothing; a run without the option copies all again.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(ItemBytes(strFolder).size(), 4);
    args.bRemoveDuplicate = false;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(ItemBytes(strFolder).size(), 8);
}

TEST_F(MigrateFolderTest, MessagesExpungedDuringTheRunAreGoneAndNoOtherIsSkipped)
{
    QList<QByteArray> listMails;
    for (int n = 1; n <= 6; ++n)
        listMails.append(MakeMail(110 + n));
    const QList<qint64> listHandles = AddFolder("Expunged", listMails);
    OpenBoth();
    // As message 3 is reached, another client expunges messages 1, 2 (both
    // copied already) and 5, and the session drops: the fetch of message 3
    // re-opens it, and the server numbers the messages anew.
    m_progress.m_fnOnText = [&](const QString& strText) {
        if (strText != "Processing...3 ")
            return;
        for (int n : {0, 1, 4})
            EXPECT_TRUE(s_pServer->RemoveMessage(kSourceUser, "Expunged", listHandles[n]));
        gpImapSessionClient->Disconnect();
    };

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Expunged";
    args.strFolderID = "Expunged";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(strError, QString());
    EXPECT_EQ(ItemBytes(FolderId("Expunged")),
              (QList<QByteArray>{listMails[0], listMails[1], listMails[2], listMails[3], listMails[5]}));
    EXPECT_EQ(m_progress.m_listTexts.size(), 6);
    EXPECT_EQ(m_progress.m_listTexts.last(), QString("4,2:Processing...6 "));
    EXPECT_TRUE(NewRecords("Skipped").contains("Skipped - no longer in the source folder: mail index[i=4][nCurrent= 5] of [6]"));
    m_progress.m_fnOnText = nullptr;
}

TEST_F(MigrateFolderTest, AnIncrementalRunNeedsItsDuplicateDatabase)
{
    AddFolder("Db", {MakeMail(121), MakeMail(122)});
    OpenBoth();
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Db";
    args.strFolderID = "Db";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    const QString strDb = TestDataFolder() + "DuplicateDb/" + Md5Text("Db") + Md5Text(QString(kMailbox) + "Db");

    // A database that cannot be read fails the incremental run: copying
    // everything again would double the folder.
    QFile file(strDb);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.contains(strDb)) << strError.toStdString();
    EXPECT_EQ(HistoryText(), "Migrating : dave Folder : Db - " + strError + "\r\n");
    EXPECT_EQ(ItemBytes(FolderId("Db")).size(), 2);

    // Without the option the database plays no part.
    args.bRemoveDuplicate = false;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Db")).size(), 4);

    // A look-up that fails copies nothing and counts as a failed message.
    ASSERT_TRUE(QFile::remove(strDb));
    args.bRemoveDuplicate = true;
    m_progress.m_fnOnText = [&](const QString& strText) {
        if (strText != "Processing...2 ")
            return;
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(strDb).constData(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb, "DROP TABLE EMAIL_ID_INFO", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(pDb);
    };
    const qsizetype nHistoryBefore = HistoryText().size();
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("1 of 2 messages could not be migrated: ")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("EMAIL_ID_INFO")) << strError.toStdString();
    EXPECT_EQ(HistoryText().mid(nHistoryBefore), "Migrating : dave Folder : Db - " + strError + "\r\n");
    EXPECT_EQ(ItemBytes(FolderId("Db")).size(), 5);
    m_progress.m_fnOnText = nullptr;
}

TEST_F(MigrateFolderTest, RefusedAppendFallsBackToTheRawMimeSaveInTheFolder)
{
    AddFolder("Raw", {MakeMail(21, "Tue, 2 Jan 2024 08:30:00 +0100")});
    OpenBoth();
    Exchange().InjectFault("CreateItem", "ErrorInternalServerError", "Append refused", 1);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Raw";
    args.strFolderID = "Raw";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    const QList<CFakeExchangeItem> listItems = Exchange().ItemsIn(FolderId("Raw"));
    ASSERT_EQ(listItems.size(), 1);
    EXPECT_TRUE(listItems[0].mime == MakeMail(21, "Tue, 2 Jan 2024 08:30:00 +0100"));
    EXPECT_TRUE(listItems[0].bIsRead);
    EXPECT_EQ(listItems[0].nMessageFlags, 1);
    EXPECT_TRUE(listItems[0].strDeliveryTime.startsWith("2024-01-02T07:30:00")) << listItems[0].strDeliveryTime.toStdString();
    EXPECT_EQ(Count("MoveItem"), 0);
    EXPECT_TRUE(NewDeepRecords().contains("Append refused"));

    // Recorded: the next incremental run skips it.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(Exchange().ItemsIn(FolderId("Raw")).size(), 1);
}

// The server stores the appended message but its answer is lost (an
// unreadable 200, or none before the time-out): the stored copy is found in
// the Inbox and moved, so the folder holds each message once and nothing
// stays behind. When the Inbox cannot be searched, the error says so and no
// second copy is made.
TEST_F(MigrateFolderTest, LostAppendAnswerLeavesOneCopyInTheFolder)
{
    AddFolder("Lost", {MakeMail(51), MakeMail(52)});
    AddFolder("Unsearched", {MakeMail(53)});
    gTimeout = 1000;
    OpenBoth();
    CFakeHttpReply garbage = CFakeHttpReply::Text(200, "text/html", "<html>proxy says hello");
    CFakeHttpReply late = CFakeHttpReply::Text(200, "text/xml", "<x/>");
    late.nDelayMs = 3000;
    Exchange().InjectLostReply("CreateItem", garbage, 1);
    Exchange().InjectLostReply("CreateItem", late, 1);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Lost";
    args.strFolderID = "Lost";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Lost")).size(), 2);
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    EXPECT_EQ(Exchange().ItemCount(), 2);

    Exchange().InjectLostReply("CreateItem", garbage, 1);
    Exchange().InjectFault("FindItem", "ErrorInternalServerError", "Search failed", 1);
    args.strFolderName = "Unsearched";
    args.strFolderID = "Unsearched";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(NewDeepRecords().contains("a copy may have been left in the Inbox: Search failed"));
    EXPECT_TRUE(ItemBytes(FolderId("Unsearched")).isEmpty());
    EXPECT_EQ(ItemBytes(FolderId("Inbox")).size(), 1);
}

TEST_F(MigrateFolderTest, AFolderWhoseMessagesAllFailedIsNoSuccess)
{
    AddFolder("AllFail", {MakeMail(31), MakeMail(32)});
    OpenBoth();
    Exchange().InjectResponseError("CreateItem", "ErrorQuotaExceeded", "The mailbox is full.", 4);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "AllFail";
    args.strFolderID = "AllFail";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("2 of 2 messages could not be migrated: The mailbox is full."))
        << strError.toStdString();
    EXPECT_EQ(HistoryText(), "Migrating : dave Folder : AllFail - " + strError + "\r\n");

    // Nothing was recorded: the next run copies both.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("AllFail")).size(), 2);
}

TEST_F(MigrateFolderTest, ARefusedMoveEndsTheFolderWithTheServiceMessage)
{
    AddFolder("Move", {MakeMail(41), MakeMail(42)});
    OpenBoth();
    Exchange().InjectResponseError("MoveItem", "ErrorMoveCopyFailed", "The move was refused.", 1);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Move";
    args.strFolderID = "Move";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The move was refused."));
    EXPECT_EQ(Count("CreateItem"), 1); // the second message is not tried
    EXPECT_TRUE(NewRecords("MigrateFolder").contains("Exception: The move was refused."));
    EXPECT_EQ(HistoryText(), QString());

    // The appended copy was deleted for good, not left in the Inbox.
    EXPECT_EQ(Count("DeleteItem"), 1);
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    EXPECT_EQ(Exchange().ItemCount(), 0);

    // When the copy cannot be deleted either, the error says where it is.
    Exchange().InjectResponseError("MoveItem", "ErrorMoveCopyFailed", "The move was refused.", 1);
    Exchange().InjectResponseError("DeleteItem", "ErrorAccessDenied", "Access is denied.", 1);
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The move was refused. (a copy was left in the Inbox: Access is denied.)"));
    EXPECT_EQ(ItemBytes(FolderId("Inbox")), QList<QByteArray>{MakeMail(41)});

    // The message was not recorded, so the next run stores both in the
    // folder, and the copy left in the Inbox goes.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Move")).size(), 2);
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
}

TEST_F(MigrateFolderTest, DateFilterKeepsBothBoundsAndHalfASecondAroundThem)
{
    const QDateTime dtStart(QDate(2024, 3, 1), QTime(0, 0, 0, 400), Qt::UTC);
    const QDateTime dtEnd(QDate(2024, 3, 31), QTime(23, 59, 59, 0), Qt::UTC);
    const QList<QByteArray> listMails = {
        MakeMail(51, "Thu, 29 Feb 2024 23:59:59 +0000"), // before
        MakeMail(52, "Fri, 1 Mar 2024 00:00:00 +0000"),  // 0.4 s before the start: equal
        MakeMail(53, "Fri, 15 Mar 2024 12:00:00 +0100"), // inside
        MakeMail(54, "Sun, 31 Mar 2024 23:59:59 +0000"), // the end
        MakeMail(55, "Mon, 1 Apr 2024 00:59:59 +0100"),  // the end, in another zone
        MakeMail(56, "Mon, 1 Apr 2024 00:00:00 +0000"),  // after
        MakeMail(57, "not a date"),                      // no date: the server's arrival date decides
    };
    AddFolder("Dated", listMails);
    OpenBoth();

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Dated";
    args.strFolderID = "Dated";
    args.bDateFilter = true;
    args.dtStart = dtStart;
    args.dtEnd = dtEnd;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Dated")), (QList<QByteArray>{listMails[1], listMails[2], listMails[3], listMails[4]}));
    const QString strSkips = NewRecords("Skip_Filter");
    EXPECT_EQ(Occurrences(strSkips, "] for mail index[i="), 3);
    EXPECT_TRUE(strSkips.contains("] for mail index[i=0][nCurrent= 1] of [7]"));
    EXPECT_TRUE(strSkips.contains("] for mail index[i=5][nCurrent= 6] of [7]"));
    EXPECT_EQ(Occurrences(NewRecords("MigrateFolder"), "Validating filters."), 7);
    // Filtered messages are not recorded: a later run with a wider range takes them.
    args.dtStart = dtStart.addYears(-1);
    args.dtEnd = QDateTime::currentDateTimeUtc().addDays(1);
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(ItemBytes(FolderId("Dated")).size(), 7);
}

TEST_F(MigrateFolderTest, StopEndsTheFolderBeforeTheNextFetch)
{
    AddFolder("Stop", {MakeMail(61), MakeMail(62), MakeMail(63)});
    OpenBoth();
    // Stop is pressed as the first progress text appears: the loop ends
    // before the first fetch.
    int nTexts = 0;
    m_progress.m_fnOnText = [&nTexts](const QString&) {
        if (++nTexts == 1)
            gbStop = true;
    };

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Stop";
    args.strFolderID = "Stop";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Stopped);
    EXPECT_EQ(strError, QString());
    EXPECT_EQ(m_progress.m_listTexts, (QStringList{"4,2:Processing...1 "}));
    EXPECT_EQ(ItemBytes(FolderId("Stop")).size(), 0);
    EXPECT_EQ(HistoryText(), QString("Process stopped by user\r\n"));
    EXPECT_TRUE(NewRecords("").contains("Cancelled by user."));

    // Stop pressed after the first message: it is complete and recorded; the
    // second one's progress text is written, then the loop ends.
    gbStop = false;
    m_progress.m_listTexts.clear();
    nTexts = 0;
    m_progress.m_fnOnText = [&nTexts](const QString&) {
        if (++nTexts == 2)
            gbStop = true;
    };
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Stopped);
    EXPECT_EQ(m_progress.m_listTexts, (QStringList{"4,2:Processing...1 ", "4,2:Processing...2 "}));
    EXPECT_EQ(ItemBytes(FolderId("Stop")), QList<QByteArray>{MakeMail(61)});
    gbStop = false;
    m_progress.m_fnOnText = nullptr;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_EQ(ItemBytes(FolderId("Stop")).size(), 3);
}

TEST_F(MigrateFolderTest, StopDuringTheLastUploadLeavesTheFolderFinished)
{
    AddFolder("Last", {MakeMail(65), MakeMail(66)});
    OpenBoth();
    // Stop is pressed while the last message is being moved into the folder.
    int nMoves = 0;
    Exchange().SetOperationHook([&nMoves](const QString& strOperation) {
        if (strOperation == "MoveItem" && ++nMoves == 2)
            gbStop = true;
    });

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Last";
    args.strFolderID = "Last";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_TRUE(gbStop.load());
    EXPECT_EQ(strError, QString());
    EXPECT_EQ(ItemBytes(FolderId("Last")), (QList<QByteArray>{MakeMail(65), MakeMail(66)}));
    EXPECT_EQ(HistoryText(), QString());
    Exchange().SetOperationHook(nullptr);
}

// A message that failed before Stop was pressed is still reported, however
// Stop ends the folder: before the next message is read, or in the middle of
// its upload (the server throttles its move). The folder ends stopped, with
// the failure text and its history line.
TEST_F(MigrateFolderTest, StopAfterAFailedMessageKeepsTheFailure)
{
    const struct
    {
        const char* pszWhere;
        bool bDuringMove;
    } kCases[] = {
        {"before the third message", false},
        {"during the second message's throttled move", true},
    };
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase)
        AddFolder(QStringLiteral("StopFail%1").arg(nCase),
                  {MakeMail(141 + 3 * nCase), MakeMail(142 + 3 * nCase), MakeMail(143 + 3 * nCase)});
    OpenBoth();
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszWhere);
        const QString strFolder = QStringLiteral("StopFail%1").arg(nCase);
        // The first message is refused both ways (append and raw MIME).
        Exchange().InjectResponseError("CreateItem", "ErrorQuotaExceeded", "The mailbox is full.", 2);
        if (c.bDuringMove) {
            Exchange().InjectServerBusy("MoveItem", 600000);
            Exchange().SetOperationHook([](const QString& strOperation) {
                if (strOperation == "MoveItem")
                    gbStop = true;
            });
        } else {
            m_progress.m_fnOnText = [](const QString& strText) {
                if (strText == "Processing...3 ")
                    gbStop = true;
            };
        }
        const qsizetype nHistoryBefore = HistoryText().size();

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Stopped);
        Exchange().SetOperationHook(nullptr);
        m_progress.m_fnOnText = nullptr;
        gbStop = false;
        EXPECT_TRUE(strError.startsWith("1 of 3 messages could not be migrated: The mailbox is full."))
            << strError.toStdString();
        EXPECT_EQ(HistoryText().mid(nHistoryBefore),
                  "Migrating : dave Folder : " + strFolder + " - " + strError + "\r\nProcess stopped by user\r\n");
        EXPECT_EQ(ItemBytes(FolderId(strFolder)),
                  c.bDuringMove ? QList<QByteArray>() : QList<QByteArray>{MakeMail(142 + 3 * nCase)});
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    }
}

TEST_F(MigrateFolderTest, ReLoginAfterFortyFiveMinutesComesBeforeTheAppend)
{
    AddFolder("Long", {MakeMail(71), MakeMail(72)});
    qint64 nNow = 1000;
    (*m_pDestination)->SetMonotonicClock([&nNow]() { return nNow; });
    OpenBoth();
    nNow += 46LL * 60 * 1000;

    const qsizetype nSeenBefore = EwsRequestsSeen(m_peer.m_server).size();
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Long";
    args.strFolderID = "Long";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Long")).size(), 2);

    QStringList listOps;
    const QList<ST_EWS_SEEN> listSeen = EwsRequestsSeen(m_peer.m_server);
    for (qsizetype i = nSeenBefore; i < listSeen.size(); ++i)
        listOps.append(listSeen[i].strOperation);
    // The login reads the mailbox's folders again right before the first
    // append, and only once.
    const qsizetype nFirstAppend = listOps.indexOf("CreateItem");
    ASSERT_GT(nFirstAppend, 0);
    EXPECT_EQ(listOps[nFirstAppend - 1], QString("GetFolder"));
    EXPECT_EQ(listOps.mid(nFirstAppend).count("GetFolder"), 0) << listOps.join(' ').toStdString();
    // The uploads act in the destination mailbox under the new login too.
    for (qsizetype i = nSeenBefore; i < listSeen.size(); ++i) {
        if (listSeen[i].strOperation == "CreateItem" || listSeen[i].strOperation == "MoveItem") {
            EXPECT_EQ(listSeen[i].strImpersonated, QString(kMailbox));
        }
    }
}

TEST_F(MigrateFolderTest, DestinationFolderOfEachKindOfPath)
{
    AddFolder("Res", {MakeMail(81)});
    OpenBoth();
    const struct
    {
        const char* pszName;
        QString strExtraFolder;
        QString strFolderName;
        const char* pszMarker; // SpecialCaseInbox / SpecialCaseInboxIT, or none
        bool bGroup;
        bool bArchive;
        bool bPublic;
        QString strTop; // msgfolderroot, archivemsgfolderroot, "" = public folders
        QString strExpected;
        int nNewFolders;
    } kCases[] = {
        {"existing top folder", "", "INBOX", nullptr, false, false, false, "msgfolderroot", "Inbox", 0},
        {"below a well-known folder", "", "Sent Items/2019", nullptr, false, false, false, "msgfolderroot",
         "Sent Items\\2019", 1},
        {"well-known name in other case", "", "sent items\\2019", nullptr, false, false, false, "msgfolderroot",
         "Sent Items\\2019", 0},
        {"no well-known folder", "", "Sent/2019", nullptr, false, false, false, "msgfolderroot", "Sent\\2019", 2},
        {"prefix", "Archive 2020\\", "Work", nullptr, false, false, false, "msgfolderroot", "Archive 2020\\Work", 2},
        {"prefix typed with a doubled backslash", "Older\\\\", "Seg", nullptr, false, false, false, "msgfolderroot",
         "Older\\Seg", 2},
        // "/" separates the prefix's folders as it does the source path's:
        // the second folder below it finds what the first one created.
        {"prefix typed with a slash", "Before/Mail\\", "Seg", nullptr, false, false, false, "msgfolderroot",
         "Before\\Mail\\Seg", 3},
        {"second folder below that prefix", "Before/Mail\\", "Other", nullptr, false, false, false, "msgfolderroot",
         "Before\\Mail\\Other", 1},
        {"Spanish inbox below a prefix", "Old\\", "INBOX", "SpecialCaseInbox", false, false, false, "msgfolderroot",
         "Old\\Bandeja de entrada", 2},
        {"leading INBOX stays", "", "INBOX/Sub", "SpecialCaseInbox", false, false, false, "msgfolderroot",
         "Inbox\\Sub", 1},
        {"only the whole segment", "", "X/INBOXOLD", "SpecialCaseInbox", false, false, false, "msgfolderroot",
         "X\\INBOXOLD", 2},
        {"Italian inbox", "", "X/INBOX", "SpecialCaseInboxIT", false, false, false, "msgfolderroot",
         "X\\posta in arrivo", 1},
        {"group option", "", "Deep/Path", nullptr, true, false, false, "msgfolderroot", "Inbox", 0},
        {"archive: no well-known folders", "", "INBOX", nullptr, false, true, false, "archivemsgfolderroot", "INBOX", 1},
        {"public folders", "", "A/B", nullptr, false, false, true, "", "A\\B", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        if (c.pszMarker != nullptr)
            QDir().mkpath(m_markers.Path() + c.pszMarker);
        gbSaveToDefaultFolder = c.bGroup;
        const QString strBefore = FolderId(c.strExpected, c.strTop);
        const qsizetype nInFolderBefore = strBefore.isEmpty() ? 0 : ItemBytes(strBefore).size();
        const int nFoldersBefore = Count("CreateFolder");
        const int nItemsBefore = Exchange().ItemCount();

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = c.strFolderName;
        args.strFolderID = "Res";
        args.strExtraFolder = c.strExtraFolder;
        args.bArchive = c.bArchive;
        args.bPublicFolder = c.bPublic;
        args.bRemoveDuplicate = false;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(strError, QString());
        const QString strFolder = FolderId(c.strExpected, c.strTop);
        ASSERT_FALSE(strFolder.isEmpty()) << c.strExpected.toStdString();
        EXPECT_EQ(ItemBytes(strFolder).size(), nInFolderBefore + 1);
        EXPECT_EQ(Exchange().ItemCount(), nItemsBefore + 1);
        EXPECT_EQ(Count("CreateFolder") - nFoldersBefore, c.nNewFolders);

        gbSaveToDefaultFolder = false;
        if (c.pszMarker != nullptr)
            QDir(m_markers.Path() + c.pszMarker).removeRecursively();
    }
    EXPECT_EQ(HistoryText(), QString());

    // A single segment that names a well-known folder (in the mailbox's
    // language, letters beyond A to Z folded too) which the whole-path test
    // does not find: that folder itself receives the messages.
    const QString strJunk = (*m_pDestination)->m_mailboxInfo->JunkeMailsUri;
    const qsizetype nCached = gListURI.indexOf(strJunk);
    if (nCached >= 0) {
        gListDisplayName[nCached] = "Courrier indésirable";
    } else {
        gListURI.append(strJunk);
        gListDisplayName.append("Courrier indésirable");
    }
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "COURRIER INDÉSIRABLE";
    args.strFolderID = "Res";
    args.bRemoveDuplicate = false;
    const int nFoldersBefore = Count("CreateFolder");
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Junk Email")), QList<QByteArray>{MakeMail(81)});
    EXPECT_EQ(Count("CreateFolder"), nFoldersBefore);
}

TEST_F(MigrateFolderTest, FailuresBeforeTheMessagesAreRead)
{
    AddFolder("Early", {MakeMail(91)});
    OpenBoth();
    const struct
    {
        const char* pszName;
        std::function<void(CFakeExchange&)> fnBreak;
        QString strFolderName;
        QString strFolderID;
        bool bArchive;
        bool bPublic;
        QString strErrorStart;
        bool bHistory;
        const char* pszRecord;
    } kCases[] = {
        // First: the destination's folders are listed once per login.
        {"whole-path test fails",
         [](CFakeExchange& e) { e.InjectResponseError("FindFolder", "ErrorInternalServerError", "The search failed.", 1); },
         "Busy", "Early", false, false, "The search failed.", false, "Exception: The search failed."},
        {"archive off", [](CFakeExchange& e) { e.SetArchive(kMailbox, false); }, "INBOX", "Early", true, false,
         "Unable to get archive root folder", true, "Exception: "},
        {"public folders off", [](CFakeExchange& e) { e.SetPublicFolders(false); }, "A", "Early", false, true,
         "Unable to get public folder root folder", true, "gbArchive || bPublicFolder folder block"},
        {"creation refused",
         [](CFakeExchange& e) { e.InjectResponseError("CreateFolder", "ErrorAccessDenied", "Access is denied.", 1); },
         "NewOne\\Sub", "Early", false, false, "Access is denied.", true,
         "Exception occured in creating folder path: Access is denied."},
        {"unknown source folder", [](CFakeExchange&) {}, "Nope", "Nope", false, false, "The folder \"Nope\" does not exist.",
         false, "Exception: The folder \"Nope\" does not exist."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        const qsizetype nHistoryBefore = HistoryText().size();
        const qsizetype nLogBefore = NewRecords("MigrateFolder").size();
        c.fnBreak(Exchange());
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = c.strFolderName;
        args.strFolderID = c.strFolderID;
        args.bArchive = c.bArchive;
        args.bPublicFolder = c.bPublic;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
        EXPECT_TRUE(strError.startsWith(c.strErrorStart)) << strError.toStdString();
        const QString strHistory = HistoryText().mid(nHistoryBefore);
        if (c.bHistory)
            EXPECT_EQ(strHistory, "Migrating : dave Folder : " + QString(c.strFolderName).replace('/', '\\') + " - " +
                                      strError + "\r\n");
        else
            EXPECT_EQ(strHistory, QString());
        EXPECT_TRUE(NewRecords("MigrateFolder").mid(nLogBefore).contains(c.pszRecord));
    }
    EXPECT_EQ(Count("CreateItem"), 0);
    EXPECT_TRUE(NewRecords("MigrateFolder").contains("Exiting from function- MigrateFolder365To365"));
}

TEST_F(MigrateFolderTest, SpecialCaseFolderNamesTheDatabaseByTheSourceFolderAlone)
{
    AddFolder("Shared", {MakeMail(95)});
    OpenBoth();
    ASSERT_TRUE(QDir().mkpath(m_markers.Path() + "SpecialCaseFolder"));
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Shared";
    args.strFolderID = "Shared";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(TestDataFolder() + "DuplicateDb/" + Md5Text("Shared")));
    EXPECT_TRUE(NewRecords("MigrateFolder").contains("Prepare SqlLite Db- special case"));
    // Another prefix is another destination folder, but the same database.
    args.strExtraFolder = "Elsewhere\\";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished);
    EXPECT_TRUE(ItemBytes(FolderId("Elsewhere\\Shared")).isEmpty());
    EXPECT_EQ(QDir(TestDataFolder() + "DuplicateDb").entryList(QDir::Files).size(), 1);
}

TEST_F(MigrateFolderTest, StopEndsAReLoginThatWaitsForTheServer)
{
    AddFolder("Gone", {MakeMail(97), MakeMail(98)});
    qint64 nNow = 1000;
    (*m_pDestination)->SetMonotonicClock([&nNow]() { return nNow; });
    OpenBoth();
    nNow += 46LL * 60 * 1000;
    // The destination goes away once the folder is ready; the re-login
    // before the first upload then waits for it until Stop.
    m_progress.m_fnOnText = [this](const QString&) { m_peer.m_server.Stop(); };
    std::thread stopper([this]() {
        while (!NewRecords("ConnectionError").contains("Waiting till connection establish..."))
            QThread::msleep(20);
        gbStop = true;
    });

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Gone";
    args.strFolderID = "Gone";
    const MigrateOutcome outcome = Migrate(args, strError);
    stopper.join();
    EXPECT_EQ(outcome, MigrateOutcome::Stopped);
    EXPECT_EQ(strError, QString());
    EXPECT_EQ(HistoryText(), QString("Process stopped by user\r\n"));
    EXPECT_EQ(m_progress.m_listTexts, (QStringList{"4,2:Processing...1 ", "4,2:Processing...2 "}));
    EXPECT_EQ(Exchange().ItemCount(), 0);
}

// The archive, the public folders and the primary mailbox of one destination
// are three places: what was recorded while filling one says nothing about
// the others. The primary mailbox keeps the database name it always had.
TEST_F(MigrateFolderTest, EachKindOfDestinationHasItsOwnDuplicateDatabase)
{
    AddFolder("Kinds", {MakeMail(151), MakeMail(152)});
    OpenBoth();
    const QString strPair = Md5Text("Kinds") + Md5Text(QString(kMailbox) + "Kinds");
    const struct
    {
        const char* pszName;
        bool bArchive;
        bool bPublic;
        QString strTop;
        QString strDb;
    } kCases[] = {
        {"archive", true, false, "archivemsgfolderroot", strPair + "-archive"},
        {"public folders", false, true, "", strPair + "-publicfolders"},
        {"primary mailbox", false, false, "msgfolderroot", strPair},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        QString strError;
        const ST_MIGRATE_ARGS args = KindArgs("Kinds", c.bArchive, c.bPublic);
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(ItemBytes(FolderId("Kinds", c.strTop)), (QList<QByteArray>{MakeMail(151), MakeMail(152)}));
        EXPECT_TRUE(QFileInfo::exists(TestDataFolder() + "DuplicateDb/" + c.strDb));
        // The next incremental run into the same kind copies nothing.
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(ItemBytes(FolderId("Kinds", c.strTop)).size(), 2);
    }
    EXPECT_EQ(QDir(TestDataFolder() + "DuplicateDb").entryList(QDir::Files).size(), 3);
}

// Before each kind had its own databases, an archive or public-folder run
// recorded its keys under the plain name. Such a database (one that no run
// of this program has marked) is the history of the kind that opens it
// first; one that a primary-mailbox run has written never counts for another
// kind. Items are counted at the server.
TEST_F(MigrateFolderTest, APlainNamedDatabaseCountsForTheFirstKindThatOpensIt)
{
    AddFolder("EarlierArchive", {MakeMail(171)});
    AddFolder("EarlierPublic", {MakeMail(172)});
    AddFolder("PrimaryWritten", {MakeMail(173)});
    OpenBoth();
    const QString strDbFolder = TestDataFolder() + "DuplicateDb/";
    ASSERT_TRUE(QDir().mkpath(strDbFolder));
    // As an earlier version left them: the table holding the message's key.
    for (const auto& [pszFolder, nSeed] : {std::pair{"EarlierArchive", 171}, std::pair{"EarlierPublic", 172}}) {
        CEmail email;
        email.LoadFromMime(MakeMail(nSeed));
        const QString strPath = strDbFolder + Md5Text(pszFolder) + Md5Text(QString(kMailbox) + pszFolder);
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(strPath).constData(), &pDb), SQLITE_OK);
        const QByteArray baInsert = "CREATE TABLE EMAIL_ID_INFO ( mailid TEXT);"
                                    "CREATE INDEX EMAIL_ID_INFO_idx ON EMAIL_ID_INFO (mailid);"
                                    "INSERT INTO EMAIL_ID_INFO VALUES ('" +
                                    email.ComputeMessageKey("base64", true).toLatin1() + "')";
        EXPECT_EQ(sqlite3_exec(pDb, baInsert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(pDb);
    }
    const struct
    {
        const char* pszFolder;
        bool bArchive;
        bool bPublic;
        int nNewItems;
    } kCases[] = {
        {"EarlierArchive", true, false, 0},
        {"EarlierPublic", false, true, 0},
        // The archive took it first.
        {"EarlierArchive", false, true, 1},
        {"PrimaryWritten", false, false, 1},
        {"PrimaryWritten", true, false, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pszFolder) + (c.bArchive ? " archive" : c.bPublic ? " public folders" : " primary"));
        const int nItemsBefore = Exchange().ItemCount();
        QString strError;
        EXPECT_EQ(Migrate(KindArgs(c.pszFolder, c.bArchive, c.bPublic), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Exchange().ItemCount() - nItemsBefore, c.nNewItems);
    }
}

// Under the SpecialCaseFolder marker the database of a folder named beyond
// ASCII is the one named by its decoded name, as databases were named before
// folders were named as the server sends them: an incremental run finds what
// such a database recorded.
TEST_F(MigrateFolderTest, SpecialCaseDatabaseOfANameBeyondAsciiIsNamedByTheDecodedName)
{
    AddFolder("Courrier re&AOc-u", {MakeMail(161), MakeMail(162)});
    OpenBoth();
    ASSERT_TRUE(QDir().mkpath(m_markers.Path() + "SpecialCaseFolder"));
    const QString strDbFolder = TestDataFolder() + "DuplicateDb/";
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Courrier reçu";
    args.strFolderID = "Courrier re&AOc-u";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    const QStringList listFiles = QDir(strDbFolder).entryList(QDir::Files);
    ASSERT_EQ(listFiles.size(), 1);
    EXPECT_EQ(listFiles[0], Md5Text("Courrier reçu"));

    // The database as an earlier version left it: the next incremental run
    // (into another prefix, the same database) copies nothing.
    if (listFiles[0] != Md5Text("Courrier reçu")) {
        ASSERT_TRUE(QFile::rename(strDbFolder + listFiles[0], strDbFolder + Md5Text("Courrier reçu")));
    }
    args.strExtraFolder = "Later\\";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    const QString strLater = FolderId("Later\\Courrier reçu");
    ASSERT_FALSE(strLater.isEmpty());
    EXPECT_TRUE(ItemBytes(strLater).isEmpty());
}

// Another client deletes or renames the folder while it is migrated: the
// messages read before stay migrated, and the folder ends at the first one
// that can no longer be read, saying that the folder is gone.
TEST_F(MigrateFolderTest, AFolderDeletedOrRenamedDuringTheRunEndsSayingItIsGone)
{
    OpenBoth();
    for (const bool bRename : {false, true}) {
        SCOPED_TRACE(bRename);
        const QString strFolder = bRename ? "Renamed" : "Deleted";
        const int nSeed = bRename ? 180 : 170;
        AddFolder(strFolder, {MakeMail(nSeed), MakeMail(nSeed + 1), MakeMail(nSeed + 2), MakeMail(nSeed + 3)});
        m_progress.m_fnOnText = [&](const QString& strText) {
            if (strText != "Processing...2 ")
                return;
            QString strChangeError;
            EXPECT_TRUE(bRename ? s_pServer->RenameFolder(kSourceUser, strFolder, strFolder + "Away", strChangeError)
                                : s_pServer->DeleteFolder(kSourceUser, strFolder, strChangeError))
                << strChangeError.toStdString();
        };
        const qsizetype nSkipBefore = NewRecords("Skip").size();

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
        EXPECT_EQ(strError, "The source folder \"" + strFolder +
                                "\" is no longer on the IMAP server: it was deleted or renamed during the migration.");
        EXPECT_EQ(ItemBytes(FolderId(strFolder)), (QList<QByteArray>{MakeMail(nSeed), MakeMail(nSeed + 1)}));
        EXPECT_EQ(m_progress.m_listTexts.last(), QString("4,2:Processing...3 "));
        EXPECT_FALSE(NewRecords("Skip").mid(nSkipBefore).contains("No folder is selected."));
        m_progress.m_fnOnText = nullptr;
        m_progress.m_listTexts.clear();
    }
}

// Another client deletes the folder and makes it again under its name, with
// other messages, while it is migrated. The new folder numbers its messages
// anew: the UIDs listed at the start name other messages or none. The folder
// fails saying so, and the next run copies exactly what the new folder holds
// that was not copied before.
TEST_F(MigrateFolderTest, AFolderMadeAgainDuringTheRunFailsAndTheNextRunIsExact)
{
    OpenBoth();
    const QString strFolder = "Remade";
    AddFolder(strFolder, {MakeMail(190), MakeMail(191), MakeMail(192), MakeMail(193)});
    m_progress.m_fnOnText = [&](const QString& strText) {
        if (strText != "Processing...2 ")
            return;
        QString strChangeError;
        EXPECT_TRUE(s_pServer->DeleteFolder(kSourceUser, strFolder, strChangeError)) << strChangeError.toStdString();
        // A message copied already, one not copied yet, and three new ones.
        for (const int nSeed : {191, 193, 195, 196, 197})
            EXPECT_GE(s_pServer->AddMessage(kSourceUser, strFolder, MakeMail(nSeed)), 0);
    };

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = strFolder;
    args.strFolderID = strFolder;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, "The source folder \"Remade\" was replaced or re-numbered on the IMAP server during the "
                        "migration: 2 of 4 messages were not migrated.");
    EXPECT_EQ(ItemBytes(FolderId(strFolder)), (QList<QByteArray>{MakeMail(190), MakeMail(191)}));
    EXPECT_FALSE(NewRecords("Skipped").contains("Skipped - no longer in the source folder"));
    m_progress.m_fnOnText = nullptr;

    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId(strFolder)), (QList<QByteArray>{MakeMail(190), MakeMail(191), MakeMail(193),
                                                                 MakeMail(195), MakeMail(196), MakeMail(197)}));
}

} // namespace
