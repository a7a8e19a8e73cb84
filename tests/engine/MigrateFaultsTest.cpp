// Source faults a real server does not make on demand, from the scripted
// IMAP server: failed fetches with their retry after a re-open, a failed
// search, a message without a Date header under the date filter, Stop while
// the server does not answer, and refused read marks; and the order of reads
// and uploads as the server sees it.
#include "EngineTestEnvironment.h"
#include "ImapClient.h"
#include "ImapSession.h"
#include "ScriptedImapServer.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class MigrateFaultsTest : public CEngineTest
{
protected:
    // The process-wide session reads from the scripted server at nPort. The
    // scripted server takes one connection at a time, so the source object's
    // own client (folder information and message count) talks to a second
    // one holding nExists messages, or answering by clientScript.
    void Open(int nPort, int nExists, CScriptedImapServer::Script clientScript = {})
    {
        QString strError;
        ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
        if (!clientScript) {
            clientScript = [nExists](CScriptedConnection& connection, int) {
                ST_SCRIPTED_MAILBOX mailbox;
                mailbox.nExists = nExists;
                ServeMailbox(connection, mailbox);
            };
        }
        m_pClientServer = std::make_unique<CScriptedImapServer>(clientScript);
        ASSERT_TRUE(m_pClientServer->Start());
        InitializeImap("127.0.0.1", nPort, "user", "pass", false, QString());
        ASSERT_TRUE(gbConnected) << GetImapSessionOpenError().toStdString();
        auto pClient = std::make_shared<CImapClient>();
        pClient->SetPort(m_pClientServer->Port());
        pClient->SetStopFlag(&gbStop); // as the run's own open sets it
        ASSERT_TRUE(pClient->Connect("127.0.0.1", strError)) << strError.toStdString();
        ASSERT_TRUE(pClient->Login("user", "pass", strError)) << strError.toStdString();
        (*m_pSource)->m_clientIMAP = pClient;
    }
    void TearDown() override
    {
        CEngineTest::TearDown();
        m_pClientServer.reset();
    }
    QList<QByteArray> InboxItems() { return ItemBytes(FolderId("Inbox")); }

    // Migrates the Inbox; a call that has not returned within 20 seconds
    // fails the test, and the scripted servers are then stopped to end the
    // waits that hold it.
    MigrateOutcome MigrateInboxInTime(CScriptedImapServer& server, QString& strError)
    {
        ST_MIGRATE_ARGS args;
        args.strFolderName = "INBOX";
        args.strFolderID = "INBOX";
        args.bRemoveDuplicate = false;
        return MigrateInTime(server, args, strError);
    }
    MigrateOutcome MigrateInTime(CScriptedImapServer& server, const ST_MIGRATE_ARGS& args, QString& strError)
    {
        std::mutex mutex;
        std::condition_variable condition;
        bool bReturned = false;
        bool bTimedOut = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (condition.wait_for(lock, std::chrono::seconds(20), [&] { return bReturned; }))
                return;
            bTimedOut = true;
            lock.unlock();
            server.Stop();
            m_pClientServer->Stop();
        });
        const MigrateOutcome outcome = Migrate(args, strError);
        {
            std::lock_guard lock(mutex);
            bReturned = true;
        }
        condition.notify_all();
        watchdog.join();
        EXPECT_FALSE(bTimedOut) << "the folder did not end within 20 seconds";
        return outcome;
    }

    std::unique_ptr<CScriptedImapServer> m_pClientServer;
};

// FETCH attempts per sequence number, over all connections.
struct CFetchLog
{
    QMutex mutex;
    QMap<int, int> mapAttempts;
    int Next(int nSequence)
    {
        QMutexLocker lock(&mutex);
        return ++mapAttempts[nSequence];
    }
};

TEST_F(MigrateFaultsTest, AFailedFetchIsRetriedOnceAfterTheSessionIsReopened)
{
    CFetchLog log;
    CScriptedImapServer server([&log](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 3;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(100 + nSequence); };
        mailbox.fnHook = [&log](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName != "UID FETCH")
                return false;
            const int nSequence = command.listArguments.value(0).toInt() - 100;
            const int nAttempt = log.Next(nSequence);
            if (nSequence == 2 && nAttempt == 1) {
                // The connection drops in the middle of the message.
                c.Send("* 2 FETCH (BODY[] {3000}\r\nFrom: x");
                c.Close();
                return true;
            }
            if (nSequence == 3) {
                c.Send(command.baTag + " NO [UNAVAILABLE] Message temporarily unavailable\r\n");
                return true;
            }
            return false;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 3);
    const int nConnectionsBefore = server.ConnectionCount();

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "INBOX";
    args.strFolderID = "INBOX";
    // The message lost after two tries fails the folder, with the reason.
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("1 of 3 messages could not be migrated: ")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("Message temporarily unavailable")) << strError.toStdString();
    EXPECT_EQ(InboxItems(), (QList<QByteArray>{MakeMail(101), MakeMail(102)}));
    // One re-open for message 2, two for message 3, which is then skipped.
    EXPECT_EQ(server.ConnectionCount() - nConnectionsBefore, 3);
    EXPECT_EQ(log.mapAttempts, (QMap<int, int>{{1, 1}, {2, 2}, {3, 2}}));

    const QString strSkip = NewRecords("Skip");
    EXPECT_EQ(Occurrences(strSkip, "Skip and continue if (pEmail == nullptr)"), 3);
    EXPECT_TRUE(strSkip.contains("Last Err Msg: "));
    EXPECT_TRUE(strSkip.contains("Processing mail index[i=1][nCurrent= 2] of [3]"));
    EXPECT_TRUE(strSkip.contains("FetchSingle Retry[1] for mail index[i=1][nCurrent= 2] of [3]"));
    EXPECT_TRUE(strSkip.contains("FetchSingle Retry[1] for mail index[i=2][nCurrent= 3] of [3]"));
    EXPECT_TRUE(strSkip.contains("Message temporarily unavailable"));
    const QString strSkipped = NewRecords("Skipped");
    EXPECT_EQ(Occurrences(strSkipped, "Skipped - <if (NULL == pEmail)> For "), 1);
    EXPECT_TRUE(strSkipped.contains("Skipped - <if (NULL == pEmail)> For mail index[i=2][nCurrent= 3] of [3]"));
    // The lost message is reported even though the folder went on.
    EXPECT_TRUE(NewDeepRecords().contains(strError));
    EXPECT_EQ(HistoryText(), "Migrating : dave Folder : INBOX - " + strError + "\r\n");
    EXPECT_EQ(m_progress.m_listTexts.size(), 3);
    server.Stop();
}

