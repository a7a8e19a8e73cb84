// Login-type choice, IMAP account form, group option dialog and mapping review.
#include "ButtonFullColour.h"
#include "DovecotServer.h"
#include "Fenwarp.h"
#include "FilterDialog.h"
#include "FolderGrid.h"
#include "Grid.h"
#include "GridCell.h"
#include "GridRow.h"
#include "GroupOptionsDialog.h"
#include "ImapAccountForm.h"
#include "InfoPageView.h"
#include "LoginTypeDialog.h"
#include "MailboxSelectionDialog.h"
#include "MappingReviewDialog.h"
#include "MappingReviewGrid.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Three ways out, each with its own dialog in its own scope: OK with nothing touched keeps the
// non-basic choice, while Return or Escape after choosing basic both leave m_bBasicAuth true. The
// test expects the stored flag to follow the radio button shown, whichever way the dialog closes,
// and the dialog to be hidden each time.
TEST(LoginTypeDialog, EveryWayOutGivesTheChoiceShown)
{
    {
        CLoginTypeDialog dlg;
        dlg.show();
        // No radio button is clicked first, so this checks the starting choice: OK leaves
        // m_bBasicAuth false.
        dlg.m_btnOk->click();
        EXPECT_FALSE(dlg.m_bBasicAuth);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        CLoginTypeDialog dlg;
        dlg.show();
        dlg.m_radioBasic->click();
        QTest::keyClick(&dlg, Qt::Key_Return);
        EXPECT_TRUE(dlg.m_bBasicAuth);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        CLoginTypeDialog dlg;
        dlg.show();
        dlg.m_radioBasic->click();
        // Escape normally rejects a QDialog, yet the flag is still expected to read true here,
        // matching the basic choice that was clicked.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_TRUE(dlg.m_bBasicAuth);
        EXPECT_FALSE(dlg.isVisible());
    }
}

// Each case leaves out one required field, or gives an empty or zero proxy port, after filling
// every field checked before it. Exactly one message box is expected, with that field's text and
// the application name as caption, and the result must not be IDOK.
TEST(ImapAccountForm, ValidationMessages)
{
    struct Case
    {
        QString strServer, strLogin, strPassword;
        bool bProxy;
        QString strProxyServer, strProxyPort;
        QString strMessage;
    };
    const Case cases[] = {
        {"", "u", "p", false, "", "", "Please provide Server Name"},
        {"h", "", "p", false, "", "", "Please provide user name"},
        {"h", "u", "", false, "", "", "Please provide password"},
        {"h", "u", "p", true, "", "1080", "Please provide Proxy Server Name"},
        {"h", "u", "p", true, "proxy", "", "Please provide Proxy Server Port"},
        {"h", "u", "p", true, "proxy", "0", "Please provide Proxy Server Port"},
    };
    for (const Case& c : cases)
    {
        // A fresh prompter per case, so Boxes() holds only the messages from this case.
        CScopedPrompter prompter;
        CImapAccountForm dlg;
        dlg.m_editServer->setText(c.strServer);
        dlg.m_editLogin->setText(c.strLogin);
        dlg.m_editPassword->setText(c.strPassword);
        // The proxy fields start disabled and are enabled only by ticking the box, so cases
        // without a proxy leave them off even though their text is still set below.
        if (c.bProxy)
            dlg.m_checkProxy->click();
        dlg.m_editProxyServer->setText(c.strProxyServer);
        dlg.m_editProxyPort->setText(c.strProxyPort);
        // The handler is called directly, without showing the dialog or clicking a button.
        dlg.OnBnClickedOk();
        ASSERT_EQ(prompter.Boxes().size(), 1) << c.strMessage.toStdString();
        EXPECT_EQ(prompter.Boxes()[0].strText, c.strMessage);
        EXPECT_EQ(prompter.Boxes()[0].strCaption, GetAfxAppName());
        EXPECT_NE(dlg.result(), IDOK);
    }
}

