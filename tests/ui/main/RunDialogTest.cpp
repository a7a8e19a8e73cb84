/*
 * Drives the run dialog end to end: each test fills a RunInput with source, destination and
 * mapping grids plus parallel folder lists, attaches it to a CRunDialog and shows the dialog,
 * which starts the run. The source server is a local port that refuses connections, so rows fail
 * quickly and predictably. The test then pumps the event loop until m_bProcessRunning drops,
 * because the worker's calls onto the window thread only run while events are processed, and calls
 * WaitForWorker before reading results. The message-box prompter and the shell opener are swapped
 * for recording functions, so answers are scripted and opened targets can be checked. Further
 * tests cover the cross-thread command protocol, status colours, grid lookups, the CSV report
 * bytes and history file naming without starting a run.
 */
#include "FileChoosers.h"
#include "Globals.h"
#include "GridColumns.h"
#include "RunDialog.h"
#include "ShellOpen.h"
#include "TestSupport.h"
#include "TextFiles.h"
#include "WidgetPrompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QLabel>
#include <QMessageBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {
// Processes events for up to 20 ms per pass and sleeps 2 ms between passes, until the predicate
// holds; there is no time limit, so a predicate that never turns true keeps the test looping.
template <typename Pred>
void PumpUntil(Pred pred)
{
    while (!pred())
    {
        // Queued calls sent from the worker thread, such as cell writes and message boxes, run
        // here; without this pumping they would not run and the predicate could not change.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Listening on port 0 lets the system pick a free port; closing the server again leaves that port
// with nothing listening, so a connection to it is normally refused at once.
quint16 ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 nPort = server.serverPort();
    server.close();
    return nPort;
}

// appendRow hands the new items to the model, which deletes them with the row.
void AddRow(QStandardItemModel& model, const QStringList& listCells)
{
    QList<QStandardItem*> listItems;
    for (const QString& str : listCells)
        listItems.append(new QStandardItem(str));
    model.appendRow(listItems);
}

// The main window's three grids and the chosen folders of one run.
struct RunInput
{
    QStandardItemModel source;
    QStandardItemModel destination;
    // Mapping rows hold the source mailbox in column 0 and the destination mailbox in column 2.
    QStandardItemModel mapping;
    // Parallel lists with one entry per folder row: index i of each list describes the same row of
    // the run list.
    QList<QString> listMailbox, listCount, listUri, listPath;

    // Keeps the four lists the same length, which the dialog relies on when it builds one status
    // row per folder.
    void AddFolder(const QString& strMailbox, const QString& strPath, const QString& strCount)
    {
        listMailbox.append(strMailbox);
        listPath.append(strPath);
        // The URI is the path with backslashes turned into slashes, e.g. "INBOX\Sent" becomes
        // "INBOX/Sent", which GetFolderEntryId returns in the lookup test.
        listUri.append(QString(strPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
        listCount.append(strCount);
    }

    // The dialog keeps only pointers, so the RunInput must outlive it; every test declares the
    // input before the dialog, so the input is destroyed after it.
    void Attach(CRunDialog& dlg) const
    {
        dlg.m_pListMailbox = &listMailbox;
        dlg.m_pListItemCount = &listCount;
        dlg.m_pListFolderUri = &listUri;
        dlg.m_pListFolderPath = &listPath;
        dlg.m_pSourceGrid = &source;
        dlg.m_pDestinationGrid = &destination;
        dlg.m_pMappingGrid = &mapping;
    }
};

class RunDialogTest : public ::testing::Test
{
protected:
    // The previous opener is kept and put back in TearDown, so later tests see the program's own
    // opener.
    void SetUp() override
    {
        m_previousOpener = SetShellOpener([this](const QString& strTarget) {
            m_listOpened.append(strTarget);
            // Records whether the open ran on the application's main thread; the failed-run test
            // expects it did, even though the run itself happens on a worker.
            m_bOpenedOnWindowThread = QThread::currentThread() == qApp->thread();
            // Reporting success means the dialog treats the target as opened.
            return true;
        });
    }
    void TearDown() override { SetShellOpener(m_previousOpener); }

    // One source whose server refuses connections, mapped to one destination.
    void FillUnreachableSource(RunInput& input, int nFolders)
    {
        const QString strPort = QString::number(ClosedPort());
        AddRow(input.source, {"user", "secret", "user@example.org", "127.0.0.1", strPort, "0", "", "0"});
        AddRow(input.destination, {"admin@example.com", "pw", "target@example.com", ""});
        AddRow(input.mapping, {"user@example.org", "", "target@example.com"});
        for (int i = 0; i < nFolders; ++i)
            input.AddFolder("user@example.org", QStringLiteral("INBOX\\F%1").arg(i), QString::number(10 + i));
    }

    // Declared before m_settings, so the folder exists before the settings point at it and is
    // removed only after they are restored.
    CTempFolder m_data;
    // DataFolder is where the run creates "Migration History" and where the logging test expects
    // "DEEP_LOGS"; the help page is the target the failed run opens.
    CScopedSettings m_settings{{{QStringLiteral("DataFolder"), m_data.Path()},
                                {QStringLiteral("FullAccessHelpPage"), QStringLiteral("https://help.test/access")}}};
    // Every target passed to the shell opener, in order.
    QStringList m_listOpened;
    bool m_bOpenedOnWindowThread = false;
    ShellOpener m_previousOpener;
};

QString StatusOf(const CRunDialog& dlg, int nRow)
{
    // Reads the Status column, the text that the status colouring test checks against.
    return dlg.m_listStatus->GetItemText(nRow, RunListColumnStatus);
}
// Records the text of every message box the moment it is shown, however
// briefly it stays open.
class CShownMessageBoxes : public QObject
{
public:
    QStringList listTexts;

protected:
    // Installed on the application, this sees Show events for every object; returning false lets
    // each event carry on unchanged.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show)
            if (auto* pBox = qobject_cast<QMessageBox*>(pWatched))
                listTexts.append(pBox->text());
        return false;
    }
};

// Calls a function for each event of one type that reaches the objects it
// filters.
class CEventHook : public QObject
{
public:
    CEventHook(QEvent::Type type, std::function<void()> fn) : m_type(type), m_fn(std::move(fn)) {}

protected:
    // Returns false, so the hooked event is still delivered and handled as usual.
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == m_type)
            m_fn();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_fn;
};
} // namespace

