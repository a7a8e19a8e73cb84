// Every message lands once in its destination folder, or the row says it did
// not: a crash at each step of an upload and at random points, a duplicate
// database that refuses the key or that another program holds, answers that
// are lost or name no item, two program instances on one folder.
// Items are counted at the fake Exchange server.
//
// The crashes are real: the folder runs in a child process (this program,
// started again with only ChildRun.OneFolder selected) that the fake's
// operation hook kills with SIGKILL; the next run is made in this process.
#include "AppendIntentJournal.h"
#include "Email.h"
#include "EngineTestEnvironment.h"
#include "HandOffFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

namespace {

const char kChildVariable[] = "FENWARP_TEST_CHILD_FOLDER_RUN";
// Starts the line on which the child prints how its run ended.
const char kChildOutcome[] = "child run ended: ";
constexpr int kChildMs = 120000;

// What a run keeps beside a duplicate database (the upload journal with the
// logs SQLite keeps while it is open, the locks of the journal and of the
// folder) and is still there.
QStringList LeftBeside(const QString& strDatabasePath)
{
    const QFileInfo database(strDatabasePath);
    return QDir(database.path()).entryList({database.fileName() + QStringLiteral("?*")}, QDir::Files);
}

// The file a gated child writes once it holds at its first message.
QString HoldingFile(const QString& strGate, qint64 nPid)
{
    return strGate + QStringLiteral(".held-by-%1").arg(nPid);
}

// The child's run list. A child with a gate holds at its first message,
// having said so with its holding file, until the gate file exists.
class CGatedProgress : public CRunListProgress
{
public:
    explicit CGatedProgress(const QString& strGate) : m_strGate(strGate) {}
    void SetItemText(int, int, const QString& strText) override
    {
        if (m_strGate.isEmpty() || strText != QLatin1String("Processing...1 "))
            return;
        QFile holding(HoldingFile(m_strGate, QCoreApplication::applicationPid()));
        EXPECT_TRUE(holding.open(QIODevice::WriteOnly));
        holding.close();
        const QDeadlineTimer deadline(kChildMs);
        while (!QFileInfo::exists(m_strGate) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    QString m_strGate;
};

// The child's side: one incremental run of a folder, with the settings (and
// so the data folder and the fake server) of the parent. The variable holds
// the IMAP port, the folder name and, for a child that holds, the gate.
TEST(ChildRun, OneFolder)
{
    const QStringList listSpec = QString::fromUtf8(qgetenv(kChildVariable)).split(QLatin1Char('\n'));
    if (listSpec.size() != 3)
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
    CGatedProgress progress(listSpec[2]);
    const MigrateOutcome outcome =
        source->MigrateFolder(listSpec[1], listSpec[1], false, QDateTime(), QDateTime(), strError, &progress, 0,
                              2, nullptr, kSourceUser, QString(), &destination, false, false, true);
    std::cout << kChildOutcome << int(outcome) << ' ' << strError.toStdString() << std::endl;
}

struct ST_CHILD_RUN
{
    MigrateOutcome outcome = MigrateOutcome::Failed;
    QString strError; // the run's, or the child's whole output when it printed no outcome
};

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
        // A killed child may leave its hand-off file beside the executable:
        // the next start removes it (the base class checks that none is
        // left).
        RemoveLeftoverHandOffFiles();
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
    // One folder <strPrefix><case> of nMessages for each of nCases cases,
    // then a session that lists them; the messages of each folder.
    QList<QList<QByteArray>> AddCaseFoldersAndOpenSource(const QString& strPrefix, int nCases, int nMessages,
                                                        int nFirstSeed)
    {
        QList<QList<QByteArray>> listFolders;
        for (int nCase = 0; nCase < nCases; ++nCase)
            listFolders.append(AddFolder(strPrefix + QString::number(nCase), nMessages, nFirstSeed + 10 * nCase));
        QString strError;
        EXPECT_TRUE(OpenSource(s_pServer->PlainPort(), kSourceUser, kSourcePassword, strError))
            << strError.toStdString();
        return listFolders;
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

    // Starts a run of the folder in a child process; see CGatedProgress for
    // strGate.
    std::unique_ptr<QProcess> StartChild(const QString& strFolder, const QString& strGate = QString())
    {
        auto pChild = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildVariable), QString::number(s_pServer->PlainPort()) +
                                                                    QLatin1Char('\n') + strFolder +
                                                                    QLatin1Char('\n') + strGate);
        pChild->setProcessEnvironment(environment);
        pChild->setProcessChannelMode(QProcess::MergedChannels);
        pChild->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ChildRun.OneFolder")});
        EXPECT_TRUE(pChild->waitForStarted());
        return pChild;
    }
    // How the run of a child that ended went, as it printed it.
    static ST_CHILD_RUN ChildOutcome(QProcess& child)
    {
        const QByteArray baOutput = child.readAll();
        const qsizetype nAt = baOutput.indexOf(kChildOutcome);
        if (nAt < 0)
            return {MigrateOutcome::Failed, QString::fromUtf8(baOutput)};
        const QByteArray baLine = baOutput.mid(nAt + qstrlen(kChildOutcome)).split('\n').first();
        return {MigrateOutcome(baLine.left(1).toInt()), QString::fromUtf8(baLine.mid(2))};
    }