// Ports above 65535, zero and an empty field must all be refused with the range message, and the
// same applies to the proxy port once the proxy box is ticked. The input is typed key by key into
// a shown dialog.
TEST(ImapAccountForm, PortsOutsideTheirRangeAreRefused)
{
    struct Case
    {
        QString strPort;
        bool bProxy;
        QString strProxyPort;
        QString strMessage;
    };
    const Case cases[] = {
        {"107587", false, "", "Please provide a Port Number from 1 to 65535"},
        {"65536", false, "", "Please provide a Port Number from 1 to 65535"},
        {"0", false, "", "Please provide a Port Number from 1 to 65535"},
        {"", false, "", "Please provide a Port Number from 1 to 65535"},
        {"143", true, "70000", "Please provide a Proxy Server Port from 1 to 65535"},
    };
    for (const Case& c : cases)
    {
        // Labels any failure with the port and proxy port of the case.
        SCOPED_TRACE(c.strPort.toStdString() + " " + c.strProxyPort.toStdString());
        CScopedPrompter prompter;
        CImapAccountForm dlg;
        dlg.show();
        QTest::keyClicks(dlg.m_editServer, "127.0.0.1");
        QTest::keyClicks(dlg.m_editLogin, "u");
        QTest::keyClicks(dlg.m_editPassword, "p");
        // The port field starts at "993", so it is selected and deleted first; otherwise typing
        // "65536" would append to it and give "99365536".
        dlg.m_editPort->selectAll();
        QTest::keyClick(dlg.m_editPort, Qt::Key_Delete);
        QTest::keyClicks(dlg.m_editPort, c.strPort);
        if (c.bProxy)
        {
            // Space toggles the checkbox the key is sent to, as a keyboard user would tick it.
            QTest::keyClick(dlg.m_checkProxy, Qt::Key_Space);
            QTest::keyClicks(dlg.m_editProxyServer, "proxy");
            QTest::keyClicks(dlg.m_editProxyPort, c.strProxyPort);
        }
        QTest::mouseClick(dlg.m_btnAdd, Qt::LeftButton);
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].strText, c.strMessage);
        // After a refusal the form must still be open so the user can correct the port.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), IDOK);
    }
}

// With the date filter ticked, the From picker is enabled. Clicks at x 0 and 1 on its left edge
// must leave the date at 2024-05-14. Then a click inside the day section followed by typing "03"
// must give 2024-05-03.
TEST(FilterDialog, DatePickersTakeTypedDigitsAndAClickOnTheirEdgeChangesNothing)
{
    CFilterDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.m_checkDateFilter, Qt::LeftButton);
    QDateEdit* pFrom = dlg.m_dateFrom;
    ASSERT_TRUE(pFrom->isEnabled());
    const QDate date(2024, 5, 14);
    pFrom->setDate(date);
    // Clicks through the window, as the mouse gives them.
    auto click = [&](int nX) {
        // The click goes to the window handle at the point mapped into dialog coordinates, so Qt
        // routes it to whatever widget lies there, as with a real mouse.
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, pFrom->mapTo(&dlg, QPoint(nX, pFrom->height() / 2)));
    };
    click(0);
    click(1);
    EXPECT_EQ(pFrom->date(), date);

    // A click on the first part of the date, then digits typed: they replace it.
    if (pFrom->sectionAt(0) != QDateTimeEdit::DaySection)
        GTEST_SKIP() << "the date format does not start with the day: " << pFrom->displayFormat().toStdString();
    click(pFrom->fontMetrics().horizontalAdvance(QLatin1Char('1')) + 4);
    // Keys go to the widget that holds focus after the click, which is where real keystrokes would
    // land.
    QTest::keyClicks(QApplication::focusWidget(), "03");
    EXPECT_EQ(pFrom->date(), QDate(2024, 5, 3)) << pFrom->text().toStdString();
}