TEST_F(RunDialogTest, FailedSourceOpenFailsEveryRowAndEndsWithTheErrorMessage)
{
    RunInput input;
    FillUnreachableSource(input, 3);
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    // The status rows exist as soon as the dialog is shown, one per folder, before the worker has
    // reported anything.
    ASSERT_EQ(dlg.m_listStatus->GetItemCount(), 3);
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    // Results are read only after both steps: the flag pumped down, then the worker waited for.
    dlg.WaitForWorker();

    for (int nRow = 0; nRow < 3; ++nRow)
    {
        EXPECT_EQ(StatusOf(dlg, nRow), QStringLiteral("Process failed"));
        EXPECT_FALSE(dlg.m_listStatus->GetItemText(nRow, RunListColumnErrorDetails).isEmpty());
        // The Item Count column carries listCount, so row n shows 10 + n.
        EXPECT_EQ(dlg.m_listStatus->GetItemText(nRow, RunListColumnItemCount), QString::number(10 + nRow));
        EXPECT_EQ(dlg.m_listStatus->GetItemText(nRow, RunListColumnFolder), QStringLiteral("INBOX\\F%1").arg(nRow));
    }
    const QList<ST_MESSAGE_BOX> boxes = prompter.Boxes();
    // One box only: failed rows raise no box of their own, just the single end summary.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].strCaption, QStringLiteral("Information"));
    EXPECT_EQ(boxes[0].strText, QStringLiteral("Some error occurred, please review the status (marked with red)\n"
                                               "Possible reason: Mailbox full access permissions (Impersonation "
                                               "rights)"));
    // The end summary leads to the FullAccessHelpPage setting being opened exactly once.
    EXPECT_EQ(m_listOpened, QStringList{QStringLiteral("https://help.test/access")});
    EXPECT_TRUE(m_bOpenedOnWindowThread);
    EXPECT_EQ(dlg.m_btnOk->text(), QStringLiteral("Ok"));
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());
    EXPECT_FALSE(dlg.m_btnSaveReport->isHidden());
    EXPECT_FALSE(dlg.m_picReportIcon->isHidden());

    // Failed opens write no history line: the run's history file is empty.
    const QStringList listHistory =
        QDir(m_data.FilePath(QStringLiteral("Migration History"))).entryList(QDir::Files);
    ASSERT_EQ(listHistory.size(), 1);
    EXPECT_EQ(QFileInfo(m_data.FilePath("Migration History/" + listHistory[0])).size(), 0);
}

