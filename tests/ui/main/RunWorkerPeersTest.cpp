// Whole runs through the run dialog and its worker: Dovecot as the source,
// the fake Exchange server as the destination.
#include "DovecotServer.h"
#include "Fenwarp.h"
#include "Globals.h"
#include "GridColumns.h"
#include "O365TestPeer.h"
#include "RunDialog.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Accounts the suite-wide IMAP test server is started with: the first pair fills the default
// source row, and the other two are added as extra sources by the tests that need them.
const QString kUser = QStringLiteral("erin");
const QString kPassword = QStringLiteral("Erin-Pass-4");
const QString kUser2 = QStringLiteral("frank");
const QString kPassword2 = QStringLiteral("Frank-Pass-5");
const QString kUser3 = QStringLiteral("gina");
const QString kPassword3 = QStringLiteral("Gina-Pass-6");

// Builds a small CRLF-separated message whose subject, Message-ID and body all carry nSeed, so two
// seeds give two different messages; Mail(100), for instance, has subject "Run mail 100" and body
// "Body 100".
QByteArray Mail(int nSeed)
{
    return "From: A <a@example.com>\r\nTo: B <b@example.com>\r\nSubject: Run mail " + QByteArray::number(nSeed) +
           "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\nMessage-ID: <run" + QByteArray::number(nSeed) +
           "@example.com>\r\n\r\nBody " + QByteArray::number(nSeed) + "\r\n";
}

// Appends one row whose cells are the given strings in order, leftmost first; appendRow makes the
// model the owner of the new items.
void AddRow(QStandardItemModel& model, const QStringList& listCells)
{
    QList<QStandardItem*> listItems;
    for (const QString& str : listCells)
        listItems.append(new QStandardItem(str));
    model.appendRow(listItems);
}

