// The filter dialog and its folder listing against Dovecot: the folder grid,
// the error report of the mailboxes that failed, and what OK hands to the run.
#include "ButtonFullColour.h"
#include "DialogSupport.h"
#include "DovecotServer.h"
#include "Fenwarp.h"
#include "FilterDialog.h"
#include "FolderGrid.h"
#include "FolderListingProgressWindow.h"
#include "Grid.h"
#include "GridCell.h"
#include "GridRow.h"
#include "GroupOptionsDialog.h"
#include "RunDialog.h"
#include "ScriptedImapServer.h"
#include "ShellOpen.h"
#include "TestMessages.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace
{
// Two Dovecot users created once for the suite. Tests log in as kUserB with the wrong password
// "wrong" to make its listing fail.
const QString kUserA = "alpha@example.test";
const QString kUserB = "beta@example.test";

// Builds one row with a cell for each grid column and fills the first lstTexts.size() cells in
// order. The grid takes the row in AddRow. lstTexts is expected to have no more entries than the
// grid has columns.
void AddRow(CGrid& grid, const QStringList& lstTexts)
{
    CGridRow* pRow = grid.CreateRow(grid.GetColumnCount());
    for (int i = 0; i < lstTexts.size(); ++i)
        pRow->GetItem(i)->SetValue(lstTexts[i]);
    grid.AddRow(pRow);
}

// Holds what CScopedRunner copies out of the run dialog. The lists, flag and dates hold the last
// run only. nRuns and nGroupDialogs count across the whole scope.
struct ST_RUN_SEEN
{
    int nRuns = 0;
    QList<QString> lstMailbox, lstItemCount, lstFolderUri, lstFolderPath;
    bool bDateFilter = false;
    QDateTime dtStart, dtEnd;
    int nGroupDialogs = 0;
};

// Answers the run dialog (records what it was given) and the group option
// dialog (Cancel) without showing them.
class CScopedRunner
{
public:
    CScopedRunner()
    {
        // The lambda captures this, so the runner must outlive every modal run started in its
        // scope. The previous runner is kept so the destructor can put it back. The run dialog's
        // lists and date range are copied when it is run, so later dialog changes don't reach
        // m_seen.
        m_previous = SetModalRunner([this](QDialog& dlg) {
            if (auto* pRun = dynamic_cast<CRunDialog*>(&dlg))
            {
                ++m_seen.nRuns;
                m_seen.lstMailbox = *pRun->m_pListMailbox;
                m_seen.lstItemCount = *pRun->m_pListItemCount;
                m_seen.lstFolderUri = *pRun->m_pListFolderUri;
                m_seen.lstFolderPath = *pRun->m_pListFolderPath;
                m_seen.bDateFilter = pRun->bDateTimeFilterApplied;
                m_seen.dtStart = pRun->m_dtstart;
                m_seen.dtEnd = pRun->m_dtEnd;
                // IDOK tells the filter dialog the run finished. Any other dialog, the group
                // options one included, falls through to IDCANCEL.
                return int(IDOK);
            }
            if (dynamic_cast<CGroupOptionsDialog*>(&dlg) != nullptr)
                ++m_seen.nGroupDialogs;
            return int(IDCANCEL);
        });
    }
    ~CScopedRunner() { SetModalRunner(m_previous); }
    ST_RUN_SEEN m_seen;

private:
    ModalRunner m_previous;
};

// Replaces the shell opener so nothing is really opened. Each target is appended to m_lstOpened
// and reported as opened by returning true. The destructor restores the previous opener.
class CScopedShell
{
public:
    CScopedShell()
    {
        m_previous = SetShellOpener([this](const QString& strTarget) {
            m_lstOpened.append(strTarget);
            return true;
        });
    }
    ~CScopedShell() { SetShellOpener(m_previous); }
    QStringList m_lstOpened;

private:
    ShellOpener m_previous;
};
}