TEST_F(RunDialogTest, AHistoryFileThatCannotBeCreatedIsLogged)
{
    // A plain file stands where the history folder belongs.
    ASSERT_TRUE(m_data.WriteFile(QStringLiteral("Migration History"), "not a folder"));
    // The log folder is created in advance, so the only failure in this run is the history file.
    ASSERT_TRUE(QDir(m_data.Path()).mkdir(QStringLiteral("DEEP_LOGS")));
    RunInput input;
    FillUnreachableSource(input, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();

    // A history file that cannot be created does not stop the run: the row still reaches its
    // connection failure.
    EXPECT_EQ(StatusOf(dlg, 0), QStringLiteral("Process failed")) << "the run goes on";
    QString strLog;
    const QDir logs(m_data.FilePath(QStringLiteral("DEEP_LOGS")));
    for (const QString& strFile : logs.entryList(QDir::Files))
    {
        QByteArray bytes;
        QString strError;
        ASSERT_TRUE(ReadFileBytes(logs.filePath(strFile), bytes, strError));
        // Log files are UTF-16LE, so they are decoded before searching; all log files are
        // concatenated because the name of the one written is not known.
        strLog += DecodeUtf16Le(bytes);
    }
    // The message begins with the path of the history file, inside the blocked folder.
    EXPECT_TRUE(strLog.contains(QStringLiteral("The history file \"") + m_data.FilePath("Migration History/")))
        << strLog.toStdString();
}

TEST_F(RunDialogTest, RowsWithoutTheirAccountsFailWithAText)
{
    RunInput input;
    const QString strPort = QString::number(ClosedPort());
    AddRow(input.source, {"u1", "pw", "mapped@example.org", "127.0.0.1", strPort, "0", "", "0"});
    AddRow(input.source, {"u2", "pw", "unmapped@example.org", "127.0.0.1", strPort, "0", "", "0"});
    AddRow(input.mapping, {"mapped@example.org", "", "gone@example.com"});
    // "Select..." in the destination column counts as no mapping, giving the second expected
    // error.
    AddRow(input.mapping, {"unmapped@example.org", "", "Select..."});
    // Rows follow the folder order: row 0 names a mailbox absent from the source grid, row 1 the
    // "Select..." mapping, row 2 a destination absent from the empty destination grid.
    input.AddFolder("unlisted@example.org", "INBOX", "1");
    input.AddFolder("unmapped@example.org", "INBOX", "1");
    input.AddFolder("mapped@example.org", "INBOX", "1");
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();

    const QStringList listExpected{
        "The source mailbox \"unlisted@example.org\" is not in the source list.",
        "The source mailbox \"unmapped@example.org\" is not mapped to a destination mailbox.",
        "The destination mailbox \"gone@example.com\" is not in the destination list.",
    };
    for (int nRow = 0; nRow < listExpected.size(); ++nRow)
    {
        EXPECT_EQ(StatusOf(dlg, nRow), QStringLiteral("Process failed")) << nRow;
        EXPECT_EQ(dlg.m_listStatus->GetItemText(nRow, RunListColumnErrorDetails), listExpected[nRow]);
    }
}

TEST_F(RunDialogTest, TheWorkerReadsTheGridsAsTheyWereAtTheStart)
{
    RunInput input;
    FillUnreachableSource(input, 1);
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    // Emptied after the start: the run still opens the listed source.
    input.source.clear();
    input.mapping.clear();
    input.destination.clear();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();
    EXPECT_EQ(StatusOf(dlg, 0), QStringLiteral("Process failed"));
    EXPECT_TRUE(dlg.m_listStatus->GetItemText(0, RunListColumnErrorDetails).contains(QStringLiteral("127.0.0.1")))
        << dlg.m_listStatus->GetItemText(0, RunListColumnErrorDetails).toStdString();
}

TEST_F(RunDialogTest, StopAndCloseWhileRunning)
{
    RunInput input;
    FillUnreachableSource(input, 4);
    // Answers: Yes to the stop question, OK to the close refusal, OK to the end message.
    CScopedPrompter prompter({IDYES});
    CRunDialog dlg;
    input.Attach(dlg);
    bool bStopped = false;
    bool bStopFlagRaised = false;
    bool bVisibleAfterClose = false;
    // The worker's cell write of row 0's outcome runs on this thread: stop the
    // run there, and try to close the window.
    QObject::connect(dlg.m_listStatus, &QTableWidget::itemChanged, &dlg, [&](QTableWidgetItem* pItem) {
        // Acts once only, on row 0's Error Details cell, so later writes to the same cell do not
        // ask again.
        if (bStopped || pItem->row() != 0 || pItem->column() != RunListColumnErrorDetails)
            return;
        bStopped = true;
        EXPECT_EQ(dlg.m_btnOk->text(), QStringLiteral("Stop"));
        // While running, OK means Stop: the yes/no question is asked and answered Yes by the
        // prompter.
        dlg.OnBnClickedOk();
        // The global flag is read immediately, before the run can clear it when it ends.
        bStopFlagRaised = gbStop;
        dlg.close();
        // Closing during a run is refused with the "Please wait" box, so the dialog stays visible.
        bVisibleAfterClose = dlg.isVisible();
    });
    dlg.show();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();

    EXPECT_TRUE(bVisibleAfterClose);
    EXPECT_TRUE(bStopFlagRaised);
    EXPECT_FALSE(gbStop) << "the run clears the flag when it ends";
    EXPECT_EQ(StatusOf(dlg, 0), QStringLiteral("Process failed"));
    // Rows after the stopped one keep their initial "Pending" status: the run ends before reaching
    // them.
    for (int nRow = 1; nRow < 4; ++nRow)
        EXPECT_EQ(StatusOf(dlg, nRow), QStringLiteral("Pending"));
    const QList<ST_MESSAGE_BOX> boxes = prompter.Boxes();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[0].strText, QStringLiteral("Do you want to stop the saving process?"));
    EXPECT_EQ(boxes[0].nType & MB_YESNO, unsigned(MB_YESNO));
    EXPECT_EQ(boxes[1].strText, QStringLiteral("Please wait while current process finishes"));
    EXPECT_EQ(boxes[2].strText, QStringLiteral("Process aborted by the user"));
    // An aborted run ends with the abort message only, and opens no help page.
    EXPECT_TRUE(m_listOpened.isEmpty());

    // After the run: OK ends the dialog without a question.
    dlg.OnBnClickedOk();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(prompter.Boxes().size(), 3);
    // gbStop is global, so it is reset to keep a failure here from leaking into later tests.
    gbStop = false;
}