// Starting with a click in the server field, each value is typed into whichever widget has focus
// and then Tab is pressed. The values must end up in server, login, password and port, in that
// order.
TEST(ImapAccountForm, TabGoesDownTheFormFromTheServerField)
{
    CImapAccountForm dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.m_editServer, Qt::LeftButton);
    for (const char* chTyped : {"imap.test", "user@imap.test", "pw", "143"})
    {
        QTest::keyClicks(QApplication::focusWidget(), chTyped);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(dlg.m_editServer->text(), "imap.test");
    EXPECT_EQ(dlg.m_editLogin->text(), "user@imap.test");
    EXPECT_EQ(dlg.m_editPassword->text(), "pw");
    EXPECT_EQ(dlg.m_editPort->text(), "143");

    // The whole round: the fields top to bottom, the buttons, then the help
    // button and the information pane; the proxy fields once the box is ticked.
    dlg.m_checkProxy->click();
    // On a mismatch, the names of the widgets in the actual chain are printed.
    const QList<QWidget*> listChain = TabChain(dlg.m_editServer);
    EXPECT_EQ(listChain, (QList<QWidget*>{dlg.m_editServer, dlg.m_editLogin, dlg.m_editPassword, dlg.m_editPort,
                                          dlg.m_checkProxy, dlg.m_editProxyServer, dlg.m_editProxyPort, dlg.m_btnAdd,
                                          dlg.m_btnCancel, dlg.m_btnHelp, dlg.m_browser}))
        << WidgetNames(listChain).toStdString();
}

// A new form offers port 993 and a masked password, with the proxy fields disabled. Ticking the
// box enables both proxy fields, and unticking it disables them again while keeping the text
// already typed in them.
TEST(ImapAccountForm, InitialStateAndProxyFields)
{
    CImapAccountForm dlg;
    EXPECT_EQ(dlg.m_editPort->text(), "993");
    EXPECT_EQ(dlg.m_editPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dlg.m_editProxyServer->isEnabled());
    dlg.m_checkProxy->click();
    EXPECT_TRUE(dlg.m_editProxyServer->isEnabled());
    EXPECT_TRUE(dlg.m_editProxyPort->isEnabled());
    dlg.m_editProxyServer->setText("keep");
    dlg.m_checkProxy->click();
    EXPECT_FALSE(dlg.m_editProxyPort->isEnabled());
    EXPECT_EQ(dlg.m_editProxyServer->text(), "keep");
}

// Starts one Dovecot server for the whole suite, with one account. A null server skips every test
// in the suite, while any error text is reported as a failure of the suite setup.
class ImapAccountFormDovecot : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QString strError;
        // release() moves ownership into the static pointer, which TearDownTestSuite deletes.
        s_pServer = StartTestDovecot({{"form@example.test", "Secret-1"}}, strError).release();
        ASSERT_TRUE(strError.isEmpty()) << strError.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override
    {
        if (s_pServer == nullptr)
            GTEST_SKIP() << "dovecot is not installed";
    }
    static CDovecotServer* s_pServer;
};
CDovecotServer* ImapAccountFormDovecot::s_pServer = nullptr;