    // How many folders below strParentId carry that display name.
    int FoldersNamed(const QString& strParentId, const QString& strName)
    {
        const QList<CFakeExchangeFolder> listFolders = Exchange().ChildFolders(strParentId);
        return int(std::count_if(listFolders.begin(), listFolders.end(),
                                 [&](const CFakeExchangeFolder& folder) { return folder.strDisplayName == strName; }));
    }

    // Runs the folder in a child process; fnKillAt is asked, on the fake's
    // thread, before each operation is carried out, whether the child dies
    // there. True when the child was killed.
    bool RunChild(const QString& strFolder, const std::function<bool(const QString&)>& fnKillAt)
    {
        std::atomic<qint64> nPid{0};
        std::atomic<bool> bKilled{false};
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (nPid.load() > 0 && !bKilled.load() && fnKillAt(strOperation)) {
                bKilled = true;
                ::kill(pid_t(nPid.load()), SIGKILL);
            }
        });
        const std::unique_ptr<QProcess> pChild = StartChild(strFolder);
        nPid = pChild->processId();
        EXPECT_TRUE(pChild->waitForFinished(kChildMs));
        Exchange().SetOperationHook(nullptr);
        if (!bKilled) {
            const ST_CHILD_RUN run = ChildOutcome(*pChild);
            EXPECT_EQ(run.outcome, MigrateOutcome::Finished) << run.strError.toStdString();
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
        EXPECT_EQ(LeftBeside(DatabasePath(strFolder)), QStringList());
    }
}