TEST_F(RunDialogTest, StopAnsweredNoLeavesTheRunAlone)
{
    RunInput input;
    FillUnreachableSource(input, 2);
    CScopedPrompter prompter({IDNO});
    CRunDialog dlg;
    input.Attach(dlg);
    bool bAsked = false;
    QObject::connect(dlg.m_listStatus, &QTableWidget::itemChanged, &dlg, [&](QTableWidgetItem* pItem) {
        if (!bAsked && pItem->row() == 0 && pItem->column() == RunListColumnErrorDetails)
        {
            bAsked = true;
            // Enter and Esc neither press Stop nor close the dialog.
            for (int nKey : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
                QTest::keyClick(dlg.m_btnOk, Qt::Key(nKey));
            EXPECT_TRUE(prompter.Boxes().isEmpty());
            // This asks the question, answered No, so the run goes on and row 1 still fails.
            dlg.OnBnClickedOk();
        }
    });
    dlg.show();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();
    EXPECT_FALSE(gbStop);
    EXPECT_FALSE(dlg.m_bStopRequested);
    EXPECT_EQ(StatusOf(dlg, 1), QStringLiteral("Process failed"));
}

TEST_F(RunDialogTest, TheStopQuestionGoesAwayWhenTheRunEnds)
{
    // The program's own message boxes, answered with real keys.
    const MessageBoxPrompter previous = SetMessageBoxPrompter(ShowWidgetMessageBox);
    RunInput input;
    FillUnreachableSource(input, 2);
    CRunDialog dlg;
    input.Attach(dlg);
    // Stop is pressed after row 0 has failed, from the window's own event
    // loop; the run then ends while the question is open.
    bool bClicked = false;
    QObject::connect(dlg.m_listStatus, &QTableWidget::itemChanged, &dlg, [&](QTableWidgetItem* pItem) {
        if (bClicked || pItem->row() != 0 || pItem->column() != RunListColumnErrorDetails)
            return;
        bClicked = true;
        // The click is queued with a zero timer so it happens from the event loop after this slot
        // returns, not inside the cell write the worker is waiting on.
        QTimer::singleShot(0, dlg.m_btnOk, [&dlg] { QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton); });
    });
    auto findBox = [](const QString& strStart) -> QMessageBox* {
        for (QWidget* pWidget : QApplication::topLevelWidgets())
        {
            auto* pBox = qobject_cast<QMessageBox*>(pWidget);
            // Only a visible box whose text starts with the given prefix counts; an empty prefix
            // matches any visible message box.
            if (pBox != nullptr && pBox->isVisible() && pBox->text().startsWith(strStart))
                return pBox;
        }
        return nullptr;
    };
    CShownMessageBoxes shown;
    qApp->installEventFilter(&shown);
    bool bQuestionWithTheEndMessage = false;
    bool bQuestionAfterTheRun = false;
    QTimer watcher;
    // Every 20 ms: if the end summary is up, it notes whether the stop question is still open with
    // it and presses Return; otherwise a question still open after the button is back to "Ok" is
    // noted and dismissed with Escape.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QMessageBox* pQuestion = findBox("Do you want to stop");
        if (QMessageBox* pEnd = findBox("Some error occurred"))
        {
            bQuestionWithTheEndMessage = pQuestion != nullptr;
            QTest::keyClick(pEnd, Qt::Key_Return);
        }
        else if (pQuestion != nullptr && dlg.m_btnOk->text() == "Ok")
        {
            // Left open by the run: recorded, then answered No.
            bQuestionAfterTheRun = true;
            QTest::keyClick(pQuestion, Qt::Key_Escape);
        }
    });
    watcher.start(20);
    dlg.show();
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();
    // Extra waiting lets the watcher catch a box that would stay open after the run.
    QTest::qWait(200);
    watcher.stop();
    SetMessageBoxPrompter(previous);

    EXPECT_TRUE(bClicked);
    qApp->removeEventFilter(&shown);
    // The question was shown exactly once, so a single click produced one question and nothing
    // reopened it.
    EXPECT_EQ(shown.listTexts.filter(QRegularExpression("^Do you want to stop")).size(), 1)
        << shown.listTexts.join(" | ").toStdString();
    EXPECT_FALSE(bQuestionWithTheEndMessage);
    EXPECT_FALSE(bQuestionAfterTheRun);
    // No message box of any kind remains visible.
    EXPECT_EQ(findBox(""), nullptr);
    // The question was not answered: nothing was stopped.
    EXPECT_FALSE(gbStop);
    EXPECT_EQ(StatusOf(dlg, 1), QStringLiteral("Process failed"));
    EXPECT_EQ(dlg.m_btnOk->text(), QStringLiteral("Ok"));
}