// One IMAP server is shared by the whole suite, while each test gets a new fake destination peer,
// marker folder and grid models. AddFolder keeps the four folder lists in step, so index i of each
// list describes run row i. Attach hands the lists and models to the dialog, RunToEnd drives the
// run, and FolderId, HistoryText and the free helpers read the results.
class RunWorkerPeersTest : public ::testing::Test
{
protected:
    // release() hands the server to the raw static pointer that TearDownTestSuite deletes; SetUp
    // skips each test while that pointer is null.
    static void SetUpTestSuite()
    {
        QString strError;
        s_pServer =
            StartTestDovecot({{kUser, kPassword}, {kUser2, kPassword2}, {kUser3, kPassword3}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    // Each test starts from a known state: the global stop flag is down, and the fake peer is
    // started with its marker folder set to this test's temporary folder. The duplicate database
    // and history folders are wiped so HistoryText only sees this run's file. Then one source row,
    // one destination row and one mapping row are added.
    void SetUp() override
    {
        if (s_pServer == nullptr)
            GTEST_SKIP() << "dovecot is not installed";
        gbStop = false;
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError, QString(), QString(), {{QStringLiteral("MarkerFolder"), m_markers.Path()}}))
            << strError.toStdString();
        QDir(TestDataFolder() + QStringLiteral("DuplicateDb")).removeRecursively();
        QDir(TestDataFolder() + QStringLiteral("Migration History")).removeRecursively();

        // Source row cells: user, password, the user again, host, the shared server's plain IMAP
        // port, then the remaining cells as the tests everywhere fill them.
        AddRow(m_source, {kUser, kPassword, kUser, "127.0.0.1", QString::number(s_pServer->PlainPort()), "0", "", "0"});
        AddRow(m_destination, {CO365TestPeer::kAdmin, CO365TestPeer::kAdminPassword, CO365TestPeer::kUser, ""});
        // The mapping names the source in other letter case.
        AddRow(m_mapping, {kUser.toUpper(), "", CO365TestPeer::kUser});
    }
    // The stop flag is lowered again because tests raise it or press Stop; the app-wide mapping is
    // reset because some tests add to it through theApp.AddToMapList.
    void TearDown() override
    {
        gbStop = false;
        theApp.ResetMapping();
    }

    // A source row of the Dovecot user, and its mapping row.
    void AddSource(const QString& strUser, const QString& strPassword, const QString& strDestination)
    {
        // Same cell layout as the source row in SetUp, with the password given by the caller so a
        // test can make the IMAP login fail.
        AddRow(m_source,
               {strUser, strPassword, strUser, "127.0.0.1", QString::number(s_pServer->PlainPort()), "0", "", "0"});
        AddRow(m_mapping, {strUser, "", strDestination});
    }
    // Creates the folder for strUser on the IMAP server, fills it with nMails messages seeded
    // nFirstSeed upward, and appends one run row to the lists. Path and URI both start as the
    // folder name, and the count is the mail count as text. AddFolder("RunA", 100, 2), for
    // example, stores seeds 100 and 101 and count "2".
    void AddFolder(const QString& strName, int nFirstSeed, int nMails, const QString& strUser = kUser)
    {
        // An ASSERT inside a void helper only returns from the helper; the calling test goes on
        // running.
        ASSERT_TRUE(s_pServer->AddFolder(strUser, strName));
        for (int i = 0; i < nMails; ++i)
            s_pServer->AddMessage(strUser, strName, Mail(nFirstSeed + i));
        m_listMailbox.append(strUser);
        m_listPath.append(strName);
        m_listUri.append(strName);
        m_listCount.append(QString::number(nMails));
    }
    // The dialog keeps these addresses, so the fixture's lists and models must outlive it. They
    // do, because every dialog is a local in the test body. Call this before RunToEnd shows the
    // dialog.
    void Attach(CRunDialog& dlg)
    {
        dlg.m_pListMailbox = &m_listMailbox;
        dlg.m_pListItemCount = &m_listCount;
        dlg.m_pListFolderUri = &m_listUri;
        dlg.m_pListFolderPath = &m_listPath;
        dlg.m_pSourceGrid = &m_source;
        dlg.m_pDestinationGrid = &m_destination;
        dlg.m_pMappingGrid = &m_mapping;
    }
    // Pumps GUI events in 20 ms slices with a 2 ms sleep for as long as the dialog reports a
    // running process, so row updates and message boxes from the run are handled on this thread.
    // WaitForWorker then joins the worker before the test reads any results.
    static void RunToEnd(CRunDialog& dlg)
    {
        dlg.show();
        while (dlg.m_bProcessRunning)
        {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        dlg.WaitForWorker();
    }
    // Finds a direct child of one of the mailbox's distinguished roots by display name, using the
    // main folder root by default or "archivemsgfolderroot" for the archive. An empty result means
    // no such folder exists, which the tests use to show a folder was never created.
    QString FolderId(const QString& strName, const QString& strMailbox = CO365TestPeer::kUser,
                     const QString& strRootName = QStringLiteral("msgfolderroot"))
    {
        CFakeExchange& exchange = *m_peer.m_pExchange;
        const QString strRoot = exchange.DistinguishedFolderId(strMailbox, strRootName);
        for (const CFakeExchangeFolder& folder : exchange.ChildFolders(strRoot))
        {
            if (folder.strDisplayName == strName)
                return folder.strId;
        }
        return QString();
    }
    // Decodes the one history file as UTF-16LE text. When the folder does not hold exactly one
    // file, it returns a marker such as "<0 history files>", so a comparison with an expected text
    // fails and shows the count. An empty history therefore means one file with no text in it.
    QString HistoryText()
    {
        const QDir dir(TestDataFolder() + QStringLiteral("Migration History"));
        const QStringList listFiles = dir.entryList(QDir::Files);
        if (listFiles.size() != 1)
            return QStringLiteral("<%1 history files>").arg(listFiles.size());
        QByteArray bytes;
        QString strError;
        ReadFileBytes(dir.filePath(listFiles[0]), bytes, strError);
        return DecodeUtf16Le(bytes);
    }

    // Shared by every test; stays null when the server did not start.
    static CDovecotServer* s_pServer;
    CTempFolder m_markers;
    CO365TestPeer m_peer;
    QStandardItemModel m_source, m_destination, m_mapping;
    QList<QString> m_listMailbox, m_listCount, m_listUri, m_listPath;
};
CDovecotServer* RunWorkerPeersTest::s_pServer = nullptr;

QString Status(const CRunDialog& dlg, int nRow)
{
    return dlg.m_listStatus->GetItemText(nRow, RunListColumnStatus);
}

QStringList Statuses(const CRunDialog& dlg)
{
    QStringList listStatus;
    for (int nRow = 0; nRow < dlg.m_listStatus->GetItemCount(); ++nRow)
        listStatus.append(Status(dlg, nRow));
    return listStatus;
}

// Error-detail cells of all rows joined with " | ", printed when a status check fails.
QString Errors(const CRunDialog& dlg)
{
    QStringList listErrors;
    for (int nRow = 0; nRow < dlg.m_listStatus->GetItemCount(); ++nRow)
        listErrors.append(dlg.m_listStatus->GetItemText(nRow, RunListColumnErrorDetails));
    return listErrors.join(QStringLiteral(" | "));
}
} // namespace

// Two folders of one mailbox, holding seeds 100–101 and 200. Both rows must succeed, and the
// destination folders named after the paths must hold 2 and 1 items. There must be exactly one
// message box, the history file must be empty, and the log must show both the per-folder start
// line and the done line.
TEST_F(RunWorkerPeersTest, TwoFoldersOfOneMailboxAreCopiedAndTheRunEndsCompleted)
{
    AddFolder("RunA", 100, 2);
    AddFolder("RunB", 200, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    RunToEnd(dlg);

    EXPECT_EQ(Status(dlg, 0), QStringLiteral("Success")) << dlg.m_listStatus->GetItemText(0, 4).toStdString();
    EXPECT_EQ(Status(dlg, 1), QStringLiteral("Success")) << dlg.m_listStatus->GetItemText(1, 4).toStdString();
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("RunA")).size(), 2);
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("RunB")).size(), 1);
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Process completed. Please save the report to CSV"));
    EXPECT_EQ(HistoryText(), QString());
    const QString strLog = InfoLogText(QStringLiteral("MigrateFolder"));
    EXPECT_TRUE(strLog.contains(QStringLiteral("Start processing for folder: RunB (Mail count: 1)")));
    EXPECT_TRUE(strLog.contains(QStringLiteral("Processing done for folder: RunA (2)")));
}

