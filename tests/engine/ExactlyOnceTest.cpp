// Every message lands once in its destination folder, or the row says it did
// not: a crash at each step of an upload and at random points, a duplicate
// database that refuses the key, answers that are lost or name no item.
// Items are counted at the fake Exchange server.
//
// The crashes are real: the folder runs in a child process (this program,
// started again with only ChildRun.OneFolder selected) that the fake's
// operation hook kills with SIGKILL; the next run is made in this process.
#include "AppendIntentJournal.h"
#include "Email.h"
#include "EngineTestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

const char kChildVariable[] = "FENWARP_TEST_CHILD_FOLDER_RUN";

// The upload journal of a duplicate database, or one of the log files
// SQLite keeps beside it while it is open, is still there.
bool JournalLeftBehind(const QString& strDatabasePath)
{
    const QString strJournal = CAppendIntentJournal::PathFor(strDatabasePath);
    return QFileInfo::exists(strJournal) || QFileInfo::exists(strJournal + "-wal") ||
           QFileInfo::exists(strJournal + "-shm");
}

// The child's side: one incremental run of a folder, with the settings (and
// so the data folder and the fake server) of the parent. The variable holds
// the IMAP port and the folder name.
TEST(ChildRun, OneFolder)
{
    const QStringList listSpec = QString::fromUtf8(qgetenv(kChildVariable)).split(QLatin1Char('\n'));
    if (listSpec.size() != 2)
        GTEST_SKIP() << "runs only as the child of a crash test";
    CMailboxConnectionHolder destination;
    CMailboxConnectionHolder source;
    QString strError;
    ASSERT_TRUE(destination->Open365Account(QString::fromLatin1(CO365TestPeer::kUser),
                                            QString::fromLatin1(CO365TestPeer::kAdmin),
                                            QString::fromLatin1(CO365TestPeer::kAdminPassword), strError, QString(),
                                            true))
        << strError.toStdString();
    ASSERT_TRUE(source->OpenImapAccount(kSourceUser, kSourcePassword, QStringLiteral("127.0.0.1"), listSpec[0].toInt(), 0,
                                        QString(), 0, strError))
        << strError.toStdString();
    const MigrateOutcome outcome =
        source->MigrateFolder(listSpec[1], listSpec[1], false, QDateTime(), QDateTime(), strError, nullptr, 0,
                              2, nullptr, kSourceUser, QString(), &destination, false, false, true);
    EXPECT_EQ(outcome, MigrateOutcome::Finished) << strError.toStdString();
}

class ExactlyOnceTest : public CEngineDovecotTest
{
protected:
    void SetUp() override
    {
        CEngineDovecotTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QString strError;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        ASSERT_TRUE(OpenSource(s_pServer->PlainPort(), kSourceUser, kSourcePassword, strError)) << strError.toStdString();
    }
    void TearDown() override
    {
        Exchange().SetOperationHook(nullptr);
        // A killed child may leave its hand-off file beside the executable.
        for (const QString& strName : QDir(TestDataFolder()).entryList({QStringLiteral("{*}")}, QDir::Files))
            QFile::remove(TestDataFolder() + strName);
        CEngineDovecotTest::TearDown();
    }

    QList<QByteArray> AddFolder(const QString& strName, int nMessages, int nFirstSeed)
    {
        QList<QByteArray> listMails;
        EXPECT_TRUE(s_pServer->AddFolder(kSourceUser, strName));
        for (int n = 0; n < nMessages; ++n) {
            listMails.append(MakeMail(nFirstSeed + n));
            s_pServer->AddMessage(kSourceUser, strName, listMails.last());
        }
        return listMails;
    }
    static ST_MIGRATE_ARGS Args(const QString& strFolder)
    {
        ST_MIGRATE_ARGS args;
        args.strFolderName = strFolder;
        args.strFolderID = strFolder;
        return args;
    }
    QList<QByteArray> Sorted(QList<QByteArray> listBytes)
    {
        std::sort(listBytes.begin(), listBytes.end());
        return listBytes;
    }
    QString DatabasePath(const QString& strFolder) const
    {
        const auto md5 = [](const QString& strText) {
            return QString::fromLatin1(QCryptographicHash::hash(strText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
        };
        return TestDataFolder() + "DuplicateDb/" + md5(strFolder) + md5(QString::fromLatin1(kMailbox) + strFolder);
    }

    // Runs the folder in a child process; fnKillAt is asked, on the fake's
    // thread, before each operation is carried out, whether the child dies
    // there. True when the child was killed.
    bool RunChild(const QString& strFolder, const std::function<bool(const QString&)>& fnKillAt)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable),
                           QString::number(s_pServer->PlainPort()) + QLatin1Char('\n') + strFolder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        std::atomic<qint64> nPid{0};
        std::atomic<bool> bKilled{false};
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (nPid.load() > 0 && !bKilled.load() && fnKillAt(strOperation)) {
                bKilled = true;
                ::kill(pid_t(nPid.load()), SIGKILL);
            }
        });
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ChildRun.OneFolder")});
        EXPECT_TRUE(child.waitForStarted());
        nPid = child.processId();
        EXPECT_TRUE(child.waitForFinished(120000));
        Exchange().SetOperationHook(nullptr);
        if (!bKilled) {
            EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        }
        // A new login, so that this process does not go by the folders it
        // listed before the child created some.
        QString strError;
        EXPECT_TRUE(OpenDestination(strError)) << strError.toStdString();
        return bKilled;
    }

};