TEST_F(RunDialogTest, AStopAnsweredAsTheRunEndsDoesNotOutliveIt)
{
    // OK is clicked, and the Stop question answered Yes, each time the status
    // line is painted after the end message: the last time while the run
    // empties that line as it ends. Whatever the run has done by then, no
    // stop flag is raised once it is over, for a listing or a login made
    // before the next run reads it.
    RunInput input;
    FillUnreachableSource(input, 1);
    // Atomic because the flag is written in the prompter and read in the paint hook.
    std::atomic<bool> bEndShown = false;
    const MessageBoxPrompter previous = SetMessageBoxPrompter([&](const ST_MESSAGE_BOX& box) {
        if (box.strText.startsWith("Some error occurred"))
            bEndShown = true;
        // Every stop question is answered Yes; every other box, including the end summary, is
        // answered OK.
        return box.strText == "Do you want to stop the saving process?" ? int(IDYES) : int(IDOK);
    });
    CRunDialog dlg;
    input.Attach(dlg);
    int nClicks = 0;
    // Each paint of the status line after the end summary clicks OK, so clicks keep arriving while
    // the run finishes and after it.
    CEventHook paints(QEvent::Paint, [&] {
        if (bEndShown && dlg.isVisible())
        {
            ++nClicks;
            QTest::mouseClick(dlg.m_btnOk, Qt::LeftButton);
        }
    });
    dlg.show();
    // The window must be exposed for paint events to reach the status line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Something to clear, so that the line is painted when the run empties it.
    dlg.m_staticStatus->setText("...");
    dlg.m_staticStatus->installEventFilter(&paints);
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();
    SetMessageBoxPrompter(previous);

    // At least one click happened after the end summary; whatever the clicks did, the stop flag is
    // down once the run is over.
    EXPECT_GE(nClicks, 1);
    EXPECT_FALSE(gbStop);
    gbStop = false;
}

TEST_F(RunDialogTest, TooltipsShowFolderNamesAndErrorsAsText)
{
    // Folder names that look like markup, and an error text that holds
    // markup: hovering a cell shows its text as it is.
    RunInput input;
    // Zero folders from the helper: only the source, destination and mapping rows are added, and
    // the folders below replace the usual ones.
    FillUnreachableSource(input, 0);
    const QStringList listFolders{"INBOX\\<b>Drafts</b>", "Tom &amp; Jerry <3",
                                  "<html><body><h1>Service Unavailable</h1></body></html>"};
    for (const QString& strFolder : listFolders)
        input.AddFolder("user@example.org", strFolder, "1");
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();
    const QString strError = "<p>Bad gateway</p>\n\t\tfrom <i>the proxy</i>";
    // The error text is set after the run so the worker cannot overwrite it; it holds markup, a
    // line break and leading tabs.
    dlg.m_listStatus->SetItemText(0, RunListColumnErrorDetails, strError);

    CRunList* pList = dlg.m_listStatus;
    auto hover = [pList](int nRow, int nColumn) {
        const QModelIndex index = pList->model()->index(nRow, nColumn);
        // The row is scrolled into view first, so the centre of its rectangle lies inside the
        // viewport where the hover is sent.
        pList->scrollTo(index);
        return HoverToolTip(pList->viewport(), pList->visualRect(index).center()).toStdString();
    };
    for (int nRow = 0; nRow < listFolders.size(); ++nRow)
        EXPECT_EQ(hover(nRow, RunListColumnFolder), listFolders[nRow].toStdString());
    // Each line without the tabs that start it.
    EXPECT_EQ(hover(0, RunListColumnErrorDetails), "<p>Bad gateway</p>\nfrom <i>the proxy</i>");
}

TEST_F(RunDialogTest, AtItsFirstSizeEveryColumnShowsWholeAndTabLeavesTheList)
{
    RunInput input;
    FillUnreachableSource(input, 3);
    CScopedPrompter prompter;
    CRunDialog dlg;
    input.Attach(dlg);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    PumpUntil([&] { return !dlg.m_bProcessRunning; });
    dlg.WaitForWorker();

    // Every column lies inside the list, its title whole: nothing to scroll to.
    const QHeaderView* pHeader = dlg.m_listStatus->horizontalHeader();
    // One header margin on each side of the title, from the style the dialog uses.
    const int nMargins = 2 * dlg.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pHeader);
    for (int nColumn = 0; nColumn < dlg.m_listStatus->columnCount(); ++nColumn)
    {
        const QString strTitle = dlg.m_listStatus->horizontalHeaderItem(nColumn)->text();
        SCOPED_TRACE(strTitle.toStdString());
        EXPECT_GE(pHeader->sectionViewportPosition(nColumn), 0);
        EXPECT_LE(pHeader->sectionViewportPosition(nColumn) + pHeader->sectionSize(nColumn),
                  dlg.m_listStatus->viewport()->width());
        // Each title fits whole within its section, margins included.
        EXPECT_LE(pHeader->fontMetrics().horizontalAdvance(strTitle) + nMargins, pHeader->sectionSize(nColumn));
    }
    // A maximum of 0 means the list has nothing to scroll horizontally.
    EXPECT_EQ(dlg.m_listStatus->horizontalScrollBar()->maximum(), 0);

    // Tab from a row of the list goes on to the buttons.
    QTest::mouseClick(dlg.m_listStatus->viewport(), Qt::LeftButton, {},
                      dlg.m_listStatus->visualItemRect(dlg.m_listStatus->item(1, 0)).center());
    ASSERT_EQ(QApplication::focusWidget(), dlg.m_listStatus);
    const QList<QWidget*> listChain = TabChain(dlg.m_listStatus);
    // The Save Report button is in the chain because the failed run made it visible.
    EXPECT_EQ(listChain, (QList<QWidget*>{dlg.m_listStatus, dlg.m_btnSaveReport, dlg.m_btnOk}))
        << WidgetNames(listChain).toStdString();
}