TEST_F(RunWorkerPeersTest, TwoServerFoldersWithOnePathBothLandInIt)
{
    // Two rows with one path (two spellings of one name, or two folders
    // the INBOX marker folds together): each row reads its own folder.
    AddFolder("TwinA", 300, 2);
    AddFolder("TwinB", 400, 3);
    // Both rows now share one path while their URIs still differ, so each row reads its own server
    // folder, and both land in "Twin" with 2 + 3 = 5 items.
    m_listPath = {"Twin", "Twin"};
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    RunToEnd(dlg);

    EXPECT_EQ(Statuses(dlg), QStringList({"Success", "Success"})) << Errors(dlg).toStdString();
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("Twin")).size(), 5);
}

// The prompter answers IDYES to the confirmation that Stop asks for. Row 0 is cancelled partway,
// so StopA holds fewer than its 3 messages and StopB is never created. The later rows stay
// Pending, and the second message box reports the abort.
TEST_F(RunWorkerPeersTest, StopDuringAFolderCancelsItAndLeavesTheRestPending)
{
    AddFolder("StopA", 300, 3);
    AddFolder("StopB", 400, 1);
    AddFolder("StopC", 500, 1);
    CScopedPrompter prompter({IDYES});
    CRunDialog dlg;
    Attach(dlg);
    bool bPressed = false;
    // The engine's first progress text of row 0 runs on this thread: press Stop there.
    QObject::connect(dlg.m_listStatus, &QTableWidget::itemChanged, &dlg, [&](QTableWidgetItem* pItem) {
        // bPressed keeps the handler to one press, since every later progress text of row 0 fires
        // itemChanged again.
        if (!bPressed && pItem->row() == 0 && pItem->text().startsWith(QLatin1String("Processing...")))
        {
            bPressed = true;
            dlg.OnBnClickedOk();
        }
    });
    RunToEnd(dlg);

    EXPECT_TRUE(bPressed);
    EXPECT_EQ(Status(dlg, 0), QStringLiteral("Cancelled"));
    EXPECT_EQ(Status(dlg, 1), QStringLiteral("Pending"));
    EXPECT_EQ(Status(dlg, 2), QStringLiteral("Pending"));
    const QList<ST_MESSAGE_BOX> boxes = prompter.Boxes();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].strText, QStringLiteral("Process aborted by the user"));
    EXPECT_EQ(HistoryText(), QStringLiteral("Process stopped by user\r\n"));
    EXPECT_LT(m_peer.m_pExchange->ItemsIn(FolderId("StopA")).size(), 3);
    EXPECT_TRUE(FolderId("StopB").isEmpty());

    // The saved report shows the stopped run.
    const QByteArray bytes = CRunDialog::GetReportBytes(dlg.m_listStatus, 1, QLatin1Char(','));
    EXPECT_TRUE(DecodeUtf16Le(bytes).endsWith(QStringLiteral("\"erin\",\"StopC\",\"Pending\",\"1\",\"\"\r\n")));
}