// A folder with nothing to upload makes no upload journal: the journal is
// made for a folder's first upload. Where none can be made, a folder whose
// messages are all recorded still finishes, and one with a message to
// upload fails with the journal's reason before it stores anything.
TEST_F(ExactlyOnceTest, TheUploadJournalIsMadeForAFoldersFirstUpload)
{
    AddFolder("AllRecorded", 2, 1150);
    AddFolder("NoneRecorded", 2, 1160);
    QString strError;
    ASSERT_EQ(Migrate(Args("AllRecorded"), strError), MigrateOutcome::Finished) << strError.toStdString();
    // A folder stands where each journal's lock would be made.
    const QString arrLocks[] = {CAppendIntentJournal::PathFor(DatabasePath("AllRecorded")) + ".lock",
                                CAppendIntentJournal::PathFor(DatabasePath("NoneRecorded")) + ".lock"};
    for (const QString& strLock : arrLocks)
        ASSERT_TRUE(QDir().mkpath(strLock));
    const int nCreated = Count("CreateItem");

    EXPECT_EQ(Migrate(Args("AllRecorded"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Migrate(Args("NoneRecorded"), strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("Cannot create \"" + arrLocks[1] + "\": ")) << strError.toStdString();
    EXPECT_TRUE(HistoryText().endsWith("Migrating : dave Folder : NoneRecorded - " + strError + "\r\n"));
    EXPECT_EQ(Count("CreateItem"), nCreated);
    for (const QString& strLock : arrLocks)
        QDir(strLock).removeRecursively();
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
        const QString strMarker = CAppendIntentJournal::Marker(DuplicateDbKind::PrimaryMailbox, strFolderKey, strKey);
        ASSERT_TRUE(journal.Write(strFolderKey, {strKey, strMarker}, strError));
    }
    const int nCreated = Count("CreateItem");
    const int nSearches = Count("FindItem");
    EXPECT_EQ(Migrate(Args("Recorded"), strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(Count("CreateItem"), nCreated);
    EXPECT_EQ(Count("FindItem"), nSearches); // the duplicate database answered
    EXPECT_EQ(ItemBytes(FolderId("Recorded")).size(), 2);
    EXPECT_EQ(LeftBeside(DatabasePath("Recorded")), QStringList());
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
    const QList<QList<QByteArray>> listFolders =
        AddCaseFoldersAndOpenSource(QStringLiteral("Cut"), int(std::size(kCases)), 3, 1500);
    ASSERT_FALSE(HasFailure());
    QString strError;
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

// One person's two source accounts hold the same message: one goes into the
// primary mailbox's Inbox, the other into the archive's (or the public
// folders') INBOX of the same mailbox. That upload is refused both ways, so
// its journal row stays open; settling the row on the next run must take
// none of the primary mailbox's items for a copy of its own.
TEST_F(ExactlyOnceTest, SettlingAnotherKindsRowLeavesThePrimaryMailboxItem)
{
    const QByteArray baMail = MakeMail(1500);
    ASSERT_GE(s_pServer->AddMessage(kSourceUser, "INBOX", baMail), 0);
    QString strError;
    ASSERT_EQ(Migrate(Args("INBOX"), strError), MigrateOutcome::Finished) << strError.toStdString();
    ASSERT_EQ(ItemBytes(FolderId("Inbox")), QList<QByteArray>{baMail});

    const struct
    {
        const char* pszName;
        bool bArchive;
        QString strTop;
    } kCases[] = {
        {"archive", true, "archivemsgfolderroot"},
        {"public folders", false, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        ST_MIGRATE_ARGS args = Args("INBOX");
        args.bArchive = c.bArchive;
        args.bPublicFolder = !c.bArchive;
        Exchange().InjectFault("CreateItem", "ErrorInternalServerError", "Append refused", 2);
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
        EXPECT_TRUE(strError.contains("Append refused")) << strError.toStdString();

        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(ItemBytes(FolderId("INBOX", c.strTop)), QList<QByteArray>{baMail});
        EXPECT_EQ(ItemBytes(FolderId("Inbox")), QList<QByteArray>{baMail});
    }
}

// An archive run that was cut short before markers named the kind left a
// row whose marker is the one the primary mailbox's item of the same message
// carries (here in the Inbox, by the group option). Settling the row leaves
// that item alone and the message is uploaded into the archive.
TEST_F(ExactlyOnceTest, AnEarlierArchiveRowLeavesThePrimaryMailboxItem)
{
    const QList<QByteArray> listMails = AddFolder("Earlier", 1, 1510);
    gbSaveToDefaultFolder = true;
    QString strError;
    ASSERT_EQ(Migrate(Args("Earlier"), strError), MigrateOutcome::Finished) << strError.toStdString();
    gbSaveToDefaultFolder = false;
    ASSERT_EQ(ItemBytes(FolderId("Inbox")), listMails);

    CEmail email;
    email.LoadFromMime(listMails[0]);
    const QString strKey = email.ComputeMessageKey(QStringLiteral("base64"), true);
    const QString strFolderKey = QString::fromLatin1(kMailbox) + "Earlier";
    const QString strArchiveDb = DatabasePath("Earlier") + "-archive";
    {
        CAppendIntentJournal journal;
        ASSERT_TRUE(journal.Open(strArchiveDb, strError)) << strError.toStdString();
        const QString strMarker = CAppendIntentJournal::Marker(DuplicateDbKind::PrimaryMailbox, strFolderKey, strKey);
        ASSERT_TRUE(journal.Write(strFolderKey, {strKey, strMarker}, strError));
    }
    ST_MIGRATE_ARGS args = Args("Earlier");
    args.bArchive = true;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(ItemBytes(FolderId("Inbox")), listMails);
    EXPECT_EQ(ItemBytes(FolderId("Earlier", "archivemsgfolderroot")), listMails);
    EXPECT_EQ(LeftBeside(strArchiveDb), QStringList());
    EXPECT_TRUE(NewDeepRecords().contains("they may belong to another run and are left there"));
}

// Two instances of the program start the same folder pair together on one
// data folder; each child holds at its first message until both have got
// that far or ended, so that their runs overlap. One migrates the folder,
// the other's row fails at once with the reason; each message lands once,
// the large ones too.
TEST_F(ExactlyOnceTest, TwoInstancesOnOneFolderPairStoreEachMessageOnce)
{
    QList<QByteArray> listMails;
    ASSERT_TRUE(s_pServer->AddFolder(kSourceUser, "Twice"));
    QByteArray baLargeBody;
    for (int n = 0; n < 16000; ++n)
        baLargeBody += QByteArray(76, char('a' + n % 26)) + "\r\n";
    for (int n = 0; n < 12; ++n) {
        listMails.append(MakeMail(3000 + n) + (n % 4 == 1 ? baLargeBody : QByteArray()));
        s_pServer->AddMessage(kSourceUser, "Twice", listMails.last());
    }
    // The destination folder is there already: two runs creating one folder
    // at once is not what this test is about.
    ASSERT_FALSE(Exchange().AddFolder(FolderId(QString()), QStringLiteral("Twice")).isEmpty());

    const QString strGate = m_files.FilePath(QStringLiteral("gate"));
    const std::unique_ptr<QProcess> pChildren[2] = {StartChild("Twice", strGate), StartChild("Twice", strGate)};
    const qint64 nPids[2] = {pChildren[0]->processId(), pChildren[1]->processId()};
    const auto fnHoldsOrEnded = [&](int i) {
        return QFileInfo::exists(HoldingFile(strGate, nPids[i])) || pChildren[i]->state() == QProcess::NotRunning ||
               pChildren[i]->waitForFinished(10);
    };
    const QDeadlineTimer deadline(kChildMs);
    while (!(fnHoldsOrEnded(0) && fnHoldsOrEnded(1)) && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(deadline.hasExpired());
    ASSERT_TRUE(m_files.WriteFile(QStringLiteral("gate"), QByteArray()));
    ST_CHILD_RUN runs[2];
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(pChildren[i]->state() == QProcess::NotRunning || pChildren[i]->waitForFinished(kChildMs));
        runs[i] = ChildOutcome(*pChildren[i]);
    }

    const int nMigrated = runs[0].outcome == MigrateOutcome::Finished ? 0 : 1;
    EXPECT_EQ(runs[nMigrated].outcome, MigrateOutcome::Finished) << runs[nMigrated].strError.toStdString();
    EXPECT_EQ(runs[1 - nMigrated].outcome, MigrateOutcome::Failed);
    EXPECT_EQ(runs[1 - nMigrated].strError,
              QStringLiteral("Another run is migrating this folder into the same destination folder."));
    // The run turned away did not reach a message.
    EXPECT_FALSE(QFileInfo::exists(HoldingFile(strGate, nPids[1 - nMigrated])));
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Twice"))), Sorted(listMails));
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    EXPECT_EQ(LeftBeside(DatabasePath("Twice")), QStringList());
}

// The server makes a folder, but the answer to its CreateFolder is lost,
// for a folder and then for its subfolder in one login of the destination:
// each run looks the folder up again and uses it, and no folder is made
// twice.
TEST_F(ExactlyOnceTest, AFolderWhoseCreationAnswerWasLostIsLookedUpAndUsed)
{
    using Cut = CFakeHttpReply::Cut;
    CFakeHttpReply late = CFakeHttpReply::Text(200, "text/xml", "<late/>");
    late.nDelayMs = 60000; // long after the client has given up
    const struct
    {
        const char* pszCase;
        CFakeHttpReply reply;
        int nTimeoutMs; // of the destination login, 0 for the default
    } kCases[] = {
        {"connection closed", CFakeHttpReply::NoAnswer(Cut::Close), 0},
        {"connection reset", CFakeHttpReply::NoAnswer(Cut::Reset), 0},
        {"unreadable answer", CFakeHttpReply::Text(200, "text/html", "<html>proxy error"), 0},
        {"no answer in time", late, 3000},
    };
    QList<QByteArray> listParentMails[std::size(kCases)];
    QList<QByteArray> listSubMails[std::size(kCases)];
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        listParentMails[nCase] = AddFolder(QStringLiteral("Lost%1").arg(nCase), 2, 3300 + 10 * nCase);
        listSubMails[nCase] = AddFolder(QStringLiteral("Lost%1/Sub").arg(nCase), 2, 3305 + 10 * nCase);
    }
    // A session that lists the new folders.
    QString strError;
    ASSERT_TRUE(OpenSource(s_pServer->PlainPort(), kSourceUser, kSourcePassword, strError)) << strError.toStdString();
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszCase);
        const QString strFolder = QStringLiteral("Lost%1").arg(nCase);
        gTimeout = c.nTimeoutMs;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        Exchange().InjectLostReply("CreateFolder", c.reply, 2);

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Migrate(Args(strFolder + "/Sub"), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(FoldersNamed(FolderId(QString()), strFolder), 1);
        EXPECT_EQ(FoldersNamed(FolderId(strFolder), "Sub"), 1);
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listParentMails[nCase]));
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder + "\\Sub"))), Sorted(listSubMails[nCase]));
    }
    gTimeout = 0;
}