TEST(RunDialogProtocol, CommandsFromAnotherThreadRunOnTheDialogThread)
{
    // Columns and rows are created by hand because no run fills the list.
    CRunDialog dlg; // never shown: no worker
    dlg.m_listStatus->InsertColumn(0, "Mailbox", 200);
    dlg.m_listStatus->InsertColumn(1, "Folder", 100);
    dlg.m_listStatus->InsertColumn(2, "Status", 250);
    dlg.m_listStatus->InsertItem(0, "a@example.org");
    dlg.m_listStatus->InsertItem(1, "b@example.org");
    dlg.m_btnOk->setEnabled(false);
    // Disabled first, so the commands below are seen to turn both back on.
    dlg.setEnabled(false);

    int nCount = -1;
    QString strRead;
    std::atomic<bool> bDone{false};
    // Each call is made from a second thread; the results checked after the join show each command
    // took effect on the dialog.
    std::thread worker([&] {
        dlg.SendGuiCommand(GUI_GET_LIST_ITEM_COUNT, &nCount);
        dlg.SetListItemTextByMessage(1, 2, "Processing..");
        // Read back on the worker thread right after the write, so the write is applied before
        // this read returns.
        strRead = dlg.GetListItemTextByMessage(1, 2);
        QString strText = "Stop";
        dlg.SendGuiCommand(GUI_SET_OK_BUTTON_TEXT, &strText);
        QString strStatus = "working";
        dlg.SendGuiCommand(GUI_SET_STATUS_TEXT, &strStatus);
        dlg.SendGuiCommand(GUI_ENABLE_OK_BUTTON);
        dlg.SendGuiCommand(GUI_SHOW_REPORT_ICON);
        dlg.SendGuiCommand(GUI_SHOW_SAVE_REPORT_BUTTON);
        dlg.SendGuiCommand(GUI_ENABLE_DIALOG);
        dlg.SendGuiCommand(1);  // unknown codes do nothing
        dlg.SendGuiCommand(99);
        bDone = true;
    });
    // The main thread keeps processing events so commands sent from the worker can run here.
    PumpUntil([&] { return bDone.load(); });
    worker.join();

    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(strRead, QStringLiteral("Processing.."));
    EXPECT_EQ(dlg.m_btnOk->text(), QStringLiteral("Stop"));
    EXPECT_EQ(dlg.m_staticStatus->text(), QStringLiteral("working"));
    EXPECT_TRUE(dlg.m_btnOk->isEnabled());
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_FALSE(dlg.m_picReportIcon->isHidden());
    EXPECT_FALSE(dlg.m_btnSaveReport->isHidden());
    dlg.m_bProcessRunning = false;
}

TEST(RunDialogProtocol, StatusColoursFollowTheText)
{
    CRunList list;
    // All columns exist so both the Status and the Error Details columns can be written.
    for (int i = 0; i < RunListColumnCount; ++i)
        list.InsertColumn(i, QString::number(i), 100);
    list.InsertItem(0, "Processing..");
    const QColor normal;
    struct Case
    {
        QString strText;
        QColor clrText;
        QColor clrBack;
    } cases[] = {
        {"Processing..", Qt::white, QColor(0, 0, 255)},
        {"Processing...125 ", Qt::white, QColor(0, 0, 255)},
        {"Cancelled", Qt::white, QColor(231, 76, 60)},
        {"Process failed", Qt::white, QColor(231, 76, 60)},
        {"Pending", normal, QColor(200, 200, 200)},
        {"Success", Qt::white, QColor(39, 174, 96)},
        {"x Processing..", normal, normal},
        {"success", normal, normal},
        {"", normal, normal},
    };
    for (const Case& c : cases)
    {
        list.SetItemText(0, RunListColumnStatus, c.strText);
        EXPECT_EQ(list.OnGetCellTextColor(0, RunListColumnStatus), c.clrText) << c.strText.toStdString();
        EXPECT_EQ(list.OnGetCellBkColor(0, RunListColumnStatus), c.clrBack) << c.strText.toStdString();
        // The same text in another column keeps the normal colours.
        list.SetItemText(0, RunListColumnErrorDetails, c.strText);
        // Colouring depends on the column as well as the text: only the Status column is coloured.
        EXPECT_EQ(list.OnGetCellBkColor(0, RunListColumnErrorDetails), normal);
    }
}