// Stop clicked after a message of the folder failed: the row is cancelled
// but keeps the failure, and the stop flag is down once the run is over (the
// retry policy of every later login reads it).
TEST_F(RunWorkerPeersTest, StopAfterAFailedMessageKeepsTheFailureAndReleasesTheStopFlag)
{
    AddFolder("StopFailed", 600, 3);
    AddFolder("StopFailedB", 610, 1);
    // The first message is refused both ways (append and raw MIME).
    m_peer.m_pExchange->InjectResponseError("CreateItem", "ErrorQuotaExceeded", "The mailbox is full.", 2);
    CScopedPrompter prompter({IDYES});
    CRunDialog dlg;
    Attach(dlg);
    bool bPressed = false;
    QObject::connect(dlg.m_listStatus, &QTableWidget::itemChanged, &dlg, [&](QTableWidgetItem* pItem) {
        if (!bPressed && pItem->row() == 0 && pItem->text() == QLatin1String("Processing...3 "))
        {
            bPressed = true;
            // Clicks the real button rather than calling the slot, so the button's own signal
            // wiring is what gets tested.
            QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
        }
    });
    RunToEnd(dlg);

    EXPECT_TRUE(bPressed);
    EXPECT_EQ(Statuses(dlg), (QStringList{"Cancelled", "Pending"}));
    const QString strFailure = dlg.m_listStatus->GetItemText(0, RunListColumnErrorDetails);
    EXPECT_TRUE(strFailure.startsWith(QStringLiteral("1 of 3 messages could not be migrated: The mailbox is full.")))
        << strFailure.toStdString();
    EXPECT_EQ(HistoryText(),
              QStringLiteral("Migrating : erin Folder : StopFailed - ") + strFailure +
                  QStringLiteral("\r\nProcess stopped by user\r\n"));
    EXPECT_FALSE(gbStop.load());
}

// The destination's password cell is made wrong. loginFailures counts the destination-open entries
// in the connection-error log, so the difference before and after a run gives the number of
// attempts made in it.
TEST_F(RunWorkerPeersTest, AFailedDestinationLoginIsTriedAgainForEveryRow)
{
    m_destination.setItem(0, 1, new QStandardItem(QStringLiteral("wrong password")));
    auto loginFailures = [] {
        return int(InfoLogText(QStringLiteral("ConnectionError")).count(QStringLiteral("Open365Account")));
    };
    auto runFolders = [&](const QStringList& listFolders) {
        // AddFolder appends, so the lists are cleared to make each run hold only its own rows.
        m_listMailbox.clear();
        m_listPath.clear();
        m_listUri.clear();
        m_listCount.clear();
        for (const QString& strFolder : listFolders)
            AddFolder(strFolder, 600, 1);
        CScopedPrompter prompter;
        CRunDialog dlg;
        Attach(dlg);
        RunToEnd(dlg);
        QStringList listStatus;
        for (int nRow = 0; nRow < listFolders.size(); ++nRow)
        {
            listStatus.append(Status(dlg, nRow));
            EXPECT_FALSE(dlg.m_listStatus->GetItemText(nRow, RunListColumnErrorDetails).isEmpty());
        }
        EXPECT_EQ(prompter.Boxes().size(), 1);
        return listStatus;
    };
    const int nBefore = loginFailures();
    EXPECT_EQ(runFolders({"LoginA"}), QStringList{"Process failed"});
    // The count of logged attempts for one row, whatever the retry policy makes it; the three-row
    // run must then log exactly three times as many. If one row logs 2, three rows must add 6,
    // which shows a failed login is not remembered across rows.
    const int nOneLogin = loginFailures() - nBefore;
    ASSERT_GT(nOneLogin, 0);
    EXPECT_EQ(runFolders({"LoginB", "LoginC", "LoginD"}), QStringList(3, "Process failed"));
    EXPECT_EQ(loginFailures() - nBefore - nOneLogin, 3 * nOneLogin);
}