TEST_F(MigrateFaultsTest, AFailedSearchFailsOnlyAFolderThatHoldsMessages)
{
    for (int nExists : {2, 0}) {
        SCOPED_TRACE(nExists);
        CScriptedImapServer server([nExists](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = nExists;
            mailbox.fnHook = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                if (command.baName != "UID SEARCH")
                    return false;
                c.Send(command.baTag + " NO Search is switched off\r\n");
                return true;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        Open(server.Port(), nExists);
        const qsizetype nHistoryBefore = HistoryText().size();
        const qsizetype nRecordsBefore = NewRecords("ChilkatError").size();

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = "INBOX";
        args.strFolderID = "INBOX";
        const MigrateOutcome outcome = Migrate(args, strError);
        EXPECT_TRUE(NewRecords("ChilkatError").mid(nRecordsBefore).contains("Error in search mails from folder: "));
        EXPECT_TRUE(m_progress.m_listTexts.isEmpty());
        EXPECT_EQ(Count("CreateItem"), 0);
        if (nExists > 0) {
            EXPECT_EQ(outcome, MigrateOutcome::Failed);
            EXPECT_TRUE(strError.startsWith("Error in search mails from folder: ")) << strError.toStdString();
            EXPECT_TRUE(strError.contains("Search is switched off"));
            EXPECT_EQ(HistoryText().mid(nHistoryBefore), "Migrating : dave Folder : INBOX - " + strError + "\r\n");
        } else {
            EXPECT_EQ(outcome, MigrateOutcome::Finished);
            EXPECT_EQ(strError, QString());
            EXPECT_EQ(HistoryText().mid(nHistoryBefore), QString());
        }
        server.Stop();
    }
}

TEST_F(MigrateFaultsTest, AMessageWithoutDateIsFilteredByItsArrivalDate)
{
    // The scripted server gives every message the arrival date 1 Jan 2024 10:00 UTC.
    CScriptedImapServer server([](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        mailbox.fnMessage = [](int) { return MakeMail(200, ""); };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 1);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "INBOX";
    args.strFolderID = "INBOX";
    args.bDateFilter = true;
    args.dtStart = QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    args.dtEnd = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), Qt::UTC);
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_TRUE(InboxItems().isEmpty());

    args.dtStart = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    args.dtEnd = args.dtStart;
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Finished) << strError.toStdString();
    EXPECT_EQ(InboxItems(), QList<QByteArray>{MakeMail(200, "")});
    server.Stop();
}

TEST_F(MigrateFaultsTest, ASourceThatCannotBeReopenedEndsTheFolder)
{
    CScriptedImapServer server([](CScriptedConnection& connection, int nConnection) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 3;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(300 + nSequence); };
        mailbox.fnHook = [nConnection](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (nConnection > 0 && command.baName == "LOGIN") {
                c.Send(command.baTag + " NO [UNAVAILABLE] Maintenance\r\n");
                return true;
            }
            if (command.baName == "UID FETCH" && command.listArguments.value(0) == "102") {
                c.Close();
                return true;
            }
            return false;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 3);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "INBOX";
    args.strFolderID = "INBOX";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_TRUE(strError.startsWith("The IMAP session could not be re-opened: ")) << strError.toStdString();
    EXPECT_TRUE(strError.contains("Maintenance")) << strError.toStdString();
    EXPECT_EQ(InboxItems(), QList<QByteArray>{MakeMail(301)});
    // The third message is not tried.
    EXPECT_EQ(m_progress.m_listTexts.size(), 2);
    server.Stop();
}

TEST_F(MigrateFaultsTest, OnlyTheFolderWhoseDroppedConnectionCannotBeReopenedFails)
{
    // The source object's own connection is closed by the server after the
    // first folder; the server refuses the next login, then takes the one
    // after it. Only the folder in between fails, with the server's reason.
    CScriptedImapServer server([](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 1, [](CScriptedConnection& connection, int nConnection) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 1;
        mailbox.fnHook = [nConnection](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (nConnection == 0 && command.baName == "SELECT") {
                c.Send("* 1 EXISTS\r\n" + command.baTag + " OK [READ-WRITE] SELECT completed\r\n");
                c.Close();
                return true;
            }
            if (nConnection == 1 && command.baName == "LOGIN") {
                c.Send(command.baTag + " NO [UNAVAILABLE] Maintenance\r\n");
                return true;
            }
            return false;
        };
        ServeMailbox(connection, mailbox);
    });

    const struct
    {
        const char* pszFolder;
        MigrateOutcome outcome;
        const char* pszError;
    } kFolders[] = {
        {"First", MigrateOutcome::Finished, ""},
        {"Second", MigrateOutcome::Failed,
         "The IMAP source could not be re-opened: LOGIN failed: [UNAVAILABLE] Maintenance"},
        {"Third", MigrateOutcome::Finished, ""},
    };
    for (const auto& folder : kFolders) {
        SCOPED_TRACE(folder.pszFolder);
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = folder.pszFolder;
        args.strFolderID = "INBOX";
        EXPECT_EQ(Migrate(args, strError), folder.outcome);
        EXPECT_EQ(strError, QString(folder.pszError));
        EXPECT_EQ(ItemBytes(FolderId(folder.pszFolder)).size(), folder.outcome == MigrateOutcome::Finished ? 1 : 0);
    }
    EXPECT_EQ(m_pClientServer->ConnectionCount(), 3);
    server.Stop();
}

// A server that keeps the session open when the selected folder is deleted
// by another client: its messages are not taken for expunged ones, and the
// folder ends saying that it is gone.
TEST_F(MigrateFaultsTest, AFolderGoneFromALiveSessionIsNotTakenForExpungedMessages)
{
    std::atomic<bool> bDeleted{false};
    CScriptedImapServer server([&bDeleted](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 3;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(400 + nSequence); };
        mailbox.fnHook = [&bDeleted](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baRaw.contains("UID FETCH 102 "))
                bDeleted = true;
            if (!bDeleted)
                return false;
            if (command.baName == "UID SEARCH")
                c.Send("* SEARCH\r\n" + command.baTag + " OK SEARCH completed\r\n");
            else if (command.baName == "LIST")
                c.Send(command.baTag + " OK LIST completed\r\n");
            else if (command.baName == "UID FETCH" || command.baName == "SELECT")
                c.Send(command.baTag + " NO [NONEXISTENT] Mailbox doesn't exist\r\n");
            else
                return false;
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 3);

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "INBOX";
    args.strFolderID = "INBOX";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The source folder \"INBOX\" is no longer on the IMAP server: it was deleted or "
                                "renamed during the migration."));
    EXPECT_EQ(InboxItems(), QList<QByteArray>{MakeMail(401)});
    EXPECT_FALSE(NewRecords("Skipped").contains("Skipped - no longer in the source folder"));
    server.Stop();
}