TEST(RunDialogLookups, GridLookupsMatchAsDescribed)
{
    RunInput input;
    AddRow(input.source, {"login", "pw", "User@Example.org", "imap.test", "993", "1", "proxy.test", "1080"});
    AddRow(input.destination, {"admin", "secret", "Target@example.com", "tenant.test"});
    AddRow(input.mapping, {"User@Example.org", "", "Target@example.com"});
    input.AddFolder("User@Example.org", "INBOX\\Sent", "5");
    CRunDialog dlg;
    input.Attach(dlg);

    QString strDest;
    dlg.GetDestinationNameFromMapList("user@example.ORG", strDest); // letter case ignored
    EXPECT_EQ(strDest, QStringLiteral("Target@example.com"));

    QString strLogin = "keep", strPw = "keep", strMailbox = "keep", strServer = "keep";
    // With no matching source row, all four output strings keep their previous values.
    dlg.GetDestinationLoginInfo("nobody@example.org", strLogin, strPw, strMailbox, &input.source, strServer);
    EXPECT_EQ(strLogin + strPw + strMailbox + strServer, QStringLiteral("keepkeepkeepkeep"));
    // The address rule: letter case ignored when nothing matches exactly.
    dlg.GetDestinationLoginInfo("USER@example.org", strLogin, strPw, strMailbox, &input.source, strServer);
    EXPECT_EQ(QStringList({strLogin, strPw, strMailbox, strServer}),
              QStringList({"login", "pw", "User@Example.org", "imap.test"}));
    AddRow(input.source, {"login2", "pw2", "USER@example.org", "imap2.test", "143", "0", "", "0"});
    // With both rows present, the row spelled exactly like the query wins over the
    // case-insensitive one.
    dlg.GetDestinationLoginInfo("USER@example.org", strLogin, strPw, strMailbox, &input.source, strServer);
    EXPECT_EQ(strMailbox, QStringLiteral("USER@example.org")) << "an exact match comes first";

    int nPort = 0, nSsl = 0, nProxyPort = 0;
    QString strProxy, strImap;
    // Port, SSL flag, proxy host and proxy port come from columns 4 to 7 of the matching source
    // row, parsed to numbers where needed.
    dlg.GetImapDetails("User@Example.org", nPort, nSsl, strProxy, nProxyPort, &input.source, strImap);
    EXPECT_EQ(nPort, 993);
    EXPECT_EQ(nSsl, 1);
    EXPECT_EQ(nProxyPort, 1080);
    EXPECT_EQ(strProxy, QStringLiteral("proxy.test"));

    dlg.GetDestinationInfo("Target@example.com", strLogin, strPw, strMailbox, strServer);
    EXPECT_EQ(QStringList({strLogin, strPw, strMailbox, strServer}),
              QStringList({"admin", "secret", "Target@example.com", "tenant.test"}));

    // The folder row must match the mailbox and the path exactly; the path comparison is
    // case-sensitive, and row 1 does not exist, so both following calls return empty strings.
    EXPECT_EQ(dlg.GetFolderEntryId(0, "User@Example.org", "INBOX\\Sent"), QStringLiteral("INBOX/Sent"));
    EXPECT_EQ(dlg.GetFolderEntryId(0, "User@Example.org", "INBOX\\sent"), QString());
    EXPECT_EQ(dlg.GetFolderEntryId(1, "User@Example.org", "INBOX\\Sent"), QString());
    dlg.m_bProcessRunning = false;
}

TEST(RunReport, ReportBytesAreQuotedUtf16WithCrLf)
{
    CRunList list;
    const QStringList listTitles{"Mailbox", "Folder", "Status", "Item Count", "Error Details"};
    for (int i = 0; i < listTitles.size(); ++i)
        list.InsertColumn(i, listTitles[i], 100);
    list.InsertItem(0, "a@example.org");
    list.SetItemText(0, 1, "INBOX");
    list.SetItemText(0, 2, "Process failed");
    list.SetItemText(0, 3, "7");
    list.SetItemText(0, 4, "say \"no\", then\nstop");
    list.InsertItem(1, "b@example.org");
    list.SetItemText(1, 2, "Pending");

    // Titles first, then each row; every field is quoted, embedded quotes are doubled, a newline
    // stays inside the quotes, empty cells become "", and each record ends with CRLF.
    const QString strExpected = "\"Mailbox\",\"Folder\",\"Status\",\"Item Count\",\"Error Details\"\r\n"
                                "\"a@example.org\",\"INBOX\",\"Process failed\",\"7\",\"say \"\"no\"\", then\nstop\"\r\n"
                                "\"b@example.org\",\"\",\"Pending\",\"\",\"\"\r\n";
    // The whole report is UTF-16LE text, compared byte for byte.
    EXPECT_EQ(CRunDialog::GetReportBytes(&list, 1, QLatin1Char(',')), EncodeUtf16Le(strExpected));
    EXPECT_EQ(CRunDialog::GetColumnName(&list, 4), QStringLiteral("Error Details"));
    // Column indexes outside the list, above or below, give an empty name.
    EXPECT_EQ(CRunDialog::GetColumnName(&list, 5), QString());
    EXPECT_EQ(CRunDialog::GetColumnName(&list, -1), QString());

    // Saved through the chooser; a cancelled chooser writes nothing.
    CTempFolder folder;
    const QString strPath = folder.FilePath("report.csv");
    QString strChosen = strPath;
    // The chooser is asked for a file to save; whatever path it returns is where the report goes.
    const FileChooser previous = SetFileChooser([&](QWidget*, const ST_FILE_CHOOSER& chooser) {
        EXPECT_EQ(chooser.nKind, ST_FILE_CHOOSER::SaveFile);
        return strChosen;
    });
    CRunDialog dlg;
    dlg.ExportToCSVFile(&list, 1, QLatin1Char(','));
    QByteArray bytes;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    EXPECT_EQ(bytes, EncodeUtf16Le(strExpected));
    // An empty path from the chooser counts as cancelled, so nothing is written.
    strChosen.clear();
    QFile::remove(strPath);
    dlg.ExportToCSVFile(&list, 1, QLatin1Char(','));
    EXPECT_FALSE(QFile::exists(strPath));
    // A file that cannot be created is reported.
    strChosen = folder.FilePath("missing-folder/report.csv");
    CScopedPrompter prompter;
    dlg.ExportToCSVFile(&list, 1, QLatin1Char(','));
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strText, QStringLiteral("Unable to create file \n") + strChosen);
    SetFileChooser(previous);
    dlg.m_bProcessRunning = false;
}