// Both sources map to one destination mailbox, one as "Mailbox" and one as "Archive Mailbox". The
// main folder must appear only under the main root, and the archive folder only under
// "archivemsgfolderroot".
TEST_F(RunWorkerPeersTest, SourcesSharingADestinationEachGetTheirOwnKind)
{
    // erin -> user1 as its mailbox, frank -> user1 as its archive; the
    // mapping names frank's destination in capitals.
    const QString strUpper = QString::fromLatin1(CO365TestPeer::kUser).toUpper();
    AddSource(kUser2, kPassword2, strUpper);
    theApp.AddToMapList(kUser.toUpper(), "Mailbox", CO365TestPeer::kUser, "Mailbox");
    theApp.AddToMapList(kUser2, "Mailbox", strUpper, "Archive Mailbox");
    AddFolder("KindMain", 700, 2);
    AddFolder("KindArchive", 710, 1, kUser2);
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    RunToEnd(dlg);

    EXPECT_EQ(Statuses(dlg), (QStringList{"Success", "Success"})) << Errors(dlg).toStdString();
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("KindMain")).size(), 2);
    EXPECT_TRUE(FolderId("KindMain", CO365TestPeer::kUser, "archivemsgfolderroot").isEmpty());
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("KindArchive", CO365TestPeer::kUser, "archivemsgfolderroot")).size(),
              1);
    EXPECT_TRUE(FolderId("KindArchive").isEmpty()) << "the archive pair was written into the main mailbox";
}

TEST_F(RunWorkerPeersTest, AFailedLoginDoesNotBreakTheRowsAfterIt)
{
    // frank's IMAP password is wrong; gina's destination (m1) refuses its
    // password. Each failure resets that side's shared connection.
    AddSource(kUser2, QStringLiteral("wrong password"), CO365TestPeer::kUser);
    // Rows in order: first source OK, second source with a wrong IMAP password, first source OK,
    // third source mapped to a destination whose own row has a wrong password, and first source OK
    // again. Failures must land exactly on rows 1 and 3, while rows 2 and 4 after them still
    // succeed.
    AddSource(kUser3, kPassword3, CO365TestPeer::kMember1);
    AddRow(m_destination, {CO365TestPeer::kAdmin, "wrong password", CO365TestPeer::kMember1, ""});
    AddFolder("AfterA", 800, 1);
    AddFolder("AfterB", 810, 1, kUser2);
    AddFolder("AfterC", 820, 1);
    AddFolder("AfterD", 830, 1, kUser3);
    AddFolder("AfterE", 840, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    RunToEnd(dlg);

    EXPECT_EQ(Statuses(dlg), (QStringList{"Success", "Process failed", "Success", "Process failed", "Success"}))
        << Errors(dlg).toStdString();
    for (const char* chFolder : {"AfterA", "AfterC", "AfterE"})
        EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId(chFolder)).size(), 1) << chFolder;
}