// The login is checked against the server without blocking, and the test waits up to 60 s for
// CheckFinished. A wrong password gives one non-empty message that does not quote the password,
// and the form stays open with the password still in place. The right password then adds no
// message, closes the form with IDOK and stores the values that were entered.
TEST_F(ImapAccountFormDovecot, AddChecksTheLoginAgainstTheServer)
{
    CScopedPrompter prompter;
    CImapAccountForm dlg;
    dlg.show();
    dlg.m_editServer->setText("127.0.0.1");
    dlg.m_editLogin->setText("form@example.test");
    dlg.m_editPassword->setText("wrong");
    dlg.m_editPort->setText(QString::number(s_pServer->PlainPort()));
    // Ticked and unticked again: the proxy fields are ignored.
    dlg.m_checkProxy->click();
    dlg.m_editProxyServer->setText("127.0.0.1");
    dlg.m_checkProxy->click();
    QSignalSpy spyWrong(&dlg, &CImapAccountForm::CheckFinished);
    dlg.m_btnAdd->click();
    ASSERT_TRUE(spyWrong.wait(60000));
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_FALSE(prompter.Boxes()[0].strText.isEmpty());
    EXPECT_FALSE(prompter.Boxes()[0].strText.contains("wrong"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_editPassword->text(), "wrong");

    dlg.m_editPassword->setText("Secret-1");
    // A new spy, so wait() returns only on the signal from the second attempt.
    QSignalSpy spyRight(&dlg, &CImapAccountForm::CheckFinished);
    dlg.m_btnAdd->click();
    ASSERT_TRUE(spyRight.wait(60000));
    // The count stays at 1 because the successful check adds no box; if it does not, the newest
    // box text is printed.
    EXPECT_EQ(prompter.Boxes().size(), 1) << prompter.Boxes().last().strText.toStdString();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_strServer, "127.0.0.1");
    EXPECT_EQ(dlg.m_strLogin, "form@example.test");
    EXPECT_EQ(dlg.m_strPassword, "Secret-1");
    EXPECT_EQ(dlg.m_stImapInfo.nPortNumber, s_pServer->PlainPort());
    // The account was added on the server's plain port, so SSL is expected to be off.
    EXPECT_FALSE(dlg.m_stImapInfo.bUseSSL);
    EXPECT_TRUE(dlg.m_stImapInfo.strProxyServer.isEmpty());
    EXPECT_EQ(dlg.m_stImapInfo.nPortNumberProxy, 0);
}