// A crash after each step of the second message's upload; the next run
// completes the folder with each message once and nothing in the Inbox.
TEST_F(ExactlyOnceTest, ACrashAtEachStepOfAnUploadLeavesEachMessageOnce)
{
    const struct
    {
        const char* pszWhere;
        const char* pszOperation; // the child dies as the fake carries out the n-th request of this operation
        int nNth;
        bool bRefuseFirstAppend = false; // the first message takes the raw-MIME way into the folder
    } kCases[] = {
        {"after the append", "CreateItem", 2},
        {"after the first read flag", "UpdateItem", 3},
        {"after the move", "MoveItem", 2},
        {"after the second read flag, before the key is recorded", "UpdateItem", 4},
        {"after the key is recorded, before the next append", "CreateItem", 3},
        {"after a raw-MIME save", "CreateItem", 2, true},
    };
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhere);
        const QString strFolder = QStringLiteral("Crash%1").arg(++nCase);
        const QList<QByteArray> listMails = AddFolder(strFolder, 3, 1000 + 10 * nCase);
        if (c.bRefuseFirstAppend)
            Exchange().InjectFault("CreateItem", "ErrorInternalServerError", "Append refused", 1);
        int nSeen = 0;
        EXPECT_TRUE(RunChild(strFolder, [&](const QString& strOperation) {
            return strOperation == QLatin1String(c.pszOperation) && ++nSeen == c.nNth;
        }));

        QString strError;
        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listMails));
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
        // Everything is recorded and settled: the next run stores nothing.
        const int nCreated = Count("CreateItem");
        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Count("CreateItem"), nCreated);
        EXPECT_FALSE(JournalLeftBehind(DatabasePath(strFolder)));
    }
}