// Two instances of the program migrate two folders below the same new
// folders at once. Each has listed the destination before either creates
// anything, so both create the new parent and one is told that it exists:
// both use the folders that are there.
TEST_F(ExactlyOnceTest, TwoInstancesCreatingTheSameNewFoldersBothUseThem)
{
    const QList<QByteArray> listChildMails = AddFolder("Pair/Child", 2, 3400);
    const QList<QByteArray> listGrandMails = AddFolder("Pair/Child/Grand", 2, 3410);
    // Each instance's first look-up in the destination is answered once both have asked.
    Exchange().HoldReplies("FindFolder", 2);
    const std::unique_ptr<QProcess> pChildren[2] = {StartChild("Pair/Child"), StartChild("Pair/Child/Grand")};
    for (const auto& pChild : pChildren) {
        EXPECT_TRUE(pChild->waitForFinished(kChildMs));
        const ST_CHILD_RUN run = ChildOutcome(*pChild);
        EXPECT_EQ(run.outcome, MigrateOutcome::Finished) << run.strError.toStdString();
    }

    const QList<CFakeLoggedExchange> listLog = m_peer.m_server.RequestLog();
    EXPECT_TRUE(std::any_of(listLog.begin(), listLog.end(), [](const CFakeLoggedExchange& exchange) {
        return exchange.reply.body.contains("ErrorFolderExists");
    })) << "the instances did not meet";
    EXPECT_EQ(FoldersNamed(FolderId(QString()), "Pair"), 1);
    EXPECT_EQ(FoldersNamed(FolderId("Pair"), "Child"), 1);
    EXPECT_EQ(FoldersNamed(FolderId("Pair\\Child"), "Grand"), 1);
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Pair\\Child"))), Sorted(listChildMails));
    EXPECT_EQ(Sorted(ItemBytes(FolderId("Pair\\Child\\Grand"))), Sorted(listGrandMails));
    EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
}