// The connection to port 1 fails, giving one message while the form stays open. Cancel then closes
// it with IDCANCEL.
TEST(ImapAccountForm, FailedCheckKeepsTheFormOpen)
{
    // Nobody listens on port 1 of the loopback address.
    CScopedPrompter prompter;
    CImapAccountForm dlg;
    dlg.show();
    dlg.m_editServer->setText("127.0.0.1");
    dlg.m_editLogin->setText("u");
    dlg.m_editPassword->setText("p");
    dlg.m_editPort->setText("1");
    QSignalSpy spy(&dlg, &CImapAccountForm::CheckFinished);
    dlg.OnBnClickedOk();
    ASSERT_TRUE(spy.wait(60000));
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_FALSE(prompter.Boxes()[0].strText.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    dlg.m_btnCancel->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

// The global flag is set to false first. Cancel after ticking leaves it false, and OK after
// ticking sets it true.
TEST(GroupOptionsDialog, OkStoresTheAnswerAndCancelLeavesIt)
{
    theApp.m_bSaveToDefaultFolder = false;
    {
        CGroupOptionsDialog dlg;
        dlg.show();
        dlg.m_checkAll->click();
        dlg.m_btnCancel->click();
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_FALSE(theApp.m_bSaveToDefaultFolder);
    }
    {
        CGroupOptionsDialog dlg;
        dlg.show();
        dlg.m_checkAll->click();
        dlg.m_btnOk->click();
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_TRUE(theApp.m_bSaveToDefaultFolder);
    }
    {
        CGroupOptionsDialog dlg;
        dlg.show();
        // The flag is true from the block before, and OK with the box unticked writes false back,
        // so OK stores the box's state in both directions.
        dlg.m_btnOk->click();
        EXPECT_FALSE(theApp.m_bSaveToDefaultFolder);
    }
}

// Looks for the visible label or button whose text is exactly the question, then checks that it is
// shown whole and inside the dialog's width. Two clicks on the text must tick and then untick
// m_checkAll.
TEST(GroupOptionsDialog, TheQuestionShowsWholeOnItsOwnLinesAndAClickOnItTicksTheBox)
{
    const QString strQuestion = QStringLiteral("check this option to migrate all folders of PST/Mailbox to mapped "
                                               "target Office 365 Group (see above information)");
    CGroupOptionsDialog dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // The text as written, with no line break of its own, shown whole.
    QWidget* pText = nullptr;
    // If several widgets carry the text, the last visible one found is kept.
    for (QWidget* pWidget : dlg.findChildren<QWidget*>())
    {
        const auto* pLabel = qobject_cast<QLabel*>(pWidget);
        const auto* pButton = qobject_cast<QAbstractButton*>(pWidget);
        if (pWidget->isVisible() && ((pLabel && pLabel->text() == strQuestion) || (pButton && pButton->text() == strQuestion)))
            pText = pWidget;
    }
    ASSERT_NE(pText, nullptr);
    // A wrapped label is whole when it is at least as tall as heightForWidth needs at its width. A
    // button is whole when its size hint fits within its width.
    if (auto* pLabel = qobject_cast<QLabel*>(pText))
        EXPECT_GE(pLabel->height(), pLabel->heightForWidth(pLabel->width()));
    else
        EXPECT_LE(pText->sizeHint().width(), pText->width());
    // Maps the widget's top-right corner into dialog coordinates, so that edge must not pass the
    // dialog's right side.
    EXPECT_LE(pText->mapTo(&dlg, QPoint(pText->width(), 0)).x(), dlg.width());

    QTest::mouseClick(pText, Qt::LeftButton);
    EXPECT_TRUE(dlg.m_checkAll->isChecked());
    QTest::mouseClick(pText, Qt::LeftButton);
    EXPECT_FALSE(dlg.m_checkAll->isChecked());
}

namespace
{
// Makes a row with one cell per grid column and fills the cells in order from the texts. Cells
// beyond the list keep their default value.
void AddRow(CGrid& grid, const QStringList& lstTexts)
{
    CGridRow* pRow = grid.CreateRow(grid.GetColumnCount());
    for (int i = 0; i < lstTexts.size(); ++i)
        pRow->GetItem(i)->SetValue(lstTexts[i]);
    grid.AddRow(pRow);
}

// The mapping grid has source, destination parent and destination account columns. The destination
// grid has parent account, password, mailboxes and server name columns, and a non-empty server
// name marks the tenant-style row in the tests below.
struct CMainGrids
{
    CMainGrids()
    {
        for (const char* chTitle : {"Source Account", "Destination Parent Account Name", "Destination Account"})
            mapping.InsertColumn(mapping.GetColumnCount(), chTitle, 100);
        for (const char* chTitle : {"Parent Account Name", "password", "Mailboxes", "Server Name"})
            destination.InsertColumn(destination.GetColumnCount(), chTitle, 100);
    }
    CGrid mapping;
    CGrid destination;
};
}

// The "Select..." mapping is dropped, leaving three review rows. The user mailbox under a basic
// login offers 2 kinds; the admin's own mailbox and the tenant row offer 3. Public then changes
// only the rows that offer it, Archive changes every row, and OK writes the rows to the global
// lists.
TEST(MappingReviewDialog, ReviewRowsOfferedKindsAndMigrate)
{
    CMainGrids grids;
    AddRow(grids.destination, {"admin@t.com", "pw", "Admin@T.com ", ""});
    AddRow(grids.destination, {"admin@t.com", "pw", "user@t.com", ""});
    AddRow(grids.destination, {"client-id", "secret", "app@t.com", "tenant"});
    AddRow(grids.mapping, {"s1@x", "", "user@t.com"});
    AddRow(grids.mapping, {"s2@x", "", "Select..."});
    AddRow(grids.mapping, {"s3@x", "", "Admin@T.com "});
    AddRow(grids.mapping, {"s4@x", "", "app@t.com"});

    theApp.m_bShowGroupOption = false;
    CMappingReviewDialog dlg;
    dlg.m_pGridMapping = &grids.mapping;
    dlg.m_pGridDestination = &grids.destination;
    // Fills the review grid from the two grid pointers, so it must come after they are set.
    dlg.OnInitDialog();
    dlg.show();
    // The flag was cleared just before and is expected to be true after setup with these rows.
    EXPECT_TRUE(theApp.m_bShowGroupOption);
    ASSERT_EQ(dlg.m_grid->GetRowCount(), 3);
    const QStringList lstSources = {"s1@x", "s3@x", "s4@x"};
    const QList<int> lstOptions = {2, 3, 3};
    for (int i = 0; i < 3; ++i)
    {
        CGridRow* pRow = dlg.m_grid->GetRow(i);
        EXPECT_EQ(pRow->GetItem(0)->GetLabel(), lstSources[i]);
        EXPECT_EQ(pRow->GetItem(1)->GetLabel(), "Mailbox");
        EXPECT_EQ(pRow->GetItem(3)->GetLabel(), "Mailbox");
        EXPECT_EQ(pRow->GetItem(3)->GetOptionCount(), lstOptions[i]) << i;
    }
    // The destination text stays as the grid has it.
    EXPECT_EQ(dlg.m_grid->GetRow(1)->GetItem(2)->GetLabel(), "Admin@T.com ");

    dlg.m_btnPublic->click();
    EXPECT_EQ(dlg.m_grid->GetRow(0)->GetItem(3)->GetLabel(), "Mailbox");
    EXPECT_EQ(dlg.m_grid->GetRow(1)->GetItem(3)->GetLabel(), "Public Folder");
    EXPECT_EQ(dlg.m_grid->GetRow(2)->GetItem(3)->GetLabel(), "Public Folder");
    dlg.m_btnArchive->click();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dlg.m_grid->GetRow(i)->GetItem(3)->GetLabel(), "Archive Mailbox");
    // Row 2 is set back to Public Folder, so OK must store a mix of destination kinds.
    dlg.m_grid->GetRow(2)->GetItem(3)->SetValue(QString("Public Folder"));

    // An older entry is present before OK, and afterwards the lists hold only the three review
    // rows, so OK replaces what was there.
    theApp.AddToMapList("old", "Mailbox", "old", "Mailbox");
    dlg.m_btnOk->click();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(theApp.m_ListSourceMailbox, (QList<QString>{"s1@x", "s3@x", "s4@x"}));
    EXPECT_EQ(theApp.m_ListDestMailbox, (QList<QString>{"user@t.com", "Admin@T.com ", "app@t.com"}));
    EXPECT_EQ(theApp.m_ListSourceType, (QList<int>{0, 0, 0}));
    // Following the values shown, Archive Mailbox is stored as 1 and Public Folder as 2, while the
    // Mailbox sources are stored as 0.
    EXPECT_EQ(theApp.m_ListDestType, (QList<int>{1, 1, 2}));
    // Clears the global lists so that later tests start empty.
    theApp.ResetMapping();
}

TEST(MappingReviewDialog, DestinationIsLookedUpExactlyThenIgnoringCase)
{
    // A mapping written in other letter case than the destination list is
    // the same basic-login destination: no "Public Folder" for another
    // person's mailbox.
    CMainGrids grids;
    AddRow(grids.destination, {"admin@t.com", "pw", "user@t.com", ""});
    AddRow(grids.destination, {"client-id", "secret", "APP@t.com", "tenant"});
    AddRow(grids.destination, {"admin@t.com", "pw", "app@t.com", ""});
    AddRow(grids.mapping, {"s1@x", "", "User@T.COM"});
    AddRow(grids.mapping, {"s2@x", "", "APP@t.com"});
    AddRow(grids.mapping, {"s3@x", "", "app@t.com"});
    AddRow(grids.mapping, {"s4@x", "", "App@T.com"});
    CMappingReviewDialog dlg;
    dlg.m_pGridMapping = &grids.mapping;
    dlg.m_pGridDestination = &grids.destination;
    dlg.OnInitDialog();
    ASSERT_EQ(dlg.m_grid->GetRowCount(), 4);
    // Exact matches win over case-folded ones; the first case-folded row
    // serves a mapping that matches none exactly.
    const QList<int> lstOptions = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dlg.m_grid->GetRow(i)->GetItem(3)->GetOptionCount(), lstOptions[i]) << i;
    // OnInitDialog sets this global flag, so it is cleared for later tests.
    theApp.m_bShowGroupOption = false;
}