// The source folder is numbered anew while it is migrated: the session,
// opened again after a dropped read, selects it under another UIDVALIDITY,
// or the server says so unasked. The UIDs listed at the start name other
// messages now, or none: nothing more is copied, marked read or taken for
// expunged, and the folder fails saying how many messages were not migrated.
TEST_F(MigrateFaultsTest, ASourceFolderNumberedAnewEndsTheFolder)
{
    enum class EChange
    {
        SameUidsOtherMessages, // re-opened: the old UIDs name other messages
        OtherUids,             // re-opened: the old UIDs name nothing
        Untagged,              // the open session is told the new UIDVALIDITY
    };
    const struct
    {
        const char* pszName;
        EChange nChange;
    } kCases[] = {
        {"same UIDs, other messages", EChange::SameUidsOtherMessages},
        {"other UIDs", EChange::OtherUids},
        {"untagged UIDVALIDITY", EChange::Untagged},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        std::atomic<int> nMarks{0};
        CScriptedImapServer server([&c, &nMarks](CScriptedConnection& connection, int nConnection) {
            const bool bAnew = nConnection > 0;
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 3;
            mailbox.nUidValidity = bAnew ? 8 : 7;
            mailbox.fnMessage = [bAnew](int nSequence) { return MakeMail((bAnew ? 510 : 500) + nSequence); };
            mailbox.fnHook = [&c, &nMarks, bAnew](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
                if (command.baName == "UID STORE")
                    ++nMarks;
                if (!bAnew && command.baRaw.contains("UID FETCH 102 ")) {
                    if (c.nChange != EChange::Untagged) {
                        conn.Close();
                        return true;
                    }
                    conn.Send("* OK [UIDVALIDITY 8] UIDs renumbered\r\n");
                    return false;
                }
                if (!bAnew || c.nChange != EChange::OtherUids)
                    return false;
                if (command.baName == "UID SEARCH")
                    conn.Send("* SEARCH 201 202 203\r\n" + command.baTag + " OK SEARCH completed\r\n");
                else if (command.baName == "UID FETCH" && command.listArguments.value(0).toInt() < 200)
                    conn.Send(command.baTag + " OK FETCH completed\r\n");
                else
                    return false;
                return true;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 3);
        const qsizetype nItemsBefore = InboxItems().size();

        QString strError;
        EXPECT_EQ(MigrateInboxInTime(server, strError), MigrateOutcome::Failed);
        EXPECT_EQ(strError, QString("The source folder \"INBOX\" was replaced or re-numbered on the IMAP server "
                                    "during the migration: 2 of 3 messages were not migrated."));
        EXPECT_EQ(InboxItems().mid(nItemsBefore), QList<QByteArray>{MakeMail(501)});
        EXPECT_FALSE(NewRecords("Skipped").contains("Skipped - no longer in the source folder"));
        // Both messages were read as peeks. The second was not migrated; the
        // first was, but its mark was still owed when the folder was numbered
        // anew, and no mark goes to a folder numbered anew: neither is marked.
        EXPECT_EQ(nMarks.load(), 0);
        server.Stop();
        m_pClientServer.reset();
    }
}

// The server tells the session of a new UIDVALIDITY while the folder's first
// message is read ahead, during the destination folder's creation. The
// session belongs to the read: no command of the folder loop reaches the
// server before that read is answered. The folder then fails as one
// numbered anew and copies nothing.
TEST_F(MigrateFaultsTest, NoCommandReachesTheSessionWhileTheReadAheadHoldsIt)
{
    std::atomic<bool> bTold{false};
    std::atomic<int> nInWindow{0};
    std::atomic<int> nMarks{0};
    CScriptedImapServer server([&](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 2;
        mailbox.nUidValidity = 7;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(700 + nSequence); };
        mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName == "UID STORE")
                ++nMarks;
            if (command.baName == "SELECT" && bTold) {
                c.Send("* 2 EXISTS\r\n* OK [UIDVALIDITY 8] UIDs valid\r\n" + command.baTag +
                       " OK [READ-WRITE] SELECT completed\r\n");
                return true;
            }
            if (command.baName != "UID FETCH" || bTold)
                return false;
            c.Send("* OK [UIDVALIDITY 8] UIDs renumbered\r\n");
            bTold = true;
            // The window: the read is still waiting for its answer.
            if (c.HasInput(1500))
                ++nInWindow;
            return false;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 2);
    // The new folder's creation is answered once the session was told (with
    // a guard against waiting for ever), and a moment later, for the read to
    // take in what it was told.
    Exchange().SetOperationHook([&](const QString& strOperation) {
        if (strOperation != "CreateFolder")
            return;
        const QDeadlineTimer guard(10000);
        while (!bTold && !guard.hasExpired())
            QThread::msleep(5);
        QThread::msleep(200);
    });

    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "Renumbered";
    args.strFolderID = "INBOX";
    const MigrateOutcome outcome = MigrateInTime(server, args, strError);
    Exchange().SetOperationHook(nullptr);
    UninitializeImap(false);
    EXPECT_TRUE(bTold);
    EXPECT_EQ(nInWindow.load(), 0);
    EXPECT_EQ(outcome, MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The source folder \"Renumbered\" was replaced or re-numbered on the IMAP server "
                                "during the migration: 2 of 2 messages were not migrated."));
    EXPECT_TRUE(ItemBytes(FolderId("Renumbered")).isEmpty());
    EXPECT_EQ(nMarks.load(), 0);
    server.Stop();
}