// A crash between recording a key and dropping its journal row leaves both:
// the next run drops the row and stores nothing.
TEST_F(ExactlyOnceTest, AJournalRowOfARecordedKeyIsDropped)
{
    AddFolder("Recorded", 2, 1100);
    QString strError;
    ASSERT_EQ(Migrate(Args("Recorded"), strError), MigrateOutcome::Finished) << strError.toStdString();
    // The row as the crash leaves it: same key and marker as the run wrote.
    CEmail email;
    email.LoadFromMime(MakeMail(1100));
    const QString strKey = email.ComputeMessageKey(QStringLiteral("base64"), true);
    const QString strFolderKey = QString::fromLatin1(kMailbox) + "Recorded";
    {
        CAppendIntentJournal journal;
        ASSERT_TRUE(journal.Open(DatabasePath("Recorded"), strError)) << strError.toStdString();
        ASSERT_TRUE(journal.Write(strFolderKey, {strKey, CAppendIntentJournal::Marker(strFolderKey, strKey)}, strError));
    }
    const int nCreated = Count("CreateItem");
    const int nSearches = Count("FindItem");
    EXPECT_EQ(Migrate(Args("Recorded"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateItem"), nCreated);
    EXPECT_EQ(Count("FindItem"), nSearches); // the duplicate database answered
    EXPECT_EQ(ItemBytes(FolderId("Recorded")).size(), 2);
    EXPECT_FALSE(JournalLeftBehind(DatabasePath("Recorded")));
}

// The child killed at random points of a 30-message folder, run after run
// on the same folder; then one run to the end.
TEST_F(ExactlyOnceTest, RandomCrashesLeaveOneItemPerMessageAndAnEmptyInbox)
{
    constexpr int kRounds = 12;
    const QList<QByteArray> listMails = AddFolder("Loop", 30, 2000);
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int nKilled = 0;
    QStringList listRounds;
    for (int nRound = 0; nRound < kRounds; ++nRound) {
        // One of the next requests of the run (about four per message, after
        // the log-in and folder look-ups), then a short random wait, so the
        // child also dies between requests.
        const int nKillAt = 1 + int(random.bounded(24));
        const int nWaitUs = int(random.bounded(3000));
        int nSeen = 0;
        const bool bKilled = RunChild("Loop", [&](const QString&) {
            if (++nSeen != nKillAt)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(nWaitUs));
            return true;
        });
        nKilled += bKilled ? 1 : 0;
        const QList<QByteArray> listStored = ItemBytes(FolderId("Loop"));
        const QList<QByteArray> listInbox = ItemBytes(FolderId("Inbox"));
        listRounds.append(QStringLiteral("%1:%2+%3us->%4/%5").arg(bKilled ? "killed" : "ended").arg(nKillAt).arg(nWaitUs)
                              .arg(listStored.size()).arg(listInbox.size()));
        // Never a second copy of a message, in the folder or in the Inbox.
        QList<QByteArray> listAll = Sorted(listStored + listInbox);
        EXPECT_EQ(std::adjacent_find(listAll.begin(), listAll.end()), listAll.end()) << nRound;
    }
    QString strError;
    EXPECT_EQ(Migrate(Args("Loop"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Loop"))), Sorted(listMails));
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    std::cout << "crash rounds (kill point, wait -> items in folder/Inbox): " << nKilled << " of " << kRounds
              << " killed; " << listRounds.join(' ').toStdString() << std::endl;
}

// The duplicate database refuses the key after the message was stored (as a
// full disk does): the folder fails and says so, and the next run records
// the keys without storing the messages again.
TEST_F(ExactlyOnceTest, AKeyThatCannotBeRecordedFailsTheFolderAndIsRecordedLater)
{
    const QList<QByteArray> listMails = AddFolder("Full", 3, 1200);
    sqlite3* pDb = nullptr;
    QDir().mkpath(TestDataFolder() + "DuplicateDb");
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabasePath("Full")).constData(), &pDb), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(pDb,
                           "CREATE TABLE EMAIL_ID_INFO ( mailid TEXT);"
                           "CREATE TRIGGER refuse BEFORE INSERT ON EMAIL_ID_INFO "
                           "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    QString strError;
    EXPECT_EQ(Migrate(Args("Full"), strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("3 messages were stored but could not be recorded as migrated: ")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("database or disk is full")) << strError.toStdString();
    EXPECT_EQ(HistoryText(), "Migrating : dave Folder : Full - " + strError + "\r\n");
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Full"))), Sorted(listMails));

    // Still full: the stored messages are found again, not stored again.
    const int nCreated = Count("CreateItem");
    EXPECT_EQ(Migrate(Args("Full"), strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("3 messages were stored but could not be recorded as migrated: ")) << strError.toStdString();
    EXPECT_EQ(Count("CreateItem"), nCreated);

    ASSERT_EQ(sqlite3_exec(pDb, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    EXPECT_EQ(Migrate(Args("Full"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Migrate(Args("Full"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateItem"), nCreated);
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Full"))), Sorted(listMails));
}

// A move the server carried out but whose answer was lost (an unreadable
// 200, or the connection cut): the item is found in the folder, so the
// message counts as migrated and its key is recorded.
TEST_F(ExactlyOnceTest, ALostMoveAnswerFindsTheItemInTheFolder)
{
    const QList<QByteArray> listMails = AddFolder("MoveLost", 2, 1300);
    gTimeout = 1000;
    Exchange().InjectLostReply("MoveItem", CFakeHttpReply::Text(200, "text/html", "<html>proxy says hello"), 1);
    CFakeHttpReply late = CFakeHttpReply::Text(200, "text/xml", "<x/>");
    late.nDelayMs = 3000;
    Exchange().InjectLostReply("MoveItem", late, 1);

    QString strError;
    EXPECT_EQ(Migrate(Args("MoveLost"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Sorted(ItemBytes(FolderId("MoveLost"))), Sorted(listMails));
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    const int nCreated = Count("CreateItem");
    EXPECT_EQ(Migrate(Args("MoveLost"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateItem"), nCreated);
}

// The server carries out a request that changes the mailbox, then its
// kept-alive connection dies without an answer: the request is not sent
// again (a second item, or a "not found" that fails the folder), and the
// marker tells where the message is. A move answered "not found" although it
// was carried out (by an earlier sending of it) is judged the same way.
TEST_F(ExactlyOnceTest, AChangeWhoseConnectionDiesIsSentOnceAndSettledByItsMarker)
{
    using Cut = CFakeHttpReply::Cut;
    const CFakeHttpReply notFound = CFakeHttpReply::Text(
        200, "text/xml; charset=utf-8",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<m:MoveItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\"><m:ResponseMessages>"
        "<m:MoveItemResponseMessage ResponseClass=\"Error\"><m:MessageText>The specified object was not found in the "
        "store.</m:MessageText><m:ResponseCode>ErrorItemNotFound</m:ResponseCode><m:DescriptiveLinkKey>0"
        "</m:DescriptiveLinkKey><m:Items/></m:MoveItemResponseMessage></m:ResponseMessages></m:MoveItemResponse>"
        "</s:Body></s:Envelope>");
    const struct
    {
        const char* pszCase;
        const char* pszOperation;
        CFakeHttpReply reply;
        int nRequests; // of that operation in the run
    } kCases[] = {
        {"append, connection closed", "CreateItem", CFakeHttpReply::NoAnswer(Cut::Close), 3},
        {"append, connection reset", "CreateItem", CFakeHttpReply::NoAnswer(Cut::Reset), 3},
        {"move, connection closed", "MoveItem", CFakeHttpReply::NoAnswer(Cut::Close), 3},
        {"move, connection reset", "MoveItem", CFakeHttpReply::NoAnswer(Cut::Reset), 3},
        {"move carried out, answered not found", "MoveItem", notFound, 3},
        {"delete of a copy left in the Inbox, connection closed", "DeleteItem", CFakeHttpReply::NoAnswer(Cut::Close), 1},
        {"delete of a copy left in the Inbox, connection reset", "DeleteItem", CFakeHttpReply::NoAnswer(Cut::Reset), 1},
    };
    QList<QList<QByteArray>> listFolders;
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase)
        listFolders.append(AddFolder(QStringLiteral("Cut%1").arg(nCase), 3, 1500 + 10 * nCase));
    // A session that lists the new folders.
    QString strError;
    ASSERT_TRUE(OpenSource(s_pServer->PlainPort(), kSourceUser, kSourcePassword, strError)) << strError.toStdString();
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszCase);
        const QString strFolder = QStringLiteral("Cut%1").arg(nCase);
        const QList<QByteArray>& listMails = listFolders[nCase];
        if (QLatin1String(c.pszOperation) == QLatin1String("DeleteItem")) {
            // A first run leaves the first message's copy in the Inbox with
            // its journal row open: its append answer is lost and the Inbox
            // cannot be searched. The next run deletes that copy first.
            Exchange().InjectLostReply("CreateItem", CFakeHttpReply::Text(200, "text/html", "<html>lost"), 1);
            Exchange().InjectFault("FindItem", "ErrorInternalServerError", "Search failed", 1);
            EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Failed);
            ASSERT_EQ(ItemBytes(FolderId("Inbox")).size(), 1);
        }
        const int nBefore = Count(c.pszOperation);
        Exchange().InjectLostReply(c.pszOperation, c.reply, 1);

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Count(c.pszOperation) - nBefore, c.nRequests);
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listMails));
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
        for (const CFakeExchangeItem& item : Exchange().ItemsIn(FolderId(strFolder)))
            EXPECT_TRUE(item.bIsRead);
    }
}

// An append whose answer names no item: the item is found by its marker and
// moved on, in an incremental run and in a run without the option.
TEST_F(ExactlyOnceTest, AnAppendWithoutItemIdIsFoundAndMovedOn)
{
    const QList<QByteArray> listMails = AddFolder("NoId", 2, 1400);
    const CFakeHttpReply noId = CFakeHttpReply::Text(
        200, "text/xml; charset=utf-8",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
        "<m:CreateItemResponse xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
        "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\"><m:ResponseMessages>"
        "<m:CreateItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode>"
        "<m:Items/></m:CreateItemResponseMessage></m:ResponseMessages></m:CreateItemResponse></s:Body></s:Envelope>");
    for (bool bIncremental : {true, false}) {
        SCOPED_TRACE(bIncremental);
        Exchange().InjectLostReply("CreateItem", noId, 1);
        ST_MIGRATE_ARGS args = Args("NoId");
        args.bRemoveDuplicate = bIncremental;
        QString strError;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
        for (const CFakeExchangeItem& item : Exchange().ItemsIn(FolderId("NoId")))
            EXPECT_TRUE(item.bIsRead);
    }
    EXPECT_EQ(Sorted(ItemBytes(FolderId("NoId"))), Sorted(listMails + listMails));
}

} // namespace