// Stop pressed while a request to the destination is on its way, the
// server holding its answer past the client's grace (or asking for a long
// back-off): the folder ends stopped, as when Stop cuts a source request
// short, whichever request it was, and asks the destination for nothing more
// than removing a copy left in the Inbox. A journal row being settled stays
// for the next run, which completes the folder exactly.
TEST_F(ExactlyOnceTest, StopDuringADestinationRequestEndsTheFolderStopped)
{
    enum class Kind
    {
        Primary,
        Archive,
        PublicFolders,
        GroupInbox,
    };
    const struct
    {
        const char* pszWhere;
        const char* pszOperation; // Stop is pressed as the server takes the first request of it
        Kind kind;
        bool bOpenRow;   // an earlier run left a journal row, which is settled first
        bool bThrottled; // the server asks for a long back-off instead of holding its answer
        QStringList listAfterStop; // the requests sent after it
    } kCases[] = {
        {"the folder look-up", "FindFolder", Kind::Primary, false, false, {}},
        {"the folder creation", "CreateFolder", Kind::Primary, false, false, {}},
        {"the archive root", "GetFolder", Kind::Archive, false, false, {}},
        {"the public-folder root", "GetFolder", Kind::PublicFolders, false, false, {}},
        {"the Inbox of the group option", "GetFolder", Kind::GroupInbox, false, false, {}},
        {"the search that settles an open row", "FindItem", Kind::Primary, true, false, {}},
        {"a throttling wait", "FindFolder", Kind::Primary, false, true, {}},
        {"a throttling wait of the move into the folder", "MoveItem", Kind::Primary, false, true, {"DeleteItem"}},
    };
    const QList<QList<QByteArray>> listFolders =
        AddCaseFoldersAndOpenSource(QStringLiteral("Halt"), int(std::size(kCases)), 2, 3500);
    ASSERT_FALSE(HasFailure());
    QString strError;
    CFakeHttpReply held = CFakeHttpReply::Text(200, "text/xml", "<held/>");
    held.nDelayMs = 60000;
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszWhere);
        const QString strFolder = QStringLiteral("Halt%1").arg(nCase);
        ST_MIGRATE_ARGS args = Args(strFolder);
        args.bArchive = c.kind == Kind::Archive;
        args.bPublicFolder = c.kind == Kind::PublicFolders;
        gbSaveToDefaultFolder = c.kind == Kind::GroupInbox;
        const QString strTop = args.bArchive ? "archivemsgfolderroot" : args.bPublicFolder ? "" : "msgfolderroot";
        const QString strDb = DatabasePath(strFolder) + (args.bArchive ? "-archive" : args.bPublicFolder ? "-publicfolders" : "");
        const QList<QByteArray> listInboxBefore = ItemBytes(FolderId("Inbox"));
        if (c.bOpenRow) {
            // The first message's append answer is lost and its copy cannot
            // be looked for: its row stays open, its copy in the Inbox.
            Exchange().InjectLostReply("CreateItem", CFakeHttpReply::Text(200, "text/html", "<html>lost"), 1);
            Exchange().InjectFault("FindItem", "ErrorInternalServerError", "Search failed", 1);
            ASSERT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
        }
        // A login of its own: nothing the stage asks for is known yet.
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        std::atomic<bool> bStopped{false};
        QStringList listAfterStop; // written on the server's thread while the run waits for it
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (bStopped)
                listAfterStop.append(strOperation);
            else if (strOperation == QLatin1String(c.pszOperation))
                bStopped = gbStop = true;
        });
        if (c.bThrottled)
            Exchange().InjectServerBusy(c.pszOperation, 600000);
        else
            Exchange().InjectLostReply(c.pszOperation, held);
        const qsizetype nHistoryBefore = HistoryText().size();

        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Stopped) << strError.toStdString();
        Exchange().SetOperationHook(nullptr);
        EXPECT_TRUE(bStopped);
        EXPECT_EQ(listAfterStop, c.listAfterStop) << listAfterStop.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(strError, QString());
        EXPECT_EQ(HistoryText().mid(nHistoryBefore), QString("Process stopped by user\r\n"));
        if (c.bOpenRow) {
            CAppendIntentJournal journal;
            QList<CAppendIntent> listOpen;
            ASSERT_TRUE(journal.Open(strDb, strError)) << strError.toStdString();
            ASSERT_TRUE(journal.OpenIntents(QString::fromLatin1(kMailbox) + strFolder, listOpen, strError));
            EXPECT_EQ(listOpen.size(), 1);
        }

        gbStop = false;
        EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
        if (c.kind == Kind::GroupInbox) {
            EXPECT_EQ(Sorted(ItemBytes(FolderId("Inbox"))), Sorted(listInboxBefore + listFolders[nCase]));
        } else {
            EXPECT_EQ(FoldersNamed(FolderId(QString(), strTop), strFolder), 1);
            EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder, strTop))), Sorted(listFolders[nCase]));
            EXPECT_EQ(ItemBytes(FolderId("Inbox")), listInboxBefore);
        }
        EXPECT_EQ(LeftBeside(strDb), QStringList());
        gbSaveToDefaultFolder = false;
    }
}