// The folder is deleted and made again under its name while message 1 or 2
// of 4 is read ahead: the server drops the session, which the retry opens
// again and finds the folder numbered anew. Nothing is read from the new
// folder, nor marked read there; the folder fails as one numbered anew.
TEST_F(MigrateFaultsTest, AFolderReplacedDuringAReadIsNeitherReadNorMarkedAnew)
{
    for (const int nReplacedAt : {1, 2}) {
        SCOPED_TRACE(nReplacedAt);
        QMutex mutex;
        QList<QByteArray> listOld; // fetches from the old folder
        QList<QByteArray> listNew; // any command but SELECT on the new one, after its SELECT
        CScriptedImapServer server([&](CScriptedConnection& connection, int nConnection) {
            const bool bAnew = nConnection > 0;
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 4;
            mailbox.nUidValidity = bAnew ? 8 : 7;
            mailbox.fnMessage = [bAnew](int nSequence) { return MakeMail((bAnew ? 810 : 800) + nSequence); };
            auto pSelected = std::make_shared<bool>(false);
            mailbox.fnHook = [&, bAnew, pSelected](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                QMutexLocker lock(&mutex);
                if (bAnew && *pSelected && command.baName != "LOGOUT")
                    listNew.append(command.baRaw);
                *pSelected = *pSelected || command.baName == "SELECT";
                if (bAnew || command.baName != "UID FETCH")
                    return false;
                listOld.append(command.baRaw);
                if (command.listArguments.value(0).toInt() == 100 + nReplacedAt) {
                    c.Close();
                    return true;
                }
                return false;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 4);

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = QStringLiteral("Replaced%1").arg(nReplacedAt);
        args.strFolderID = "INBOX";
        EXPECT_EQ(MigrateInTime(server, args, strError), MigrateOutcome::Failed);
        UninitializeImap(false);
        EXPECT_EQ(strError, QStringLiteral("The source folder \"%1\" was replaced or re-numbered on the IMAP server "
                                           "during the migration: %2 of 4 messages were not migrated.")
                                .arg(args.strFolderName)
                                .arg(5 - nReplacedAt));
        QList<QByteArray> listStored;
        for (int i = 1; i < nReplacedAt; ++i)
            listStored.append(MakeMail(800 + i));
        EXPECT_EQ(ItemBytes(FolderId(args.strFolderName)), listStored);
        QMutexLocker lock(&mutex);
        EXPECT_EQ(listNew, QList<QByteArray>{}) << listNew.join(" | ").toStdString();
        // The old folder's messages were read as peeks, and the one stored is
        // not marked: its mark was owed when the folder was numbered anew.
        for (const QByteArray& baCommand : listOld)
            EXPECT_TRUE(baCommand.contains("BODY.PEEK[]")) << baCommand.toStdString();
        lock.unlock();
        server.Stop();
        m_pClientServer.reset();
    }
}

TEST_F(MigrateFaultsTest, ConnectionsThatAreNotOpenFailTheFolderWithAReason)
{
    QString strError;
    ST_MIGRATE_ARGS args;
    args.strFolderName = "INBOX";
    args.strFolderID = "INBOX";
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The destination mailbox is not logged in."));
    ASSERT_TRUE(OpenDestination(strError)) << strError.toStdString();
    EXPECT_EQ(Migrate(args, strError), MigrateOutcome::Failed);
    EXPECT_EQ(strError, QString("The IMAP source is not open."));
    EXPECT_TRUE(NewRecords("MigrateFolder").contains("Exception: The IMAP source is not open."));
    EXPECT_EQ(Count("CreateFolder") + Count("CreateItem"), 0);
}

// What the source was asked: each UID FETCH line, and the UIDs marked read.
struct CSourceLog
{
    QMutex mutex;
    QList<QByteArray> listFetches;
    QList<QByteArray> listMarked;
    bool HasFetched(const QByteArray& baUid)
    {
        QMutexLocker lock(&mutex);
        return std::any_of(listFetches.begin(), listFetches.end(),
                           [&](const QByteArray& baLine) { return baLine.contains("UID FETCH " + baUid + " "); });
    }
    // The UIDs marked, each once, in order (the marks a folder ends with go
    // out twice at once). Called with the mutex held.
    QList<QByteArray> MarkedUids() const
    {
        QList<QByteArray> listUids = listMarked;
        std::sort(listUids.begin(), listUids.end());
        listUids.erase(std::unique(listUids.begin(), listUids.end()), listUids.end());
        return listUids;
    }
    // A source of nExists messages, MakeMail(nMailBase + sequence number),
    // whose reads and marks are written down here.
    CScriptedImapServer::Script Mailbox(int nExists, int nMailBase)
    {
        return [this, nExists, nMailBase](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = nExists;
            mailbox.fnMessage = [nMailBase](int nSequence) { return MakeMail(nMailBase + nSequence); };
            mailbox.fnHook = [this](CScriptedConnection&, const ST_IMAP_COMMAND& command) {
                QMutexLocker lock(&mutex);
                if (command.baName == "UID FETCH")
                    listFetches.append(command.baRaw.trimmed());
                else if (command.baName == "UID STORE")
                    listMarked.append(command.listArguments.value(0).split(','));
                return false;
            };
            ServeMailbox(connection, mailbox);
        };
    }
};

// While message 1 is uploaded, message 2 is already being read, as a peek;
// a message is marked read once the folder takes it. Stop pressed during
// that read leaves message 2 unread on the source and not uploaded, and
// message 1, stored, marked read.
TEST_F(MigrateFaultsTest, TheNextMessageIsReadWhileTheCurrentOneIsUploaded)
{
    for (const bool bStop : {false, true}) {
        SCOPED_TRACE(bStop);
        gbStop = false;
        CSourceLog log;
        CScriptedImapServer server(log.Mailbox(3, 200));
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 3);
        // Message 1's move into the folder is held until message 2 is asked
        // for (with a guard against waiting for ever when it never is).
        const QList<QByteArray> listBefore = InboxItems();
        bool bReadDuringUpload = false;
        int nMoves = 0;
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (strOperation != "MoveItem" || ++nMoves != 1)
                return;
            const QDeadlineTimer guard(30000);
            while (!log.HasFetched("102") && !guard.hasExpired())
                QThread::msleep(5);
            bReadDuringUpload = log.HasFetched("102");
            if (bStop)
                gbStop = true;
        });

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = "INBOX";
        args.strFolderID = "INBOX";
        args.bRemoveDuplicate = false;
        const MigrateOutcome outcome = Migrate(args, strError);
        Exchange().SetOperationHook(nullptr);
        // The folder does not wait for the answer to its last marks: the
        // session's log-out reads it.
        UninitializeImap(false);
        EXPECT_TRUE(bReadDuringUpload);
        QMutexLocker lock(&log.mutex);
        ASSERT_GE(log.listFetches.size(), 2);
        // Every message is read ahead (the first while the destination
        // folder is looked up): all are peeks.
        for (const QByteArray& baFetch : log.listFetches)
            EXPECT_TRUE(baFetch.contains("BODY.PEEK[]")) << baFetch.toStdString();
        if (bStop) {
            EXPECT_EQ(outcome, MigrateOutcome::Stopped);
            EXPECT_EQ(InboxItems(), listBefore + QList<QByteArray>{MakeMail(201)});
            // Message 1 was taken and stored: it is marked read all the same.
            EXPECT_EQ(log.MarkedUids(), QList<QByteArray>{"101"});
        } else {
            EXPECT_EQ(outcome, MigrateOutcome::Finished) << strError.toStdString();
            EXPECT_EQ(InboxItems(), listBefore + QList<QByteArray>({MakeMail(201), MakeMail(202), MakeMail(203)}));
            EXPECT_EQ(log.MarkedUids(), (QList<QByteArray>{"101", "102", "103"}));
        }
        lock.unlock();
        server.Stop();
        m_pClientServer.reset();
    }
    gbStop = false;
}