TEST_F(RunWorkerPeersTest, AStopAfterTheLastMessageLeavesTheFolderASuccess)
{
    AddFolder("StopLate", 900, 2);
    AddFolder("StopLateB", 910, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    // A confirmed Stop lands while the folder's last message is moved into
    // place (the fake answers on its own thread).
    int nMoves = 0;
    // The hook runs on the fake's own thread. On the second MoveItem, the last of StopLate's two
    // messages, it raises both stop flags directly, without the confirmation box. So the only box
    // is the abort notice, the folder still completes as Success, and the next row stays Pending.
    m_peer.m_pExchange->SetOperationHook([&](const QString& strOperation) {
        if (strOperation == QLatin1String("MoveItem") && ++nMoves == 2)
        {
            dlg.m_bStopRequested = true;
            gbStop = true;
        }
    });
    RunToEnd(dlg);
    // Cleared here because the hook captures dlg and nMoves by reference, while the peer lives in
    // the fixture longer than both.
    m_peer.m_pExchange->SetOperationHook(nullptr);

    EXPECT_EQ(Statuses(dlg), (QStringList{"Success", "Pending"})) << Errors(dlg).toStdString();
    EXPECT_EQ(m_peer.m_pExchange->ItemsIn(FolderId("StopLate")).size(), 2);
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Process aborted by the user"));
}

TEST_F(RunWorkerPeersTest, AFailedRowShowsItsWholeErrorText)
{
    // The login works, but the destination mailbox cannot be opened with or
    // without impersonation: the reason comes after "Login is successful.".
    const QString strGhost = QStringLiteral("ghost@contoso.test");
    // The mailbox neither the login nor impersonation can open is put in the destination's mailbox
    // cell and in the mapping's destination cell.
    m_destination.setItem(0, 2, new QStandardItem(strGhost));
    m_mapping.setItem(0, 2, new QStandardItem(strGhost));
    AddFolder("Ghost", 950, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    Attach(dlg);
    RunToEnd(dlg);

    ASSERT_EQ(Statuses(dlg), QStringList{"Process failed"});
    CRunList* pList = dlg.m_listStatus;
    const QString strError = pList->GetItemText(0, RunListColumnErrorDetails);
    // The cell keeps the text as it is, the tabs that start its second line
    // included (the saved report takes the cells).
    ASSERT_TRUE(strError.startsWith(QStringLiteral("Login is successful.\n\t"))) << strError.toStdString();
    // Splits on runs of CR and LF and drops empty parts; the error must carry at least three
    // lines.
    const QStringList listLines = strError.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    ASSERT_GE(listLines.size(), 3);

    // Hovering the cell shows the whole text, each line without the tabs
    // that start it (a CR LF ends a line there as an LF does).
    const QModelIndex index = pList->model()->index(0, RunListColumnErrorDetails);
    // Scrolls the cell into view so its visual rectangle lies inside the viewport for the hover.
    pList->scrollTo(index);
    const QString strTip = HoverToolTip(pList->viewport(), pList->visualRect(index).center());
    EXPECT_TRUE(strTip.startsWith(QStringLiteral("Login is successful.\nBut we are unable to find the mailbox (") +
                                  strGhost + QStringLiteral(").\n")))
        << strTip.toStdString();
    for (const QString& strLine : strTip.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        EXPECT_FALSE(strLine.startsWith(QLatin1Char('\t'))) << strTip.toStdString();
    // With tabs removed from both texts and the cell's CRLFs turned into LFs, the two must be
    // equal. So the tooltip only drops leading tabs and unifies line ends, and loses no text.
    EXPECT_EQ(QString(strTip).remove(QLatin1Char('\t')),
              QString(strError).remove(QLatin1Char('\t')).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // The cell shows every line, one after the other on its one line.
    auto* pDelegate = qobject_cast<QStyledItemDelegate*>(pList->itemDelegateForIndex(index));
    ASSERT_NE(pDelegate, nullptr);
    // displayText is what the delegate paints in the cell: line breaks become spaces, and since
    // word wrap is off, an overlong text is cut at the right with an ellipsis.
    const QString strShown = pDelegate->displayText(index.data(), QLocale());
    EXPECT_TRUE(strShown.startsWith(QStringLiteral("Login is successful. But we are unable to find the mailbox (") +
                                    strGhost + QStringLiteral(").")))
        << strShown.toStdString();
    EXPECT_TRUE(strShown.endsWith(listLines.constLast().trimmed())) << strShown.toStdString();
    EXPECT_FALSE(strShown.contains(QLatin1Char('\n')) || strShown.contains(QChar::LineSeparator));
    EXPECT_FALSE(pList->wordWrap());
    EXPECT_EQ(pList->textElideMode(), Qt::ElideRight);
}