// The answer to an append is lost (its connection closed or reset, or no
// answer before the time-out) while the server is still working on it: it
// stores the item only after the run has looked for it in vain. Nothing more
// is uploaded for that message in the run, which fails saying that its
// upload may still be stored; its journal row stays, and the next run finds
// the late copy in the Inbox, removes it and stores the message once. A
// raw-MIME save (after a refused append) whose answer is lost is judged the
// same way; the next run finds its item in the folder.
TEST_F(ExactlyOnceTest, AnUploadWhoseAnswerIsLostIsNotSentAgainInTheRun)
{
    using Cut = CFakeHttpReply::Cut;
    CFakeHttpReply late = CFakeHttpReply::Text(200, "text/xml", "<late/>");
    late.nDelayMs = 60000; // long after the client has given up
    const struct
    {
        const char* pszCase;
        CFakeHttpReply reply;
        int nTimeoutMs; // of the destination login, 0 for the default
        bool bRawMime;  // the append is refused, and the raw-MIME save's answer lost
    } kCases[] = {
        {"connection closed", CFakeHttpReply::NoAnswer(Cut::Close), 0, false},
        {"connection reset", CFakeHttpReply::NoAnswer(Cut::Reset), 0, false},
        {"no answer in time", late, 2000, false},
        {"raw-MIME save, connection closed", CFakeHttpReply::NoAnswer(Cut::Close), 0, true},
    };
    const QList<QList<QByteArray>> listFolders =
        AddCaseFoldersAndOpenSource(QStringLiteral("Late"), int(std::size(kCases)), 2, 3600);
    ASSERT_FALSE(HasFailure());
    QString strError;
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszCase);
        const QString strFolder = QStringLiteral("Late%1").arg(nCase);
        const QList<QByteArray>& listMails = listFolders[nCase];
        gTimeout = c.nTimeoutMs;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        const int nCreated = Count("CreateItem");
        if (c.bRawMime) {
            Exchange().InjectFault("CreateItem", "ErrorInternalServerError", "Append refused", 1);
            Exchange().InjectLostReply("CreateItem", c.reply, 1);
        } else {
            Exchange().InjectLateStore(c.reply);
        }

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Failed);
        EXPECT_TRUE(strError.startsWith("1 of 2 messages could not be migrated: The answer to its upload was lost, "
                                        "so the message may still be stored; the next run settles it: "))
            << strError.toStdString();
        EXPECT_EQ(Count("CreateItem") - nCreated, c.bRawMime ? 3 : 2);
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), c.bRawMime ? Sorted(listMails) : listMails.mid(1));
        EXPECT_EQ(ItemBytes(FolderId("Inbox")), c.bRawMime ? QList<QByteArray>() : listMails.mid(0, 1));

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listMails));
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
        EXPECT_EQ(LeftBeside(DatabasePath(strFolder)), QStringList());
    }
    gTimeout = 0;
}