// Cancel must leave the entry "a"→"b" that was added beforehand as the only destination.
TEST(MappingReviewDialog, CancelLeavesTheMappingLists)
{
    CMainGrids grids;
    AddRow(grids.destination, {"admin@t.com", "pw", "user@t.com", ""});
    AddRow(grids.mapping, {"s1@x", "", "user@t.com"});
    theApp.ResetMapping();
    theApp.AddToMapList("a", "Mailbox", "b", "Archive Mailbox");
    CMappingReviewDialog dlg;
    dlg.m_pGridMapping = &grids.mapping;
    dlg.m_pGridDestination = &grids.destination;
    dlg.OnInitDialog();
    dlg.show();
    dlg.m_btnCancel->click();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(theApp.m_ListDestMailbox, QList<QString>{"b"});
    theApp.ResetMapping();
}

// All six dialogs must use an 8-point font. Each is shown and exposed before any size is checked,
// so the checks read the sizes of the shown windows.
TEST(DialogLooks, EightPointFontWholeLabelsAndTemplateSizes)
{
    CLoginTypeDialog dlgLoginType;
    CImapAccountForm dlgImap;
    CMailboxSelectionDialog dlgAccount;
    CMappingReviewDialog dlgReview;
    CGroupOptionsDialog dlgGroup;
    CFilterDialog dlgFilters;
    for (QDialog* pDlg : QList<QDialog*>{&dlgLoginType, &dlgImap, &dlgAccount, &dlgReview, &dlgGroup, &dlgFilters})
    {
        EXPECT_EQ(pDlg->font().pointSize(), 8) << pDlg->windowTitle().toStdString();
        pDlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pDlg));
    }

    // The login-type choice keeps its fixed window and shows both labels whole.
    EXPECT_EQ(dlgLoginType.size(), QSize(464, 154));
    for (QRadioButton* pRadio : {dlgLoginType.m_radioModern, dlgLoginType.m_radioBasic})
        EXPECT_LE(pRadio->sizeHint().width(), pRadio->width()) << pRadio->text().toStdString();
    // The review and the group option keep their templates' widths, with
    // their long texts whole.
    EXPECT_EQ(dlgReview.width(), 934);
    // The checkbox carrying the long question must be at least as wide as its size hint, so none
    // of its text is cut.
    EXPECT_EQ(dlgGroup.width(), 624);
    EXPECT_LE(dlgGroup.m_checkAll->sizeHint().width(), dlgGroup.m_checkAll->width());
    // The folder grid at its template place and size.
    EXPECT_EQ(QRect(dlgFilters.m_grid->mapTo(&dlgFilters, QPoint(0, 0)), dlgFilters.m_grid->size()),
              QRect(57, 34, 628, 208));
}

// The face colour is read from a rendered image of the button. Enabled and not hovered, it must
// equal m_clrFace. Disabled, it must differ and have less than half the saturation: (32,132,199)
// has an HSV saturation of (199−32)/199·255 ≈ 214, so it must fall below 107.
TEST(DialogLooks, DisabledColourButtonLooksDisabled)
{
    CButtonFullColour button;
    button.m_clrFace = QColor(32, 132, 199);
    button.m_clrFaceHighlighted = QColor(52, 73, 94);
    button.resize(80, 30);
    const auto FaceColour = [&] {
        QImage image(button.size(), QImage::Format_ARGB32);
        button.render(&image);
        // The sample point is two pixels in from the top-left corner.
        return image.pixelColor(2, 2);
    };
    EXPECT_EQ(FaceColour(), QColor(32, 132, 199));
    button.setEnabled(false);
    const QColor clrDisabled = FaceColour();
    EXPECT_NE(clrDisabled, QColor(32, 132, 199));
    EXPECT_LT(clrDisabled.hsvSaturation(), QColor(32, 132, 199).hsvSaturation() / 2);
}