TEST(RunReport, ACsvReaderGetsBackExactlyTheFieldsShown)
{
    const QString strPython = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (strPython.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    CRunList list;
    // Columns are added at the current end, giving the five titles in order.
    for (const char* chTitle : {"Mailbox", "Folder", "Status", "Item Count", "Error Details"})
        list.InsertColumn(list.GetColumnCount(), QLatin1String(chTitle), 100);
    const QList<QStringList> listRows{
        {"a@example.org", "Inbox\\\"Q\"", "Process failed", "3", "The folder \"X\" could not be created."},
        {"b@example.org", "Sent, old", "Cancelled", "0", "line one\r\nline \"two\""},
        {"c@example.org", "\"", "Pending", "", ""},
    };
    for (const QStringList& listCells : listRows)
    {
        const int nRow = list.InsertItem(list.GetItemCount(), listCells[0]);
        for (int nCol = 1; nCol < listCells.size(); ++nCol)
            list.SetItemText(nRow, nCol, listCells[nCol]);
    }
    CTempFolder folder;
    ASSERT_TRUE(folder.WriteFile("report.csv", CRunDialog::GetReportBytes(&list, 1, QLatin1Char(','))));

    QProcess python;
    python.start(strPython, {QStringLiteral("-c"),
                             QStringLiteral("import csv, json, sys\n"
                                            "with open(sys.argv[1], encoding='utf-16-le', newline='') as f:\n"
                                            "    print(json.dumps(list(csv.reader(f))))\n"),
                             folder.FilePath("report.csv")});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // One parsed record per list row plus the title record; any stray split or merge changes the
    // count.
    ASSERT_EQ(rows.size(), listRows.size() + 1);
    EXPECT_EQ(rows[0].toVariant().toStringList(),
              (QStringList{"Mailbox", "Folder", "Status", "Item Count", "Error Details"}));
    for (int nRow = 0; nRow < listRows.size(); ++nRow)
        EXPECT_EQ(rows[nRow + 1].toVariant().toStringList(), listRows[nRow]) << nRow;
}

TEST(RunReport, HistoryFileNameAndOpening)
{
    // Year, then " _" before month, day, hour, minute and second, none zero-padded: 2024-03-07
    // 14:05:09 gives "2024 _3 _7 _14 _5 _9.txt".
    EXPECT_EQ(CRunDialog::GetHistoryFileName(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9))),
              QStringLiteral("2024 _3 _7 _14 _5 _9.txt"));
    EXPECT_EQ(CRunDialog::GetHistoryFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 0))),
              QStringLiteral("2025 _12 _31 _23 _59 _0.txt"));

    CTempFolder data;
    CScopedSettings settings({{QStringLiteral("DataFolder"), data.Path()}});
    const QDateTime dtStart(QDate(2024, 3, 7), QTime(14, 5, 9));
    const QString strPath = data.FilePath("Migration History/2024 _3 _7 _14 _5 _9.txt");
    {
        QFile file;
        ASSERT_TRUE(CRunDialog::OpenHistoryFile(dtStart, file));
        file.write(EncodeUtf16Le("Process stopped by user\r\n"));
    }
    // "Process stopped by user\r\n" is 25 characters, 2 bytes each in UTF-16LE, giving 50 bytes:
    // no byte-order mark is written.
    EXPECT_EQ(QFileInfo(strPath).size(), 50);
    // A second run started in the same second adds to the first one's lines.
    QFile file;
    // Opening the same start time again appends to the existing file instead of truncating it.
    ASSERT_TRUE(CRunDialog::OpenHistoryFile(dtStart, file));
    file.write(EncodeUtf16Le("Migrating : b Folder : X - failed\r\n"));
    file.close();
    QByteArray bytes;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(strPath, bytes, strError));
    EXPECT_EQ(DecodeUtf16Le(bytes), QStringLiteral("Process stopped by user\r\nMigrating : b Folder : X - failed\r\n"));
}