// Stop pressed while an append waits: the server throttles it, cuts its
// connection (storing the item only after the run has looked for it), or
// holds every answer from then on. No upload starts after Stop, not even the
// raw-MIME save; the folder ends stopped within seconds, whatever the server
// does, and the next run completes it exactly.
TEST_F(ExactlyOnceTest, StopDuringAnAppendStartsNoOtherUpload)
{
    enum class Server
    {
        Throttles,
        CutsAndStoresLate,
        HoldsEveryAnswer,
    };
    const struct
    {
        const char* pszCase;
        Server server;
    } kCases[] = {
        {"throttled", Server::Throttles},
        {"connection closed, stored late", Server::CutsAndStoresLate},
        {"every answer held", Server::HoldsEveryAnswer},
    };
    const QList<QList<QByteArray>> listFolders =
        AddCaseFoldersAndOpenSource(QStringLiteral("Pause"), int(std::size(kCases)), 2, 3700);
    ASSERT_FALSE(HasFailure());
    QString strError;
    // A request that Stop does not end waits this long for its answer.
    gTimeout = 20000;
    ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
    for (int nCase = 0; nCase < int(std::size(kCases)); ++nCase) {
        const auto& c = kCases[nCase];
        SCOPED_TRACE(c.pszCase);
        const QString strFolder = QStringLiteral("Pause%1").arg(nCase);
        std::atomic<bool> bStopped{false};
        std::atomic<int> nAppendsAfterStop{0};
        std::atomic<std::chrono::steady_clock::rep> nStoppedAt{0};
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (strOperation != QLatin1String("CreateItem"))
                return;
            if (bStopped) {
                ++nAppendsAfterStop;
                return;
            }
            nStoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            bStopped = gbStop = true;
        });
        if (c.server == Server::Throttles)
            Exchange().InjectServerBusy("CreateItem", 600000);
        else if (c.server == Server::CutsAndStoresLate)
            Exchange().InjectLateStore(CFakeHttpReply::NoAnswer(CFakeHttpReply::Cut::Close));
        else
            m_progress.m_fnOnText = [this](const QString&) { Exchange().HoldAllReplies(true); };
        const qsizetype nHistoryBefore = HistoryText().size();

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Stopped) << strError.toStdString();
        const auto elapsed = std::chrono::steady_clock::now().time_since_epoch() -
                             std::chrono::steady_clock::duration(nStoppedAt.load());
        Exchange().SetOperationHook(nullptr);
        m_progress.m_fnOnText = nullptr;
        Exchange().HoldAllReplies(false);
        gbStop = false;
        EXPECT_TRUE(bStopped);
        EXPECT_EQ(nAppendsAfterStop.load(), 0);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 5000);
        EXPECT_EQ(strError, QString());
        EXPECT_EQ(HistoryText().mid(nHistoryBefore), QString("Process stopped by user\r\n"));

        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listFolders[nCase]));
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
        EXPECT_EQ(LeftBeside(DatabasePath(strFolder)), QStringList());
    }
    gTimeout = 0;
}