class FilterDialogTest : public ::testing::Test
{
protected:
    // One Dovecot for all tests. alpha gets two messages in INBOX and an empty folder "Empty". If
    // the server can't be started but no error text is given, s_pServer stays null and SetUp skips
    // every test. A failed ASSERT here only returns from this function.
    static void SetUpTestSuite()
    {
        QString strError;
        // release() hands ownership to the raw static pointer, which TearDownTestSuite deletes.
        s_pServer = StartTestDovecot({{kUserA, "pw-a"}, {kUserB, "pw-b"}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
        if (s_pServer == nullptr)
            return;
        // Two distinct messages, so alpha's INBOX later shows an item count of "2".
        ASSERT_GE(s_pServer->AddMessage(kUserA, "INBOX", MakeTestMessage(300, 1)), 0);
        ASSERT_GE(s_pServer->AddMessage(kUserA, "INBOX", MakeTestMessage(300, 2)), 0);
        ASSERT_TRUE(s_pServer->AddFolder(kUserA, "Empty"));
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    // Column counts match the rows the tests add: source 8, mapping 3, destination 4. The group
    // option starts hidden. OkRefusalsAndOptions turns it on and resets it itself.
    void SetUp() override
    {
        if (s_pServer == nullptr)
            GTEST_SKIP() << "dovecot is not installed";
        for (int i = 0; i < 8; ++i)
            m_source.InsertColumn(i, QString::number(i), 100);
        for (int i = 0; i < 3; ++i)
            m_mapping.InsertColumn(i, QString::number(i), 100);
        for (int i = 0; i < 4; ++i)
            m_destination.InsertColumn(i, QString::number(i), 100);
        theApp.m_bShowGroupOption = false;
    }
    // Deletes every error report recorded during the test, so runs leave no files behind.
    void TearDown() override
    {
        for (const QString& strPath : m_lstReports)
            QFile::remove(strPath);
    }

    // Source row: login, password, login again, host, Dovecot's plain port, then "0", "" and "0"
    // for the remaining three columns.
    void AddSource(const QString& strLogin, const QString& strPassword)
    {
        AddRow(m_source, {strLogin, strPassword, strLogin, "127.0.0.1", QString::number(s_pServer->PlainPort()), "0",
                          "", "0"});
    }

    // Opens the dialog and waits until the listing has handed it back.
    void OpenAndList(CFilterDialog& dlg)
    {
        // The dialog reads all three grids through these pointers, so they must be set before
        // OnInitDialog.
        dlg.m_pMappingGrid = &m_mapping;
        dlg.m_pDestinationGrid = &m_destination;
        dlg.m_pSourceGrid = &m_source;
        // The spy exists before the listing starts, so a ListingFinished emitted early is still
        // counted.
        QSignalSpy spy(&dlg, &CFilterDialog::ListingFinished);
        // As DoModal: set up first, then shown.
        dlg.OnInitDialog();
        dlg.show();
        // The dialog stays disabled while its folders are being listed.
        EXPECT_FALSE(dlg.isEnabled());
        // The bar is moved on the window's thread, which runs only below.
        m_lstBar.clear();
        // The bar is connected before the event loop runs inside spy.wait, so every value set
        // during the listing is caught. The list is cleared so each call records only its own
        // listing.
        QObject::connect(dlg.m_pProgressDlg->m_progress, &QProgressBar::valueChanged,
                         [this](int nValue) { m_lstBar.append(nValue); });
        // Allows two minutes for the whole listing. A failed ASSERT ends only this helper, not the
        // calling test.
        ASSERT_TRUE(spy.wait(120000));
        // Records the report path so TearDown deletes the file.
        if (!dlg.m_strErrorReportPath.isEmpty())
            m_lstReports.append(dlg.m_strErrorReportPath);
    }

    CGrid m_source;
    CGrid m_mapping;
    CGrid m_destination;
    QStringList m_lstReports;
    QList<int> m_lstBar;
    // Shared by every test in the suite. Folders added to it in one test stay for the rest.
    static CDovecotServer* s_pServer;
};
CDovecotServer* FilterDialogTest::s_pServer = nullptr;

// alpha logs in, beta has a wrong password, and gamma is no user of the server. The expected
// result is alpha's folders in the grid, one failure (beta) in the question and report, and two
// runs driven by OK.
TEST_F(FilterDialogTest, ListsMappedSourcesReportsFailuresAndHandsTheChoiceToTheRun)
{
    AddSource(kUserA, "pw-a");
    AddSource(kUserB, "wrong");
    AddSource("gamma@example.test", "pw");
    AddRow(m_mapping, {kUserA, "", "d@t.com"});
    // gamma's destination is still "Select...". It shows up neither in the grid nor among the
    // failures below, so a mapping row with no chosen destination is not listed.
    AddRow(m_mapping, {"gamma@example.test", "", "Select..."});
    AddRow(m_mapping, {kUserB, "", "d@t.com"});

    // The single IDYES answers the error question. That makes the dialog open the help page
    // through the shell and start the viewer, which is pointed at /bin/true.
    CScopedPrompter prompter({IDYES});
    CScopedShell shell;
    CScopedSettings settings({{"TextViewerPath", "/bin/true"}});
    // Installed before the dialog, so both OK clicks below reach this runner.
    CScopedRunner runner;
    CFilterDialog dlg;
    OpenAndList(dlg);
    EXPECT_TRUE(dlg.isEnabled());
    EXPECT_TRUE(dlg.isVisible());
    // After listing, the dialog is enabled and shown and the progress window is hidden.
    EXPECT_FALSE(dlg.m_pProgressDlg->isVisible());
    // Three mapping rows: 0, 33, 66.
    EXPECT_EQ(m_lstBar, (QList<int>{33, 66}));

    // Only alpha's folders: a group row, then its folders, all ticked.
    ASSERT_GE(dlg.m_grid->GetRowCount(), 3);
    EXPECT_TRUE(dlg.m_grid->GetRow(0)->IsGroup());
    EXPECT_EQ(dlg.m_grid->GetRow(0)->GetName(), kUserA);
    ASSERT_EQ(dlg.m_grid->m_lstAllRows.size(), dlg.m_listing.lstMailbox.size());
    int nInbox = -1;
    int nEmpty = -1;
    // Folder rows are read from m_lstAllRows, which excludes the group row. Column 0's label is
    // the mailbox, column 1's value is the tick, column 2 is the item count, and column 3's label
    // is the folder name.
    for (int i = 0; i < dlg.m_grid->m_lstAllRows.size(); ++i)
    {
        const CGridRow* pRow = dlg.m_grid->m_lstAllRows.at(i);
        EXPECT_EQ(pRow->GetItem(0)->GetLabel(), kUserA);
        EXPECT_TRUE(pRow->GetItem(1)->GetValue().toBool());
        if (pRow->GetItem(3)->GetLabel() == "INBOX")
            nInbox = i;
        if (pRow->GetItem(3)->GetLabel() == "Empty")
            nEmpty = i;
    }
    ASSERT_GE(nInbox, 0);
    ASSERT_GE(nEmpty, 0);
    // INBOX shows the two messages added in SetUpTestSuite; "Empty" shows "0".
    EXPECT_EQ(dlg.m_grid->m_lstAllRows.at(nInbox)->GetItem(2)->GetLabel(), "2");
    EXPECT_EQ(dlg.m_grid->m_lstAllRows.at(nEmpty)->GetItem(2)->GetLabel(), "0");

    // beta failed: one block in the report file, the question asked, and on
    // Yes the help page and the viewer.
    ASSERT_EQ(prompter.Boxes().size(), 1);
    // Each shown box is recorded with its caption and text, so the exact question can be checked.
    EXPECT_EQ(prompter.Boxes()[0].strCaption, "Information");
    // It names the mailbox and why it failed.
    EXPECT_EQ(prompter.Boxes()[0].strText,
              "Some error occurred while enumerating mailboxes. \nThe folders of 1 mailbox(es) could not be listed:\n" +
                  kUserB + ": LOGIN failed: [AUTHENTICATIONFAILED] Authentication failed.\n\nDo you want to see the "
                           "logs now?");
    // Answering Yes opened exactly one target through the shell.
    EXPECT_EQ(shell.m_lstOpened, QStringList{"https://www.example.com/help/full-mailbox-access"});
    ASSERT_FALSE(dlg.m_strErrorReportPath.isEmpty());
    QFile report(dlg.m_strErrorReportPath);
    // The report must have no read or write bits for group or others, only the owner's.
    EXPECT_EQ(report.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // A text file a Linux viewer shows as it is: UTF-8 with a .txt name.
    EXPECT_TRUE(dlg.m_strErrorReportPath.endsWith(".txt"));
    QByteArray baReport;
    QString strError;
    ASSERT_TRUE(ReadFileBytes(dlg.m_strErrorReportPath, baReport, strError));
    const QString strReport = QString::fromUtf8(baReport);
    // Decoding as UTF-8 and re-encoding gives back the same bytes only if the file is valid UTF-8.
    EXPECT_EQ(strReport.toUtf8(), baReport);
    // The report starts with a newline, a rule of 57 '=', then CRLF line ends around the failed
    // mailbox's header.
    EXPECT_TRUE(strReport.startsWith("\n" + QString(57, '=') + "\r\n\r\n\r\nError in " + kUserB + " \r\n\r\n"))
        << strReport.toStdString();
    // Exactly one failure block (beta), and the wrong password is not written into the report.
    EXPECT_EQ(strReport.count("Error in "), 1);
    EXPECT_FALSE(strReport.contains("wrong"));

    // OK: every ticked folder, the empty one too, with the options.
    dlg.m_comboTimeout->setCurrentText("2 Min");
    // "2 Min" becomes gTimeout 120000 ms, that is 2 × 60 × 1000.
    dlg.m_btnOk->click();
    EXPECT_EQ(runner.m_seen.nRuns, 1);
    EXPECT_EQ(gTimeout, 120000);
    // m_bRemoveDuplicate follows the incremental box, which is still ticked here; unticking it
    // below makes it false.
    EXPECT_TRUE(theApp.m_bRemoveDuplicate);
    EXPECT_FALSE(runner.m_seen.bDateFilter);
    // Each ticked row, the empty folder included, becomes one entry in each of the run's parallel
    // lists.
    EXPECT_EQ(runner.m_seen.lstMailbox.size(), dlg.m_grid->m_lstAllRows.size());
    EXPECT_TRUE(runner.m_seen.lstFolderUri.contains("Empty"));
    // The run's lists are parallel: the index of INBOX in lstFolderUri picks its count, mailbox
    // and path.
    const int nChosenInbox = runner.m_seen.lstFolderUri.indexOf("INBOX");
    ASSERT_GE(nChosenInbox, 0);
    EXPECT_EQ(runner.m_seen.lstItemCount.at(nChosenInbox), "2");
    EXPECT_EQ(runner.m_seen.lstMailbox.at(nChosenInbox), kUserA);
    // The folder path handed to the run is the label of the row's check cell.
    EXPECT_EQ(runner.m_seen.lstFolderPath.at(nChosenInbox),
              dlg.m_grid->m_lstAllRows.at(nInbox)->GetItem(1)->GetLabel());

    // Excluding empty folders; a row the search bar hides still goes.
    dlg.m_checkExcludeEmpty->setChecked(true);
    dlg.m_checkIncremental->setChecked(false);
    // The filter text hides every row, yet OK still sends INBOX, so the run takes ticked rows from
    // all rows, not only the visible ones.
    dlg.m_grid->SetFilterBarText("no such folder");
    dlg.m_btnOk->click();
    EXPECT_EQ(runner.m_seen.nRuns, 2);
    EXPECT_FALSE(runner.m_seen.lstFolderUri.contains("Empty"));
    EXPECT_TRUE(runner.m_seen.lstFolderUri.contains("INBOX"));
    EXPECT_FALSE(theApp.m_bRemoveDuplicate);
    // After a run the dialog stays open with result 0, so OK can be pressed again.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_TRUE(dlg.isVisible());
}

// With one listed mailbox, no question is asked. The group check box shows because
// m_bShowGroupOption is set, the date pickers start disabled, and the timeout starts at "20 Min".
TEST_F(FilterDialogTest, OkRefusalsAndOptions)
{
    AddSource(kUserA, "pw-a");
    AddRow(m_mapping, {kUserA, "", "d@t.com"});
    CScopedPrompter prompter;
    CScopedRunner runner;
    theApp.m_bShowGroupOption = true;
    CFilterDialog dlg;
    OpenAndList(dlg);
    ASSERT_TRUE(prompter.Boxes().isEmpty());
    EXPECT_TRUE(dlg.m_checkGroup->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.m_dateFrom->isEnabled());
    EXPECT_EQ(dlg.m_comboTimeout->currentText(), "20 Min");

    // Nothing ticked: OK refuses with a box.
    dlg.m_btnUnselectAll->click();
    dlg.m_btnOk->click();
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes().last().strText, "Please select folder(s) to migrate");
    // 1200000 ms is 20 × 60000. The timeout is stored although OK refused.
    EXPECT_EQ(gTimeout, 1200000); // taken before the checks
    dlg.m_btnSelectAll->click();

    // Only empty folders ticked while they are excluded.
    for (CGridRow* pRow : dlg.m_grid->m_lstAllRows)
        pRow->GetItem(1)->SetValue(pRow->GetItem(2)->GetLabel() == "0");
    // Only zero-count folders are ticked, and excluding empty ones leaves nothing, so OK gives the
    // same refusal.
    dlg.m_checkExcludeEmpty->setChecked(true);
    dlg.m_btnOk->click();
    EXPECT_EQ(prompter.Boxes().last().strText, "Please select folder(s) to migrate");
    dlg.m_checkExcludeEmpty->setChecked(false);

    // Ticking the date filter enables the pickers. A From date later than the To date is refused.
    dlg.m_checkDateFilter->click();
    EXPECT_TRUE(dlg.m_dateFrom->isEnabled());
    dlg.m_dateFrom->setDateTime(QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    dlg.m_dateTo->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    dlg.m_btnOk->click();
    EXPECT_EQ(prompter.Boxes().last().strText, "Please select valid date range");
    // Equal From and To dates pass the range check used by the final run below.
    dlg.m_dateTo->setDateTime(dlg.m_dateFrom->dateTime());

    // A separate folder with an empty name is refused.
    dlg.m_checkSeparateFolder->click();
    EXPECT_TRUE(dlg.m_editSeparateFolder->isEnabled());
    dlg.m_btnOk->click();
    EXPECT_EQ(prompter.Boxes().last().strText, "Please enter folder name");
    // Four refusals so far, and no run has started.
    EXPECT_EQ(prompter.Boxes().size(), 4);
    EXPECT_EQ(runner.m_seen.nRuns, 0);

    // The group question cancelled: nothing starts.
    dlg.m_editSeparateFolder->setText("Old\\Mail");
    // With grouping on, OK opens the group dialog. The runner cancels it, so no run starts. The
    // save-folder settings are already written by then: m_bSaveToDefaultFolder is cleared and a
    // trailing backslash is added to the folder name.
    dlg.m_checkGroup->setChecked(true);
    theApp.m_bSaveToDefaultFolder = true;
    dlg.m_btnOk->click();
    EXPECT_EQ(runner.m_seen.nGroupDialogs, 1);
    EXPECT_EQ(runner.m_seen.nRuns, 0);
    EXPECT_FALSE(theApp.m_bSaveToDefaultFolder);
    EXPECT_EQ(theApp.m_strExtraFolder, "Old\\Mail\\");

    // Without grouping, the run starts. A folder name already ending in a backslash gets no second
    // one, and gbSaveToDefaultFolder is cleared.
    dlg.m_checkGroup->setChecked(false);
    gbSaveToDefaultFolder = true;
    dlg.m_editSeparateFolder->setText("Old\\");
    dlg.m_btnOk->click();
    EXPECT_EQ(runner.m_seen.nRuns, 1);
    EXPECT_TRUE(runner.m_seen.bDateFilter);
    // Whole days: the pickers show dates only, and one day runs from its
    // first to its last millisecond.
    for (QDateTimeEdit* pPicker : {dlg.m_dateFrom, dlg.m_dateTo})
        EXPECT_EQ(pPicker->displayedSections() & QDateTimeEdit::TimeSections_Mask, 0);
    // A single-day range, 2024-05-02 to 2024-05-02, runs from 00:00:00.000 to 23:59:59.999.
    EXPECT_EQ(runner.m_seen.dtStart, QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0, 0)));
    EXPECT_EQ(runner.m_seen.dtEnd, QDateTime(QDate(2024, 5, 2), QTime(23, 59, 59, 999)));
    EXPECT_EQ(theApp.m_strExtraFolder, "Old\\");
    EXPECT_FALSE(gbSaveToDefaultFolder);
    // No new box: this OK passed every check.
    EXPECT_EQ(prompter.Boxes().size(), 4);
    // Puts the app-wide options back so later tests start from the defaults.
    theApp.m_bShowGroupOption = false;
    theApp.m_strExtraFolder.clear();
}

// beta fails first and the user answers Yes, but the viewer path can't be started. A second box
// names the viewer and where the report is saved. The dialog stays open because alpha was listed.
TEST_F(FilterDialogTest, ViewerThatCannotStartIsReported)
{
    AddSource(kUserB, "wrong");
    AddSource(kUserA, "pw-a");
    AddRow(m_mapping, {kUserB, "", "d@t.com"});
    AddRow(m_mapping, {kUserA, "", "d@t.com"});
    CScopedPrompter prompter({IDYES});
    CScopedShell shell;
    CScopedSettings settings({{"TextViewerPath", "/nonexistent/viewer"}});
    CFilterDialog dlg;
    OpenAndList(dlg);
    ASSERT_EQ(prompter.Boxes().size(), 2);
    EXPECT_EQ(prompter.Boxes()[1].strText,
              QStringLiteral("The error report could not be shown: \"/nonexistent/viewer\" could not be started.\n"
                             "It is saved as:\n") +
                  dlg.m_strErrorReportPath);
    EXPECT_TRUE(dlg.isVisible());
}

// The hook handles only LIST. It stalls the connection for 600000 ms and returns true. Returning
// false leaves every other command, including LOGIN, to ServeMailbox, so only Cancel can end the
// listing in time.
TEST_F(FilterDialogTest, ProgressWindowIsAboveTheDialogAndCancelClosesAStalledListing)
{
    // A source that logs in and then never answers its folder listing.
    CScriptedImapServer stalled([](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.fnHook = [](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
            if (command.baName != "LIST")
                return false;
            conn.Stall(600000);
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(stalled.Start());
    AddRow(m_source, {"slow@example.test", "pw", "slow@example.test", "127.0.0.1", QString::number(stalled.Port()),
                      "0", "", "0"});
    AddRow(m_mapping, {"slow@example.test", "", "d@t.com"});
    CScopedPrompter prompter;

    CFilterDialog dlg;
    dlg.m_pMappingGrid = &m_mapping;
    dlg.m_pDestinationGrid = &m_destination;
    dlg.m_pSourceGrid = &m_source;
    QSignalSpy spyFinished(&dlg, &CFilterDialog::ListingFinished);
    // As DoModal: set up first, then shown.
    dlg.OnInitDialog();
    // The progress window is not shown by OnInitDialog. It appears only once the dialog itself is
    // shown.
    EXPECT_FALSE(dlg.m_pProgressDlg->isVisible());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_pProgressDlg->isVisible(); }, 10000));
    ASSERT_NE(dlg.m_pProgressDlg->windowHandle(), nullptr);
    // The progress window's transient parent is the dialog's window, which keeps it above the
    // dialog.
    EXPECT_EQ(dlg.m_pProgressDlg->windowHandle()->transientParent(), dlg.windowHandle());

    // Once the listing waits on the source, Cancel closes its connection.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dlg.m_pProgressDlg->m_labelSecondLine->text() == "slow@example.test"; }, 10000));
    // The second line names the mailbox being listed, so Cancel is clicked while its LIST is
    // stalled.
    QTest::mouseClick(dlg.m_pProgressDlg->m_btnCancel, Qt::LeftButton);
    // Checking count first covers a ListingFinished that came before wait was called.
    ASSERT_TRUE(spyFinished.count() > 0 || spyFinished.wait(60000));
    // Nothing was listed: no error question for a cancelled listing, and the
    // dialog closes.
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    // Cancelled with nothing listed: no question is asked, and the dialog closes with IDCANCEL.
    EXPECT_EQ(dlg.result(), IDCANCEL);
    stalled.Stop();
}

// The mapping order is alpha, beta, slow, then alpha again. Cancelling while slow is listed leaves
// slow and the second alpha row unlisted, hence "2 mailbox(es)". IDNO declines the logs, so no
// viewer is started.
TEST_F(FilterDialogTest, TheQuestionNamesFailedLoginsAndTheUsersCancel)
{
    // beta's login fails, then the listing of a stalled source is cancelled
    // with one more mailbox still to come.
    CScriptedImapServer stalled([](CScriptedConnection& connection, int) {
        ST_SCRIPTED_MAILBOX mailbox;
        mailbox.fnHook = [](CScriptedConnection& conn, const ST_IMAP_COMMAND& command) {
            if (command.baName != "LIST")
                return false;
            conn.Stall(600000);
            return true;
        };
        ServeMailbox(connection, mailbox);
    });
    ASSERT_TRUE(stalled.Start());
    AddSource(kUserA, "pw-a");
    AddSource(kUserB, "wrong");
    AddRow(m_source, {"slow@example.test", "pw", "slow@example.test", "127.0.0.1", QString::number(stalled.Port()),
                      "0", "", "0"});
    AddRow(m_mapping, {kUserA, "", "d@t.com"});
    AddRow(m_mapping, {kUserB, "", "d@t.com"});
    AddRow(m_mapping, {"slow@example.test", "", "d@t.com"});
    AddRow(m_mapping, {kUserA, "", "d@t.com"});
    CScopedPrompter prompter({IDNO});
    CFilterDialog dlg;
    dlg.m_pMappingGrid = &m_mapping;
    dlg.m_pDestinationGrid = &m_destination;
    dlg.m_pSourceGrid = &m_source;
    QSignalSpy spyFinished(&dlg, &CFilterDialog::ListingFinished);
    dlg.OnInitDialog();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dlg.m_pProgressDlg->m_labelSecondLine->text() == "slow@example.test"; }, 60000));
    QTest::mouseClick(dlg.m_pProgressDlg->m_btnCancel, Qt::LeftButton);
    ASSERT_TRUE(spyFinished.count() > 0 || spyFinished.wait(60000));
    if (!dlg.m_strErrorReportPath.isEmpty())
        m_lstReports.append(dlg.m_strErrorReportPath);

    ASSERT_EQ(prompter.Boxes().size(), 1);
    const QString strText = prompter.Boxes()[0].strText;
    EXPECT_TRUE(strText.contains("The folders of 1 mailbox(es) could not be listed:\n" + kUserB + ": LOGIN failed"))
        << strText.toStdString();
    EXPECT_TRUE(strText.contains("The listing was cancelled: 2 mailbox(es) were not listed.")) << strText.toStdString();
    // The question has no part with the text "Impersonation".
    EXPECT_FALSE(strText.contains("Impersonation")) << strText.toStdString();
    EXPECT_TRUE(strText.endsWith("\n\nDo you want to see the logs now?"));
    // alpha's folders are shown.
    EXPECT_TRUE(dlg.isVisible());
    // alpha was listed before the cancel, so the dialog stays open with rows.
    EXPECT_GT(dlg.m_grid->GetRowCount(), 0);
    stalled.Stop();
}