// The folder's first message is read while its destination folder is made:
// the session's search answered with the folder's first commands. It is a
// peek, marked read once the folder takes it, as every message read ahead.
TEST_F(MigrateFaultsTest, TheFirstMessageIsReadWhileTheDestinationFolderIsMade)
{
    for (const int nExists : {1, 3}) {
        SCOPED_TRACE(nExists);
        CSourceLog log;
        CScriptedImapServer server(log.Mailbox(nExists, 300));
        ASSERT_TRUE(server.Start());
        Open(server.Port(), nExists);
        // The new folder's creation is answered once message 1 was asked for
        // (with a guard against waiting for ever when it never is).
        bool bReadDuringCreation = false;
        Exchange().SetOperationHook([&](const QString& strOperation) {
            if (strOperation != "CreateFolder")
                return;
            const QDeadlineTimer guard(10000);
            while (!log.HasFetched("101") && !guard.hasExpired())
                QThread::msleep(5);
            bReadDuringCreation = log.HasFetched("101");
        });

        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = QStringLiteral("Fresh%1").arg(nExists);
        args.strFolderID = "INBOX";
        const MigrateOutcome outcome = MigrateInTime(server, args, strError);
        Exchange().SetOperationHook(nullptr);
        UninitializeImap(false);
        EXPECT_EQ(outcome, MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_TRUE(bReadDuringCreation);
        QList<QByteArray> listExpected;
        QList<QByteArray> listUids;
        for (int i = 1; i <= nExists; ++i) {
            listExpected.append(MakeMail(300 + i));
            listUids.append(QByteArray::number(100 + i));
        }
        EXPECT_EQ(ItemBytes(FolderId(args.strFolderName)), listExpected);
        QMutexLocker lock(&log.mutex);
        EXPECT_EQ(log.listFetches.size(), nExists);
        for (const QByteArray& baFetch : log.listFetches)
            EXPECT_TRUE(baFetch.contains("BODY.PEEK[]")) << baFetch.toStdString();
        EXPECT_EQ(log.MarkedUids(), listUids);
        lock.unlock();
        server.Stop();
        m_pClientServer.reset();
    }
}

// Stop pressed while the source keeps the session waiting, at any of its
// commands: the folder ends stopped at once, and nothing is opened again.
TEST_F(MigrateFaultsTest, StopWhileTheSourceDoesNotAnswerEndsTheFolderWithoutReopening)
{
    const struct
    {
        const char* pszName;
        int nExists;
        QByteArray baCommand; // left without an answer, Stop pressed meanwhile
        int nReopens;         // re-opens before Stop, for the failed reads ahead
        int nStored;          // messages stored before Stop
    } kCases[] = {
        {"fetch of a one-message folder", 1, "UID FETCH", 1, 0},
        {"fetch of the first message", 3, "UID FETCH", 1, 0},
        {"fetch retried after a failed read ahead", 3, "UID FETCH 102 (FLAGS INTERNALDATE BODY.PEEK[])", 2, 1},
        {"re-open check", 2, "NOOP", 0, 0},
        {"select", 2, "SELECT", 0, 0},
        {"search", 2, "UID SEARCH", 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pszName);
        gbStop = false;
        std::atomic<bool> bStopped{false};
        CFetchLog log;
        CScriptedImapServer server([&c, &bStopped, &log](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = c.nExists;
            mailbox.fnHook = [&c, &bStopped, &log](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
                if (command.baName == "UID FETCH" && log.Next(command.listArguments.value(0).toInt()) == 1) {
                    // The read ahead fails; the loop then fetches the message itself.
                    conn.Send(command.baTag + " NO [UNAVAILABLE] Try again\r\n");
                    return true;
                }
                const bool bMatch = command.baName == c.baCommand || command.baRaw.endsWith(" " + c.baCommand);
                if (!bMatch || bStopped)
                    return false;
                bStopped = true;
                gbStop = true;
                return true;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        Open(server.Port(), c.nExists);
        const int nConnectionsBefore = server.ConnectionCount();
        const qsizetype nHistoryBefore = HistoryText().size();
        const qsizetype nItemsBefore = InboxItems().size();

        QString strError;
        EXPECT_EQ(MigrateInboxInTime(server, strError), MigrateOutcome::Stopped);
        EXPECT_TRUE(bStopped);
        EXPECT_EQ(strError, QString());
        EXPECT_EQ(server.ConnectionCount() - nConnectionsBefore, c.nReopens);
        EXPECT_EQ(HistoryText().mid(nHistoryBefore), QString("Process stopped by user\r\n"));
        EXPECT_EQ(InboxItems().size() - nItemsBefore, c.nStored);
        server.Stop();
        m_pClientServer.reset();
    }
    gbStop = false;
}

// Stop pressed while message 3 is read ahead from a source that then answers
// nothing more, not even a new connection: the folder ends at once. Message
// 2, taken and uploaded before, stays owed its read mark (and message 1 its
// own, when it did not go out with the read of message 2), which says so in
// the log; the next run that reads it marks it.
TEST_F(MigrateFaultsTest, StopDuringAReadFromASourceThatStoppedAnsweringEndsTheFolderAtOnce)
{
    CSourceLog log;
    CScriptedImapServer server([&log](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 3;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(300 + nSequence); };
        mailbox.fnHook = [&log](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            {
                QMutexLocker lock(&log.mutex);
                if (command.baName == "UID STORE")
                    log.listMarked.append(command.listArguments.value(0).split(','));
            }
            if (command.baName != "UID FETCH" || !command.baRaw.contains("UID FETCH 103 "))
                return false;
            gbStop = true;
            c.Stall(60000);
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 3);
    const int nConnectionsBefore = server.ConnectionCount();

    QString strError;
    EXPECT_EQ(MigrateInboxInTime(server, strError), MigrateOutcome::Stopped);
    EXPECT_EQ(server.ConnectionCount(), nConnectionsBefore);
    EXPECT_EQ(InboxItems(), (QList<QByteArray>{MakeMail(301), MakeMail(302)}));
    // Message 1's mark went out with the read of message 2 when that read was
    // still under way; otherwise it waits with message 2's.
    QMutexLocker lock(&log.mutex);
    const bool bFirstMarked = log.listMarked == QList<QByteArray>{"101"};
    EXPECT_TRUE(bFirstMarked || log.listMarked.isEmpty()) << log.listMarked.join(' ').toStdString();
    lock.unlock();
    EXPECT_TRUE(NewDeepRecords().contains(
        bFirstMarked ? "1 messages taken from the source could not be marked as read (UIDs 102): Stopped by the user."
                     : "2 messages taken from the source could not be marked as read (UIDs 101,102): Stopped by the "
                       "user."))
        << NewDeepRecords().toStdString();
    server.Stop();
}

// Read marks the source refuses are sent once more as the folder ends; what
// the server still refuses then is logged with the messages' UIDs.
TEST_F(MigrateFaultsTest, RefusedReadMarksAreTriedAgainAtTheEndOfTheFolder)
{
    for (const bool bAlwaysRefused : {false, true}) {
        SCOPED_TRACE(bAlwaysRefused);
        CSourceLog log;
        int nStores = 0;
        CScriptedImapServer server([&](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 3;
            mailbox.fnHook = [&](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                if (command.baName != "UID STORE")
                    return false;
                if (bAlwaysRefused || ++nStores == 1) {
                    c.Send(command.baTag + " NO [SERVERBUG] Flags are locked\r\n");
                    return true;
                }
                QMutexLocker lock(&log.mutex);
                log.listMarked.append(command.listArguments.value(0).split(','));
                return false;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 3);
        const qsizetype nDeepBefore = NewDeepRecords().size();

        QString strError;
        EXPECT_EQ(MigrateInboxInTime(server, strError), MigrateOutcome::Finished) << strError.toStdString();
        // The answer to the folder's last marks, and with it their record,
        // comes with the session's next command: here its log-out.
        UninitializeImap(false);
        const QString strDeep = NewDeepRecords().mid(nDeepBefore);
        QMutexLocker lock(&log.mutex);
        if (bAlwaysRefused) {
            EXPECT_EQ(log.MarkedUids(), QList<QByteArray>{});
            EXPECT_TRUE(strDeep.contains("3 messages taken from the source could not be marked as read (UIDs "
                                         "101,102,103): UID STORE failed: [SERVERBUG] Flags are locked"))
                << strDeep.toStdString();
        } else {
            EXPECT_EQ(log.MarkedUids(), (QList<QByteArray>{"101", "102", "103"}));
            EXPECT_FALSE(strDeep.contains("could not be marked as read")) << strDeep.toStdString();
        }
        lock.unlock();
        server.Stop();
        m_pClientServer.reset();
    }
}

// The session is cut right after a folder's end marks went out, before their
// answer. The next folder opens the session again, and the marks go out once
// more on it, to the folder they belong to; when the server refuses them
// there too, they are logged as before.
TEST_F(MigrateFaultsTest, EndMarksCutOffWithTheSessionGoAgainOnTheReopenedOne)
{
    for (const bool bRefusedAgain : {false, true}) {
        SCOPED_TRACE(bRefusedAgain);
        QMutex mutex;
        QList<QByteArray> listInboxMarked; // UIDs the server marked in INBOX
        std::atomic<bool> bCut{false};
        CScriptedImapServer server([&](CScriptedConnection& connection, int nConnection) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 2;
            auto pSelected = std::make_shared<QByteArray>();
            mailbox.fnHook = [&, nConnection, pSelected](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                if (command.baName == "SELECT")
                    *pSelected = command.listArguments.value(0);
                if (command.baName != "UID STORE" || *pSelected != "INBOX")
                    return false;
                const QList<QByteArray> listUids = command.listArguments.value(0).split(',');
                if (nConnection == 0 && listUids.contains("102")) {
                    bCut = true;
                    c.Close();
                    return true;
                }
                if (nConnection > 0 && bRefusedAgain) {
                    c.Send(command.baTag + " NO [SERVERBUG] Flags are locked\r\n");
                    return true;
                }
                QMutexLocker lock(&mutex);
                listInboxMarked.append(listUids);
                return false;
            };
            ServeMailbox(connection, mailbox);
        });
        ASSERT_TRUE(server.Start());
        // The source object's own connection lists every folder it is asked for.
        Open(server.Port(), 2, [](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 2;
            mailbox.fnHook = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                if (command.baName != "LIST")
                    return false;
                c.Send("* LIST (\\HasNoChildren) \"/\" \"" + command.listArguments.value(1) + "\"\r\n" +
                       command.baTag + " OK LIST completed\r\n");
                return true;
            };
            ServeMailbox(connection, mailbox);
        });
        const qsizetype nDeepBefore = NewDeepRecords().size();

        const struct
        {
            const char* pszFolder;
            const char* pszId;
        } kFolders[] = {{"First", "INBOX"}, {"Second", "Archive"}};
        for (const auto& folder : kFolders) {
            QString strError;
            ST_MIGRATE_ARGS args;
            args.strFolderName = folder.pszFolder;
            args.strFolderID = folder.pszId;
            EXPECT_EQ(MigrateInTime(server, args, strError), MigrateOutcome::Finished) << strError.toStdString();
        }
        UninitializeImap(false);
        EXPECT_TRUE(bCut);
        EXPECT_EQ(server.ConnectionCount(), 2);
        const QString strDeep = NewDeepRecords().mid(nDeepBefore);
        QMutexLocker lock(&mutex);
        std::sort(listInboxMarked.begin(), listInboxMarked.end());
        listInboxMarked.erase(std::unique(listInboxMarked.begin(), listInboxMarked.end()), listInboxMarked.end());
        if (bRefusedAgain) {
            // Message 1's mark may have gone out with the read of message 2.
            EXPECT_TRUE(listInboxMarked.isEmpty() || listInboxMarked == QList<QByteArray>{"101"});
            EXPECT_TRUE(strDeep.contains(QRegularExpression(
                QStringLiteral("(1 %1 \\(UIDs 102\\)|2 %1 \\(UIDs 101,102\\)): UID STORE failed: "
                               "\\[SERVERBUG\\] Flags are locked")
                    .arg(QStringLiteral("messages taken from the source could not be marked as read")))))
                << strDeep.toStdString();
        } else {
            EXPECT_EQ(listInboxMarked, (QList<QByteArray>{"101", "102"}));
            EXPECT_FALSE(strDeep.contains("could not be marked as read")) << strDeep.toStdString();
        }
        lock.unlock();
        server.Stop();
        m_pClientServer.reset();
    }
}

// The commands of each round trip that a scripted server held: it answers
// nothing until a whole batch has come in, then answers it last command
// first, as a server that completes pipelined commands out of order may.
struct CBatchLog
{
    QMutex mutex;
    QList<QList<QByteArray>> listBatches;
    std::atomic<int> nBatches{0};
    QList<QList<QByteArray>> Batches()
    {
        QMutexLocker lock(&mutex);
        return listBatches;
    }
};

QByteArray HeldAnswer(const ST_IMAP_COMMAND& command)
{
    const QByteArray& baTag = command.baTag;
    if (command.baName == "LIST")
        return "* LIST (\\HasNoChildren) \"/\" \"" + command.listArguments.value(1) + "\"\r\n" + baTag +
               " OK LIST completed\r\n";
    if (command.baName == "SELECT")
        return "* 2 EXISTS\r\n" + baTag + " OK [READ-WRITE] SELECT completed\r\n";
    if (command.baName == "UID SEARCH")
        return "* SEARCH 101 102\r\n" + baTag + " OK SEARCH completed\r\n";
    if (command.baName == "UID STORE")
        return baTag + " NO [SERVERBUG] Flags are locked\r\n";
    if (command.baName == "LOGOUT")
        return "* BYE logging out\r\n" + baTag + " OK LOGOUT completed\r\n";
    return baTag + " OK completed\r\n";
}

// Takes commands from first on, unanswered, until baLast or LOGOUT has come
// and fnMayAnswer agrees (with a guard against waiting for ever), then
// answers them in reverse order.
void HoldBatch(CScriptedConnection& c, const ST_IMAP_COMMAND& first, const QByteArray& baLast, CBatchLog& log,
               const std::function<bool()>& fnMayAnswer)
{
    QList<ST_IMAP_COMMAND> listHeld{first};
    while (listHeld.last().baName != baLast && listHeld.last().baName != "LOGOUT") {
        ST_IMAP_COMMAND next;
        if (!c.ReadCommand(next))
            return;
        listHeld.append(next);
    }
    QList<QByteArray> listNames;
    for (const ST_IMAP_COMMAND& command : listHeld)
        listNames.append(command.baName);
    {
        QMutexLocker lock(&log.mutex);
        log.listBatches.append(listNames);
    }
    ++log.nBatches;
    const QDeadlineTimer guard(30000);
    while (fnMayAnswer && !fnMayAnswer() && !guard.hasExpired())
        c.Stall(20);
    for (qsizetype i = listHeld.size() - 1; i >= 0; --i)
        c.Send(HeldAnswer(listHeld[i]));
    if (listHeld.last().baName == "LOGOUT")
        c.Close();
}

// A folder's first commands go out together on each connection: the server
// has all of them before it answers any, and both connections' commands are
// out before either answer is read (the source answers only once the
// session has its commands). The read marks owed at a folder's end are not
// waited for: they go out ahead of the next folder's commands, and their
// refusal is logged when that folder reads its answers.
TEST_F(MigrateFaultsTest, AFolderSendsItsFirstCommandsTogetherOnBothConnections)
{
    CBatchLog sessionLog;
    CBatchLog sourceLog;
    CScriptedImapServer server([&sessionLog](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.nExists = 2;
        mailbox.fnMessage = [](int nSequence) { return MakeMail(500 + nSequence); };
        mailbox.fnHook = [&sessionLog](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            // Message 101's mark goes out with the read of 102 when that
            // read is still under way, otherwise with 102's as the folder ends.
            const bool bEndMark =
                command.baName == "UID STORE" && command.listArguments.value(0).split(',').contains("102");
            if (command.baName != "NOOP" && !bEndMark)
                return false;
            HoldBatch(c, command, "UID SEARCH", sessionLog, {});
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 2, [&sessionLog, &sourceLog](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.fnHook = [&sessionLog, &sourceLog](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
            if (command.baName != "NOOP")
                return false;
            const int nFolder = sourceLog.nBatches;
            HoldBatch(c, command, "SELECT", sourceLog, [&sessionLog, nFolder] { return sessionLog.nBatches > nFolder; });
            return true;
        };
        ServeMailbox(connection, mailbox);
    });

    const QRegularExpression reUnmarked(
        QStringLiteral("(1 %1 \\(UIDs 102\\)|2 %1 \\(UIDs 101,102\\)): UID STORE failed: "
                       "\\[SERVERBUG\\] Flags are locked")
            .arg(QStringLiteral("messages taken from the source could not be marked as read")));
    const struct
    {
        const char* pszFolder;
        const char* pszId;
    } kFolders[] = {{"First", "INBOX"}, {"Second", "Archive"}};
    for (const auto& folder : kFolders) {
        SCOPED_TRACE(folder.pszFolder);
        const qsizetype nDeepBefore = NewDeepRecords().size();
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = folder.pszFolder;
        args.strFolderID = folder.pszId;
        EXPECT_EQ(MigrateInTime(server, args, strError), MigrateOutcome::Finished) << strError.toStdString();
        EXPECT_EQ(ItemBytes(FolderId(folder.pszFolder)), (QList<QByteArray>{MakeMail(501), MakeMail(502)}));
        // The first folder's refused marks are logged as the second begins.
        EXPECT_EQ(NewDeepRecords().mid(nDeepBefore).contains(reUnmarked), folder.pszId == QString("Archive"));
    }
    const QList<QByteArray> listSource{"NOOP", "LIST", "SELECT"};
    EXPECT_EQ(sourceLog.Batches(), (QList<QList<QByteArray>>{listSource, listSource}));
    UninitializeImap(false);
    EXPECT_EQ(sessionLog.Batches(), (QList<QList<QByteArray>>{{"NOOP", "SELECT", "UID SEARCH"},
                                                              {"UID STORE", "UID STORE", "NOOP", "SELECT", "UID SEARCH"},
                                                              {"UID STORE", "UID STORE", "LOGOUT"}}));
    server.Stop();
}

// A server that takes one command at a time refuses what a folder run
// writes together: the refused commands are taken again one by one, and
// from then on each connection waits for an answer before its next command.
// A folder that is not there still fails with its own text.
TEST_F(MigrateFaultsTest, AServerThatRefusesCommandsSentTogetherGetsThemOneByOne)
{
    std::atomic<int> nSessionRefusals{0};
    std::atomic<int> nSourceRefusals{0};
    const auto script = [](std::atomic<int>& nRefusals) {
        return [&nRefusals](CScriptedConnection& connection, int) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 2;
            mailbox.fnMessage = [](int nSequence) { return MakeMail(500 + nSequence); };
            mailbox.pRefusingCommands = &nRefusals;
            // Every folder is there but "Missing".
            mailbox.fnHook = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                const QByteArray baFolder = command.listArguments.value(command.baName == "LIST" ? 1 : 0);
                if (baFolder == "Missing" && (command.baName == "LIST" || command.baName == "SELECT"))
                    return c.Send(command.baTag +
                                  (command.baName == "LIST" ? " OK LIST completed\r\n"
                                                            : " NO [NONEXISTENT] Mailbox doesn't exist: Missing\r\n"));
                if (command.baName != "LIST")
                    return false;
                return c.Send(HeldAnswer(command));
            };
            ServeMailbox(connection, mailbox);
        };
    };
    CScriptedImapServer server(script(nSessionRefusals));
    ASSERT_TRUE(server.Start());
    Open(server.Port(), 2, script(nSourceRefusals));

    const struct
    {
        const char* pszFolder;
        const char* pszId;
        const char* pszError; // empty: Finished
    } kFolders[] = {
        {"First", "INBOX", ""},
        {"Second", "Archive", ""},
        {"Missing", "Missing", "The folder \"Missing\" does not exist."},
        {"Third", "Sent", ""},
    };
    for (const auto& folder : kFolders) {
        SCOPED_TRACE(folder.pszFolder);
        QString strError;
        ST_MIGRATE_ARGS args;
        args.strFolderName = folder.pszFolder;
        args.strFolderID = folder.pszId;
        const bool bMissing = *folder.pszError != 0;
        EXPECT_EQ(MigrateInTime(server, args, strError), bMissing ? MigrateOutcome::Failed : MigrateOutcome::Finished);
        EXPECT_EQ(strError, QString(folder.pszError));
        if (!bMissing) {
            EXPECT_EQ(ItemBytes(FolderId(folder.pszFolder)), (QList<QByteArray>{MakeMail(501), MakeMail(502)}));
        }
    }
    EXPECT_EQ(Count("CreateItem"), 6);
    UninitializeImap(false);
    server.Stop();
    m_pClientServer.reset();
    // Each connection goes one by one after its first refusal: one refused
    // batch, or two on the session when the first refusal it read was of
    // the end marks it had not waited for (its first folder's commands came
    // in one by one), never one at every folder.
    EXPECT_EQ(nSourceRefusals, 1);
    EXPECT_GE(nSessionRefusals, 1);
    EXPECT_LE(nSessionRefusals, 2);
}

// A server that refuses commands written together by closing the connection
// costs each connection one drop over the whole login: the re-opened
// connection writes one command at a time from its start. Another account
// starts again with commands written together.
TEST_F(MigrateFaultsTest, AServerThatClosesOnCommandsSentTogetherCostsOneDropPerConnection)
{
    for (const bool bAnswerBeforeClosing : {false, true}) {
        SCOPED_TRACE(bAnswerBeforeClosing ? "answers the first command, then closes" : "closes at once");
        std::atomic<int> nSessionCloses{0};
        std::atomic<int> nSourceCloses{0};
        const auto script = [bAnswerBeforeClosing](std::atomic<int>& nCloses) {
            return [&nCloses, bAnswerBeforeClosing](CScriptedConnection& connection, int) {
                ST_SCRIPTED_MAILBOX mailbox;
                mailbox.nExists = 2;
                mailbox.fnMessage = [](int nSequence) { return MakeMail(600 + nSequence); };
                mailbox.pClosingOnCommandsTogether = &nCloses;
                mailbox.bAnswerBeforeClosing = bAnswerBeforeClosing;
                // Every folder asked for is there.
                mailbox.fnHook = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                    return command.baName == "LIST" && c.Send(HeldAnswer(command));
                };
                ServeMailbox(connection, mailbox);
            };
        };
        CScriptedImapServer server(script(nSessionCloses));
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 2, script(nSourceCloses));

        for (const char* pszFolder : {"Alpha", "Beta", "Gamma", "Delta"}) {
            const QString strFolder = QString("%1-%2").arg(pszFolder).arg(int(bAnswerBeforeClosing));
            SCOPED_TRACE(strFolder.toStdString());
            QString strError;
            ST_MIGRATE_ARGS args;
            args.strFolderName = strFolder;
            args.strFolderID = strFolder;
            EXPECT_EQ(MigrateInTime(server, args, strError), MigrateOutcome::Finished) << strError.toStdString();
            EXPECT_EQ(ItemBytes(FolderId(strFolder)), (QList<QByteArray>{MakeMail(601), MakeMail(602)}));
        }
        UninitializeImap(false);
        server.Stop();
        m_pClientServer->Stop();
        // The first folder's commands went out together on each connection
        // and were refused; every later command went one by one.
        EXPECT_EQ(nSessionCloses, 1);
        EXPECT_EQ(nSourceCloses, 1);
        EXPECT_EQ(server.ConnectionCount(), 2);
        EXPECT_EQ(m_pClientServer->ConnectionCount(), 2);
        m_pClientServer.reset();
    }
    EXPECT_EQ(Count("CreateItem"), 16);
}

// Each check of a folder's first commands fails the folder as it did when
// they went out one by one, with the same text; a connection that does not
// answer them is opened again as before.
TEST_F(MigrateFaultsTest, EachFirstCommandOfAFolderFailsItWithItsOwnText)
{
    using Hook = std::function<bool(CScriptedConnection&, const ST_IMAP_COMMAND&, int nConnection)>;
    const auto refuse = [](const char* pszName) -> Hook {
        return [pszName](CScriptedConnection& c, const ST_IMAP_COMMAND& command, int) {
            if (command.baName != pszName)
                return false;
            c.Send(command.baTag + " NO [UNAVAILABLE] Maintenance\r\n");
            return true;
        };
    };
    // The connection is closed at its first NOOP, and the next login refused.
    const Hook dropped = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command, int nConnection) {
        if (nConnection == 0 && command.baName == "NOOP") {
            c.Close();
            return true;
        }
        if (nConnection > 0 && command.baName == "LOGIN") {
            c.Send(command.baTag + " NO [UNAVAILABLE] Maintenance\r\n");
            return true;
        }
        return false;
    };
    const Hook unlisted = [](CScriptedConnection& c, const ST_IMAP_COMMAND& command, int) {
        if (command.baName != "LIST")
            return false;
        c.Send(command.baTag + " OK LIST completed\r\n");
        return true;
    };
    const struct
    {
        const char* pszStep;
        Hook sourceHook;
        Hook sessionHook;
        const char* pszError;
    } kCases[] = {
        {"source dropped", dropped, {}, "The IMAP source could not be re-opened: LOGIN failed: [UNAVAILABLE] Maintenance"},
        {"session dropped", {}, dropped, "The IMAP session could not be re-opened: LOGIN failed: [UNAVAILABLE] Maintenance"},
        {"folder not listed", unlisted, {}, "The folder \"INBOX\" does not exist."},
        {"LIST refused", refuse("LIST"), {}, "LIST failed: [UNAVAILABLE] Maintenance"},
        {"source SELECT refused", refuse("SELECT"), {}, "SELECT failed: [UNAVAILABLE] Maintenance"},
        {"session SELECT refused", {}, refuse("SELECT"), "Error in search mails from folder: No folder is selected."},
        {"search refused", {}, refuse("UID SEARCH"),
         "Error in search mails from folder: UID SEARCH failed: [UNAVAILABLE] Maintenance"},
    };
    const auto script = [](const Hook& hook) {
        return [hook](CScriptedConnection& connection, int nConnection) {
            ST_SCRIPTED_MAILBOX mailbox;
            mailbox.nExists = 2;
            if (hook)
                mailbox.fnHook = [&hook, nConnection](CScriptedConnection& c, const ST_IMAP_COMMAND& command) {
                    return hook(c, command, nConnection);
                };
            ServeMailbox(connection, mailbox);
        };
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.pszStep);
        CScriptedImapServer server(script(test.sessionHook));
        ASSERT_TRUE(server.Start());
        Open(server.Port(), 2, script(test.sourceHook));
        QString strError;
        EXPECT_EQ(MigrateInboxInTime(server, strError), MigrateOutcome::Failed);
        EXPECT_EQ(strError, QString(test.pszError));
        EXPECT_EQ(Count("CreateItem"), 0);
        server.Stop();
        m_pClientServer.reset();
    }
}

} // namespace