// Another program takes the duplicate database's lock in the middle of a
// folder. The first look-up or record that fails on it ends the folder with
// the reason: one wait for the lock, not one per message left. The next run
// stores nothing twice.
TEST_F(ExactlyOnceTest, ADatabaseAnotherProgramHoldsEndsTheFolderAtItsFirstMessage)
{
    const struct
    {
        const char* pszWhere;
        bool bAtRecord; // taken while the third message is moved, so that its record fails; else before its look-up
        int nStored;    // items in the folder when it ends
    } kCases[] = {
        {"a look-up", false, 2},
        {"a record", true, 3},
    };
    // The source folders are made before the source lists its folders.
    QList<QByteArray> listFolderMails[std::size(kCases)];
    for (size_t i = 0; i < std::size(kCases); ++i)
        listFolderMails[i] = AddFolder(QStringLiteral("Held%1").arg(i), 5, 3100 + 10 * int(i));
    int nCase = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszWhere);
        const QList<QByteArray>& listMails = listFolderMails[nCase];
        const QString strFolder = QStringLiteral("Held%1").arg(nCase++);
        const QString strDb = DatabasePath(strFolder);
        sqlite3* pOther = nullptr;
        const auto fnHold = [&] {
            ASSERT_EQ(sqlite3_open(QFile::encodeName(strDb).constData(), &pOther), SQLITE_OK);
            sqlite3_busy_timeout(pOther, 5000);
            ASSERT_EQ(sqlite3_exec(pOther, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        };
        int nMoves = 0;
        if (c.bAtRecord) {
            Exchange().SetOperationHook([&](const QString& strOperation) {
                if (strOperation == QLatin1String("MoveItem") && ++nMoves == 3)
                    fnHold();
            });
        } else {
            m_progress.m_fnOnText = [&](const QString& strText) {
                if (strText == QLatin1String("Processing...3 "))
                    fnHold();
            };
        }

        QString strError;
        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Failed);
        Exchange().SetOperationHook(nullptr);
        m_progress.m_fnOnText = nullptr;
        EXPECT_EQ(strError, "The duplicate database \"" + strDb + "\" is held by another program.");
        EXPECT_TRUE(HistoryText().endsWith("Migrating : dave Folder : " + strFolder + " - " + strError + "\r\n"));
        EXPECT_EQ(m_progress.m_listTexts.last(), QStringLiteral("4,2:Processing...3 "));
        EXPECT_EQ(ItemBytes(FolderId(strFolder)).size(), c.nStored);

        ASSERT_NE(pOther, nullptr);
        sqlite3_exec(pOther, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(pOther);
        EXPECT_EQ(Migrate(Args(strFolder), strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(Sorted(ItemBytes(FolderId(strFolder))), Sorted(listMails));
        EXPECT_TRUE(ItemBytes(FolderId("Inbox")).isEmpty());
    }
}

} // namespace