// The only mapped source fails. After No, nothing is opened, the grid is empty, and the dialog
// closes with IDCANCEL.
TEST_F(FilterDialogTest, NothingListedClosesTheDialogAfterTheQuestion)
{
    AddSource(kUserB, "wrong");
    AddRow(m_mapping, {kUserB, "", "d@t.com"});
    CScopedPrompter prompter({IDNO});
    CScopedShell shell;
    CFilterDialog dlg;
    OpenAndList(dlg);
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strCaption, "Information");
    EXPECT_TRUE(shell.m_lstOpened.isEmpty());
    EXPECT_EQ(dlg.m_grid->GetRowCount(), 0);
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FilterDialogTest, ExcludeDeletedFolderLeavesTheDeletedItemsTreeOut)
{
    // beta's server marks no folder \Trash: "Deleted Items" and what is
    // below it are left out once the box is ticked by a click.
    for (const char* chFolder : {"Deleted Items", "Deleted Items/Sub", "Keep"})
        ASSERT_TRUE(s_pServer->AddFolder(kUserB, chFolder));
    // The folders were added to the suite's server for beta and remain for any later test. "/"
    // separates the levels.
    AddSource(kUserB, "pw-b");
    AddRow(m_mapping, {kUserB, "", "d@t.com"});
    CScopedRunner runner;
    CFilterDialog dlg;
    OpenAndList(dlg);
    // Before the box is ticked, the whole "Deleted Items" tree goes to the run.
    dlg.m_btnOk->click();
    ASSERT_EQ(runner.m_seen.nRuns, 1);
    EXPECT_TRUE(runner.m_seen.lstFolderUri.contains("Deleted Items/Sub"));

    // Clicked at x 5, half-way down, so the click lands on the check box itself.
    QTest::mouseClick(dlg.m_checkExcludeDeleted, Qt::LeftButton, {}, QPoint(5, dlg.m_checkExcludeDeleted->height() / 2));
    ASSERT_TRUE(dlg.m_checkExcludeDeleted->isChecked());
    dlg.m_btnOk->click();
    ASSERT_EQ(runner.m_seen.nRuns, 2);
    // Once ticked, "Deleted Items" and its subfolder are dropped by name, while "Keep" and INBOX
    // still go.
    EXPECT_FALSE(runner.m_seen.lstFolderUri.contains("Deleted Items"));
    EXPECT_FALSE(runner.m_seen.lstFolderUri.contains("Deleted Items/Sub"));
    EXPECT_TRUE(runner.m_seen.lstFolderUri.contains("Keep"));
    EXPECT_TRUE(runner.m_seen.lstFolderUri.contains("INBOX"));
}
