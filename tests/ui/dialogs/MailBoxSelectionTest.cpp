// The account dialog: source mode, the destination form's validation, the
// mailbox-list import, and the directory and credential workers against the
// fake Exchange server with its token endpoint and Graph.
#include "AddressListGrid.h"
#include "BrowseEdit.h"
#include "DialogSupport.h"
#include "GridCell.h"
#include "GridRow.h"
#include "ImapAccountForm.h"
#include "InfoPageView.h"
#include "LoginTypeDialog.h"
#include "MailboxSelectionDialog.h"
#include "O365TestPeer.h"
#include "PleaseWaitDialog.h"
#include "ShellOpen.h"
#include "StandInPrograms.h"
#include "TestSupport.h"
#include "TextFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// Answers the login-type choice (and the IMAP form in source mode).
class CScopedAnswers
{
public:
    // bBasic decides whether the login-type dialog's basic radio is checked before that dialog is
    // cancelled. nImapResult is the result the IMAP form is reported to end with; it defaults to
    // IDCANCEL, so a test that never reaches the form needs no second argument.
    explicit CScopedAnswers(bool bBasic, int nImapResult = IDCANCEL) : m_bBasic(bBasic), m_nImapResult(nImapResult)
    {
        // Each dialog handed to the modal runner goes to this lambda, and its return value stands
        // for that dialog's result. SetModalRunner returns the runner it replaces, and that runner
        // is kept so the destructor can put it back.
        m_previous = SetModalRunner([this](QDialog& dlg) {
            if (auto* pType = dynamic_cast<CLoginTypeDialog*>(&dlg))
            {
                // The radio is set and the dialog is cancelled, yet the selection dialog still
                // ends up with m_bBasicAuth matching bBasic, as FormFollowsTheLoginType checks. So
                // the choice is read from the radio, not from the result.
                if (m_bBasic)
                    pType->m_radioBasic->setChecked(true);
                pType->OnBnClickedCancel();
                return int(IDCANCEL);
            }
            if (auto* pImap = dynamic_cast<CImapAccountForm*>(&dlg))
            {
                // Counts the forms answered, so SourceModeEndsWithTheImapFormsResult can check
                // that the form was offered exactly once.
                ++m_nImapForms;
                // The fields are filled directly instead of through the widgets. On IDOK, the
                // source-mode test expects these exact values copied into the selection dialog,
                // e.g. port 143, proxy "proxy" and proxy port 1080.
                pImap->m_strLogin = "src@example.test";
                pImap->m_strPassword = "pw";
                pImap->m_strServer = "imap.example.test";
                pImap->m_stImapInfo = ST_IMAP_INFO{143, false, "proxy", 1080};
                return m_nImapResult;
            }
            // Any other dialog shown while these answers are live is cancelled.
            return int(IDCANCEL);
        });
    }
    // Restores the runner that was current at construction, so scopes must end in the reverse
    // order they began.
    ~CScopedAnswers() { SetModalRunner(m_previous); }
    int m_nImapForms = 0;

private:
    bool m_bBasic;
    int m_nImapResult;
    ModalRunner m_previous;
};

// Records every target the dialog asks the shell to open instead of opening it, and reports
// success to the caller.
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

// Reads the first column's label of every grid row in row order, so a test can compare the whole
// list at once.
QStringList Labels(const CMailboxSelectionDialog& dlg)
{
    QStringList lst;
    for (int i = 0; i < dlg.m_gridMailboxes->GetRowCount(); ++i)
        lst.append(dlg.m_gridMailboxes->GetRow(i)->GetItem(0)->GetLabel());
    return lst;
}

// Where, in the window, the caption's drawn text ends (its colon).
int DrawnTextRight(QLabel* pCaption, QWidget* pWindow)
{
    // Renders the caption into a white image and scans it from the right. The first column holding
    // a pixel with gray below 160 is where the text ends, and that column is mapped into window
    // coordinates so captions at different positions compare. For example, a caption at x=40 whose
    // text ends at its own x=87 gives 127. The result is -1 when no dark pixel is found.
    QImage image(pCaption->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only DrawChildren is passed, leaving out the window background, so the white fill stays
    // behind the text and the threshold sees only the glyphs.
    pCaption->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Scanning columns from the right edge means the first dark pixel found belongs to the
    // rightmost drawn column, the colon.
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 160)
                return pCaption->mapTo(pWindow, QPoint(x, 0)).x();
    return -1;
}

// Destination mode is set before OnInitDialog so initialisation sees it. ASSERT_TRUE in a void
// helper returns only from the helper, so a failed init still lets the caller go on.
void OpenDestination(CMailboxSelectionDialog& dlg)
{
    dlg.m_bDestinationMode = true;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
}

// Checking count() first covers a worker that already signalled during the click; spy.wait alone
// would then wait the full 120 seconds and return false. dlg.WaitForWorker is called whether or
// not the signal came, so the worker has ended before the test inspects or destroys the dialog.
bool WaitForWorker(CMailboxSelectionDialog& dlg, QSignalSpy& spy)
{
    const bool bEnded = spy.count() > 0 || spy.wait(120000);
    dlg.WaitForWorker();
    return bEnded;
}
}

// In source mode DoModal offers only the IMAP form and ends with that form's result. When the form
// returns IDOK, its login, password, server and IMAP settings are copied over, and the mailbox
// list becomes the login alone.
TEST(MailboxSelectionDialog, SourceModeEndsWithTheImapFormsResult)
{
    {
        CScopedAnswers answers(false, IDCANCEL);
        CMailboxSelectionDialog dlg;
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(answers.m_nImapForms, 1);
        EXPECT_FALSE(dlg.isVisible());
    }
    {
        CScopedAnswers answers(true, IDOK);
        CMailboxSelectionDialog dlg;
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.m_strLogin, "src@example.test");
        EXPECT_EQ(dlg.m_strPassword, "pw");
        EXPECT_EQ(dlg.m_strServer, "imap.example.test");
        EXPECT_EQ(dlg.m_stImapInfo.nPortNumber, 143);
        EXPECT_EQ(dlg.m_stImapInfo.strProxyServer, "proxy");
        EXPECT_EQ(dlg.m_stImapInfo.nPortNumberProxy, 1080);
        EXPECT_EQ(dlg.m_listMailboxes, QList<QString>{"src@example.test"});
    }
}

// Basic login shows the mailbox-login caption, the note and the impersonation box. App-only login
// relabels the three captions for tenant, client and secret, hides those two widgets and starts
// with a single mailbox already ticked.
TEST(MailboxSelectionDialog, FormFollowsTheLoginType)
{
    {
        CScopedAnswers answers(true);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        EXPECT_TRUE(dlg.m_bBasicAuth);
        EXPECT_EQ(dlg.m_staticLogin->text(), "Mailbox Login ID :");
        EXPECT_TRUE(dlg.m_staticNote->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.m_checkImpersonation->isVisibleTo(&dlg));
        EXPECT_FALSE(dlg.m_editMailbox->isEnabled());
        EXPECT_FALSE(dlg.m_btnGetUsers->isEnabled());
        EXPECT_EQ(dlg.m_editPassword->echoMode(), QLineEdit::Password);
        // In single mode, ticking the mailbox checkbox is what enables the mailbox edit.
        dlg.m_checkMailbox->click();
        EXPECT_TRUE(dlg.m_editMailbox->isEnabled());
        // List mode disables both the mailbox edit and its checkbox, and enables the listing and
        // import buttons. Going back to single mode re-enables the edit and leaves Select All
        // disabled.
        dlg.m_radioList->click();
        EXPECT_FALSE(dlg.m_editMailbox->isEnabled());
        EXPECT_FALSE(dlg.m_checkMailbox->isEnabled());
        EXPECT_TRUE(dlg.m_btnGetUsers->isEnabled());
        EXPECT_TRUE(dlg.m_btnImport->isEnabled());
        dlg.m_radioSingle->click();
        EXPECT_TRUE(dlg.m_editMailbox->isEnabled());
        EXPECT_FALSE(dlg.m_btnSelectAll->isEnabled());
    }
    {
        CScopedAnswers answers(false);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        EXPECT_FALSE(dlg.m_bBasicAuth);
        EXPECT_EQ(dlg.m_staticServer->text(), "Tenant ID:");
        EXPECT_EQ(dlg.m_staticLogin->text(), "Client ID:");
        EXPECT_EQ(dlg.m_staticPassword->text(), "Client Secret Value:");
        // The note on the Exchange server name has no field here to go with.
        EXPECT_FALSE(dlg.m_staticNote->isVisibleTo(&dlg));
        // The three captions' colons line up.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // The colons line up when the rightmost dark pixel of each caption falls at the same
        // window x. A positive value first shows that the server caption drew something at all.
        const int nColon = DrawnTextRight(dlg.m_staticServer, &dlg);
        EXPECT_GT(nColon, 0);
        EXPECT_EQ(DrawnTextRight(dlg.m_staticLogin, &dlg), nColon);
        EXPECT_EQ(DrawnTextRight(dlg.m_staticPassword, &dlg), nColon);
        EXPECT_EQ(dlg.m_radioList->text(), "List all Mailboxes using above credentials");
        EXPECT_FALSE(dlg.m_checkImpersonation->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.m_checkMailbox->isChecked());
        EXPECT_TRUE(dlg.m_editMailbox->isEnabled());
    }
}

// After typing the server and pressing Tab, whatever widget has focus receives the login text. So
// the text landing in m_editLogin proves focus moved there.
TEST(MailboxSelectionDialog, TabGoesDownTheFormAndLeavesTheAddressList)
{
    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.m_radioList->click();
    QTest::mouseClick(dlg.m_editServer, Qt::LeftButton);
    QTest::keyClicks(dlg.m_editServer, "ex.test");
    QTest::keyClick(dlg.m_editServer, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "admin@ex.test");
    EXPECT_EQ(dlg.m_editLogin->text(), "admin@ex.test");

    // The two choices are one stop (the arrow keys move between them).
    QList<QWidget*> listChain = TabChain(dlg.m_editServer);
    // Only one of the two radios appears in the chain, whichever one Qt picked. Replacing it with
    // m_radioList lets the expected list name one fixed widget.
    const qsizetype nChoice = listChain.indexOf(dlg.m_radioSingle) >= 0 ? listChain.indexOf(dlg.m_radioSingle)
                                                                         : listChain.indexOf(dlg.m_radioList);
    ASSERT_GE(nChoice, 0) << WidgetNames(listChain).toStdString();
    listChain[nChoice] = dlg.m_radioList;
    // The address grid contributes its first two tab stops between Unselect All and Add, and the
    // help buttons and browser come last.
    EXPECT_EQ(listChain, (QList<QWidget*>{dlg.m_editServer, dlg.m_editLogin, dlg.m_editPassword,
                                          dlg.m_checkImpersonation, dlg.m_radioList, dlg.m_btnGetUsers,
                                          dlg.m_btnGetGroups, dlg.m_btnImport, dlg.m_btnSelectAll,
                                          dlg.m_btnUnselectAll, dlg.m_gridMailboxes->GetTabStops()[0],
                                          dlg.m_gridMailboxes->GetTabStops()[1], dlg.m_btnAdd, dlg.m_btnCancel,
                                          dlg.m_btnHelpServer, dlg.m_btnHelpList, dlg.m_browser}))
        << WidgetNames(listChain).toStdString();
}

// Each case fills the four edits, optionally switches to list mode, then clicks either Get Users
// or Add and expects exactly one message.
TEST(MailboxSelectionDialog, ValidationMessages)
{
    struct Case
    {
        bool bBasic;
        bool bListAll;
        bool bGetUsers; // "Get User Mailbox(es)" instead of "Add"
        QString strServer, strLogin, strPassword, strMailbox;
        QString strMessage;
    };
    // Basic mode never complains about the empty server or mailbox fields here. Both "@t.com" and
    // "admin" are refused as logins, in single and in list mode. Add in list mode with valid
    // fields but no listing asks for the list first.
    const Case cases[] = {
        {false, false, false, "", "id", "secret", "m@t.com", "Please provide Tenant ID"},
        {false, false, false, "tenant", "", "secret", "m@t.com", "Please provide Client ID"},
        {false, false, false, "tenant", "id", "", "m@t.com", "Please provide Client Secret"},
        {false, false, false, "tenant", "id", "secret", "", "Please provide Mailbox/Office 365 Group Email ID"},
        {false, true, true, "tenant", "", "secret", "", "Please provide login id"},
        {false, true, true, "tenant", "id", "", "", "Please provide password"},
        {true, false, false, "", "", "pw", "", "Please provide login id"},
        {true, false, false, "", "admin@t.com", "", "", "Please provide password"},
        {true, false, false, "", "@t.com", "pw", "", "Please provide valid User Email/Login Id"},
        {true, false, false, "", "admin", "pw", "", "Please provide valid User Email/Login Id"},
        {true, true, true, "", "admin", "pw", "", "Please provide valid User Email/Login Id"},
        {true, true, false, "", "admin@t.com", "pw", "",
         "Please get the list of the mailboxes, by clicking on \"Get User Mailbox\" button and then proceed to add"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strMessage.toStdString());
        CScopedAnswers answers(c.bBasic);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        dlg.m_editServer->setText(c.strServer);
        dlg.m_editLogin->setText(c.strLogin);
        dlg.m_editPassword->setText(c.strPassword);
        dlg.m_editMailbox->setText(c.strMailbox);
        if (c.bListAll)
            dlg.m_radioList->click();
        // The prompter starts after OpenDestination, so the single expected box comes from the
        // click alone.
        CScopedPrompter prompter;
        if (c.bGetUsers)
            dlg.m_btnGetUsers->click();
        else
            dlg.m_btnAdd->click();
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].strText, c.strMessage);
        EXPECT_EQ(prompter.Boxes()[0].strCaption, GetAfxAppName());
        // The dialog staying enabled shows that validation stopped before any worker began.
        EXPECT_TRUE(dlg.isEnabled());
        // Ends any worker before dlg is destroyed at the end of the iteration.
        dlg.WaitForWorker();
    }
}

// Return and Escape, which a plain QDialog would take as accept or reject, leave the dialog open
// without a message. Only the Cancel button ends it, with IDCANCEL.
TEST(MailboxSelectionDialog, EnterAndEscDoNothingCancelEnds)
{
    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    CScopedPrompter prompter;
    QTest::keyClick(dlg.m_editLogin, Qt::Key_Return);
    QTest::keyClick(dlg.m_editLogin, Qt::Key_Escape);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    dlg.m_btnCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

TEST(MailboxSelectionDialog, MailboxListImport)
{
    CTempFolder folder;
    const QString strPath8 = folder.FilePath("list8.csv");
    // The header line and nodot@example are absent from the expected rows, so lines that fail the
    // dialog's address test are dropped. The quotes around the first address are removed and its
    // letter case is kept.
    ASSERT_TRUE(folder.WriteFile("list8.csv", "Mailboxes\r\n\"Quoted@Example.com\"\r\nnodot@example\r\n"
                                              "plain@example.com\r\n"));
    const QString strPath16 = folder.FilePath("list16.csv");
    // UTF-16LE text without a byte-order mark and with bare LF line ends. Importing it replaces
    // the earlier rows instead of adding to them.
    ASSERT_TRUE(folder.WriteFile("list16.csv", EncodeUtf16Le("wide@example.com\nsecond@example.com\n")));
    QString strChosen;
    // The chooser returns whatever strChosen holds at click time, since it captures by reference.
    // This lets one installed chooser serve every import below.
    FileChooser previous = SetFileChooser([&](QWidget*, const ST_FILE_CHOOSER&) { return strChosen; });

    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    dlg.m_radioList->click();
    CScopedPrompter prompter;

    strChosen = strPath8;
    dlg.m_btnImport->click();
    EXPECT_EQ(Labels(dlg), (QStringList{"Quoted@Example.com", "plain@example.com"}));
    // Imported rows start ticked.
    EXPECT_EQ(dlg.GetTickedLabels().size(), 2);

    strChosen = strPath16;
    dlg.m_btnImport->click();
    EXPECT_EQ(Labels(dlg), (QStringList{"wide@example.com", "second@example.com"}));

    // No file chosen: nothing changes, no message.
    strChosen.clear();
    dlg.m_btnImport->click();
    EXPECT_EQ(Labels(dlg).size(), 2);
    EXPECT_TRUE(prompter.Boxes().isEmpty());

    // An unreadable path gives one message, with the path appended after a newline and a space.
    // The rows from the previous import stay as they were.
    strChosen = folder.FilePath("missing.csv");
    dlg.m_btnImport->click();
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strText,
              "CSV file is not accessible. Either this file is shared or corrupted \n " + strChosen);
    EXPECT_EQ(Labels(dlg).size(), 2);

    // A byte-order mark belongs to no address.
    const struct
    {
        // Two files whose content starts with a byte-order mark, one UTF-16LE and one UTF-8. Each
        // must give the same two addresses.
        const char* chName;
        QByteArray baContent;
    } marked[] = {
        {"bom16.csv", QByteArray("\xFF\xFE", 2) + EncodeUtf16Le("first@example.com\r\nnext@example.com\r\n")},
        {"bom8.csv", QByteArray("\xEF\xBB\xBF") + "first@example.com\r\nnext@example.com\r\n"},
    };
    for (const auto& file : marked)
    {
        SCOPED_TRACE(file.chName);
        ASSERT_TRUE(folder.WriteFile(file.chName, file.baContent));
        strChosen = folder.FilePath(file.chName);
        dlg.m_btnImport->click();
        EXPECT_EQ(Labels(dlg), (QStringList{"first@example.com", "next@example.com"}));
        // The box list keeps every earlier box, so a count still at 1 means these imports added no
        // message to the missing-file one.
        EXPECT_EQ(prompter.Boxes().size(), 1);
    }

    // Unselect All clears every tick and Select All ticks both rows again.
    dlg.m_btnUnselectAll->click();
    EXPECT_TRUE(dlg.GetTickedLabels().isEmpty());
    dlg.m_btnSelectAll->click();
    EXPECT_EQ(dlg.GetTickedLabels().size(), 2);
    SetFileChooser(previous);
}

TEST(MailboxSelectionDialog, ImportReadsAFileThatMayOnlyBeRead)
{
    CTempFolder folder;
    ASSERT_TRUE(folder.WriteFile("readonly.csv", "first@example.com\nnext@example.com\n"));
    const QString strPath = folder.FilePath("readonly.csv");
    // Read-only for owner, group and others, so opening for writing fails for an ordinary user.
    ASSERT_TRUE(QFile::setPermissions(strPath, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Root may write any file that is not immutable.
    const bool bImmutable = geteuid() == 0;
    if (bImmutable && QProcess::execute("chattr", {"+i", strPath}) != 0)
        GTEST_SKIP() << "running as root without chattr";
    QFile probe(strPath);
    // The probe confirms the file really cannot be opened for writing. A successful import then
    // shows the dialog opens it for reading only.
    ASSERT_FALSE(probe.open(QIODevice::ReadWrite));

    FileChooser previous = SetFileChooser([&](QWidget*, const ST_FILE_CHOOSER&) { return strPath; });
    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    dlg.m_radioList->click();
    CScopedPrompter prompter;
    dlg.m_btnImport->click();
    // The chooser is restored and the immutable flag cleared before the expectations, since an
    // immutable file cannot be deleted with its folder.
    SetFileChooser(previous);
    if (bImmutable)
        QProcess::execute("chattr", {"-i", strPath});
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    EXPECT_EQ(Labels(dlg), (QStringList{"first@example.com", "next@example.com"}));
}

TEST(MailboxSelectionDialog, ImpersonationToolFailureAsksBeforeGoingOn)
{
    // A tool that cannot be started, and one that overruns the helper time
    // limit and is stopped: either way the question names the reason.
    CTempFolder folder;
    // The slow tool sleeps 30 seconds, far beyond the one-second HelperProgramTimeout set below,
    // so the dialog has to stop it.
    ASSERT_TRUE(folder.WriteFile("slow-tool.sh", "#!/bin/sh\nsleep 30\n"));
    ASSERT_TRUE(QFile::setPermissions(folder.FilePath("slow-tool.sh"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const struct
    {
        const char* chTool;
        const char* chReason;
    } cases[] = {
        {"no-such-tool", "no-such-tool"},
        {"slow-tool.sh", "did not end within 1 seconds and was stopped"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chTool);
        // A missing tool and an overrunning tool are both run from the same data folder. The
        // timeout of "1" is what appears in the expected "within 1 seconds" text.
        CScopedSettings settings({{"ImpersonationToolPath", folder.FilePath(c.chTool)},
                                  {"DataFolder", folder.Path()},
                                  {"HelperProgramTimeout", "1"}});
        CScopedAnswers answers(true);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        dlg.m_editLogin->setText("admin@example.test");
        dlg.m_editPassword->setText("Pw-1");
        dlg.m_checkImpersonation->setChecked(true);
        // The scripted answer IDNO declines to continue without impersonation rights.
        CScopedPrompter prompter({IDNO});
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
        ASSERT_EQ(prompter.Boxes().size(), 1);
        const ST_MESSAGE_BOX box = prompter.Boxes()[0];
        EXPECT_TRUE(box.strText.startsWith("Some problem occured while assigning impersonation rights ( "));
        EXPECT_TRUE(box.strText.contains(c.chReason)) << box.strText.toStdString();
        EXPECT_TRUE(box.strText.endsWith(") , Do you still want to continue without assigning rights?"));
        // The password typed into the form must not appear in the question.
        EXPECT_FALSE(box.strText.contains("Pw-1"));
        // Only the low four bits, where MB_YESNO sits, are compared, so any icon or default-button
        // flags in the type do not matter.
        EXPECT_EQ(box.nType & 0xF, unsigned(MB_YESNO));
        // No: the form stays open and enabled, no worker started.
        EXPECT_TRUE(dlg.isEnabled());
        EXPECT_TRUE(dlg.isVisible());
        dlg.WaitForWorker();
        EXPECT_TRUE(dlg.m_listMailboxes.isEmpty());
        // After No, neither a mailbox list nor this file in the data folder appears.
        EXPECT_FALSE(QFile::exists(folder.FilePath("TorvidCreateMB.txt")));
    }
}

// A fresh peer is started for each test, and SetUp's fatal assertion stops the test when it cannot
// start.
class MailBoxSelectionPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString strError;
        ASSERT_TRUE(m_peer.Start(strError)) << strError.toStdString();
    }
    CO365TestPeer m_peer;
};

TEST_F(MailBoxSelectionPeerTest, ListingThenAddSkipsTheSecondCheck)
{
    CScopedAnswers answers(false);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    dlg.m_editServer->setText(CO365TestPeer::kTenantId);
    dlg.m_editLogin->setText(CO365TestPeer::kClientId);
    dlg.m_editPassword->setText(CO365TestPeer::kSecret);
    dlg.m_radioList->click();
    CScopedPrompter prompter;
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnGetUsers->click();
        // The dialog is disabled as soon as the listing worker starts, before the peer answers.
        EXPECT_FALSE(dlg.isEnabled());
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }
    EXPECT_TRUE(dlg.isEnabled());
    // The flag stays false after a user listing and becomes true after the group listing below.
    EXPECT_FALSE(gIfGroup);
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    const QStringList lstListed = Labels(dlg);
    ASSERT_GE(lstListed.size(), 2);
    EXPECT_TRUE(lstListed.contains(CO365TestPeer::kUser));
    // Every listed row starts ticked.
    EXPECT_EQ(dlg.GetTickedLabels().size(), lstListed.size());

    // Groups replace the rows.
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnGetGroups->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }
    EXPECT_TRUE(gIfGroup);
    EXPECT_EQ(Labels(dlg), QStringList{CO365TestPeer::kGroup});
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        // Listing users again puts the user rows back before Add.
        dlg.m_btnGetUsers->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }

    // One row unticked; the password edited and changed back: no new check.
    dlg.m_gridMailboxes->GetRow(0)->GetItem(0)->SetValue(false);
    dlg.m_editPassword->setText("other");
    dlg.m_editPassword->setText(CO365TestPeer::kSecret);
    // The token requests counted before Add equal those after it, which shows Add sent no new
    // credential check.
    const qsizetype nTokens = m_peer.m_pTokens->RequestBodies().size();
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }
    EXPECT_EQ(m_peer.m_pTokens->RequestBodies().size(), nTokens);
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_FALSE(dlg.isVisible());
    // The result keeps only ticked rows in order. For example, listed {a, b, c} with row 0
    // unticked gives {b, c}.
    EXPECT_EQ(dlg.m_listMailboxes, QList<QString>(lstListed.mid(1)));
    EXPECT_EQ(dlg.m_strLogin, CO365TestPeer::kClientId);
    EXPECT_EQ(dlg.m_strServer, CO365TestPeer::kTenantId);
    EXPECT_TRUE(prompter.Boxes().isEmpty());
}

TEST_F(MailBoxSelectionPeerTest, FailedChecksShowTheirReportAndKeepTheFormOpen)
{
    {
        // App-only, single mailbox, unknown tenant: the plain box with the
        // reasons paragraph, since a tenant was typed.
        m_peer.m_pTokens->AddUnknownTenant(QStringLiteral("other.test"));
        CScopedAnswers answers(false);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        dlg.m_editServer->setText("other.test");
        dlg.m_editLogin->setText(CO365TestPeer::kClientId);
        dlg.m_editPassword->setText(CO365TestPeer::kSecret);
        dlg.m_editMailbox->setText(CO365TestPeer::kUser);
        CScopedPrompter prompter;
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
        ASSERT_EQ(prompter.Boxes().size(), 1);
        // The "Error" caption with no custom buttons is the plain box. The secret must not appear
        // in its text.
        EXPECT_EQ(prompter.Boxes()[0].strCaption, "Error");
        EXPECT_TRUE(prompter.Boxes()[0].strText.endsWith(
            "\n\n\nPossible reasons:\n1. Check if Exchange server name is pinging properly.\n2. Mailbox login name  "
            "and Email address is different.\nIf still having issue then please contact to support@example.com"))
            << prompter.Boxes()[0].strText.toStdString();
        EXPECT_TRUE(prompter.Boxes()[0].listButtons.isEmpty());
        EXPECT_FALSE(prompter.Boxes()[0].strText.contains(CO365TestPeer::kSecret));
        EXPECT_TRUE(dlg.isEnabled());
        EXPECT_TRUE(dlg.isVisible());
        // The failed check leaves the dialog open and enabled, with a result other than IDOK.
        EXPECT_NE(dlg.result(), IDOK);
    }
    {
        // App-only with a wrong secret is refused with 401: the three-button
        // box, holding the reasons paragraph too.
        CScopedAnswers answers(false);
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        dlg.m_editServer->setText(CO365TestPeer::kTenantId);
        dlg.m_editLogin->setText(CO365TestPeer::kClientId);
        dlg.m_editPassword->setText("wrong");
        dlg.m_editMailbox->setText(CO365TestPeer::kUser);
        // 300 is the Ok button's result, as the basic-login block checks, so this answer just
        // dismisses the box.
        CScopedPrompter prompter({300});
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
        ASSERT_EQ(prompter.Boxes().size(), 1);
        EXPECT_EQ(prompter.Boxes()[0].listButtons.size(), 3);
        EXPECT_TRUE(prompter.Boxes()[0].strText.contains("\n\n\nPossible reasons:\n1. Check if Exchange server"));
        EXPECT_TRUE(dlg.isEnabled());
    }
    {
        // Basic login refused with 401: the three-button box.
        CScopedAnswers answers(true);
        CScopedShell shell;
        CMailboxSelectionDialog dlg;
        OpenDestination(dlg);
        dlg.m_editLogin->setText(CO365TestPeer::kAdmin);
        dlg.m_editPassword->setText("wrong");
        // Answering 100 makes the dialog open a help page through the shell opener, which
        // CScopedShell records instead of opening.
        CScopedPrompter prompter({100});
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
        ASSERT_EQ(prompter.Boxes().size(), 1);
        const ST_MESSAGE_BOX box = prompter.Boxes()[0];
        EXPECT_EQ(box.strCaption, GetAfxAppName());
        EXPECT_TRUE(box.strText.endsWith("\r\n\r\nPossible reasons: \r\nEWS blocked by internet proxy.\r\nEWS disabled"
                                         "\r\n\r\nInstant Solutions: Please select login type- \"Use Modern "
                                         "authentication\"."))
            << box.strText.toStdString();
        ASSERT_EQ(box.listButtons.size(), 3);
        EXPECT_EQ(box.listButtons[0].strText, "How to enable EWS?");
        EXPECT_EQ(box.listButtons[1].strText, "How to enable \"Use Modern authentication\" ");
        EXPECT_EQ(box.listButtons[2].strText, "Ok");
        EXPECT_EQ(box.listButtons[2].nResult, 300);
        // Exactly one target was opened for that answer.
        EXPECT_EQ(shell.m_lstOpened, QStringList{"https://www.example.com/help/basic-authentication"});
        EXPECT_TRUE(dlg.isEnabled());
        EXPECT_NE(dlg.result(), IDOK);

        // The right password: the dialog ends with the login's own mailbox.
        dlg.m_editPassword->setText(CO365TestPeer::kAdminPassword);
        QSignalSpy spyOk(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spyOk));
        EXPECT_EQ(dlg.result(), IDOK);
        EXPECT_EQ(dlg.m_listMailboxes, QList<QString>{CO365TestPeer::kAdmin});
        EXPECT_EQ(prompter.Boxes().size(), 1);
    }
}

TEST_F(MailBoxSelectionPeerTest, AnotherTenantAfterAListingIsCheckedAtAdd)
{
    // Listed with the right tenant; the tenant then changed to one the
    // service does not know: "Add" checks it and refuses it.
    m_peer.m_pTokens->AddUnknownTenant(QStringLiteral("other.test"));
    CScopedAnswers answers(false);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    dlg.m_editServer->setText(CO365TestPeer::kTenantId);
    dlg.m_editLogin->setText(CO365TestPeer::kClientId);
    dlg.m_editPassword->setText(CO365TestPeer::kSecret);
    dlg.m_radioList->click();
    CScopedPrompter prompter;
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnGetUsers->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }
    ASSERT_TRUE(prompter.Boxes().isEmpty());
    ASSERT_FALSE(Labels(dlg).isEmpty());

    // Only the tenant changes after a successful listing. Add still checks the new one, unlike
    // ListingThenAddSkipsTheSecondCheck where nothing changed.
    dlg.m_editServer->setText("other.test");
    {
        QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
        dlg.m_btnAdd->click();
        ASSERT_TRUE(WaitForWorker(dlg, spy));
    }
    ASSERT_EQ(prompter.Boxes().size(), 1);
    EXPECT_EQ(prompter.Boxes()[0].strCaption, "Error");
    EXPECT_NE(dlg.result(), IDOK);
    EXPECT_TRUE(dlg.isEnabled());
    // The refused Add leaves the mailbox list empty.
    EXPECT_TRUE(dlg.m_listMailboxes.isEmpty());
}

TEST(MailboxSelectionDialogTool, ImpersonationToolRunsWhileTheWindowStaysResponsive)
{
    // A stand-in tool that runs until the test lets it end.
    CTempFolder folder;
    const QString strStarted = folder.FilePath("started");
    const QString strRelease = folder.FilePath("release");
    const QString strEnded = folder.FilePath("ended");
    // The script touches "started", then polls for "release" every 0.1 seconds for at most 300
    // rounds (about 30 seconds), and touches "ended". Paths are in single quotes, so spaces in the
    // temporary folder are harmless.
    ASSERT_TRUE(folder.WriteFile("tool.sh", QString("#!/bin/sh\ntouch '%1'\ni=0\n"
                                                    "while [ ! -e '%2' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                                                    "touch '%3'\n")
                                                .arg(strStarted, strRelease, strEnded)
                                                .toUtf8()));
    const QString strTool = folder.FilePath("tool.sh");
    ASSERT_TRUE(QFile::setPermissions(strTool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    CO365TestPeer peer;
    QString strError;
    // The peer is started with the tool path in its settings, so this dialog runs the script as
    // its impersonation tool.
    ASSERT_TRUE(peer.Start(strError, {}, {}, {{"ImpersonationToolPath", strTool}})) << strError.toStdString();

    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    QTest::keyClicks(dlg.m_editLogin, CO365TestPeer::kAdmin);
    QTest::keyClicks(dlg.m_editPassword, CO365TestPeer::kAdminPassword);
    dlg.m_checkImpersonation->setChecked(true);
    CScopedPrompter prompter;
    QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
    QTest::mouseClick(dlg.m_btnAdd, Qt::LeftButton);

    // The click has come back while the tool runs; the window handles its
    // events and cannot be used or closed meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(strStarted); }, 60000));
    EXPECT_FALSE(QFile::exists(strEnded));
    EXPECT_FALSE(dlg.isEnabled());
    // The dialog says what it waits for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.m_pPleaseWaitDlg->isVisible(); }, 5000));
    EXPECT_TRUE(dlg.m_pPleaseWaitDlg->m_staticText->text().contains("impersonation"))
        << dlg.m_pPleaseWaitDlg->m_staticText->text().toStdString();
    // Escape and close are both ignored while the tool runs, so the dialog stays visible.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());

    // Creating "release" lets the script leave its loop. The worker then ends with IDOK and the
    // admin's own mailbox.
    ASSERT_TRUE(folder.WriteFile("release", ""));
    ASSERT_TRUE(WaitForWorker(dlg, spy));
    EXPECT_TRUE(prompter.Boxes().isEmpty());
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_listMailboxes, QList<QString>{CO365TestPeer::kAdmin});
}

TEST(MailboxSelectionDialogListing, TheNoteShowsAHelpersErrorLineAsText)
{
    // The Exchange listing finds the mailboxes; the directory helper then
    // answers with an error line that looks like markup.
    const QString strLine = "<b>Organisation</b> not reached: <a href=\"https://x.test\">details</a> &amp; more";
    CStandInProgram helper{CStandInProgram::Helper};
    // The helper answers with the line followed by CRLF. The line is plain ASCII, so toLatin1
    // keeps it byte for byte.
    ASSERT_TRUE(helper.Put("answer.bin", strLine.toLatin1() + "\r\n"));
    CTempFolder data;
    CO365TestPeer peer;
    QString strError;
    ASSERT_TRUE(peer.Start(strError, {}, {}, {{"DirectoryHelperPath", helper.ProgramPath()}, {"DataFolder", data.Path()}}))
        << strError.toStdString();

    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    QTest::keyClicks(dlg.m_editServer, peer.m_server.HostAndPort());
    QTest::keyClicks(dlg.m_editLogin, CO365TestPeer::kAdmin);
    QTest::keyClicks(dlg.m_editPassword, CO365TestPeer::kAdminPassword);
    // Clicks 5 pixels in from the left at half height instead of at the widget's centre.
    QTest::mouseClick(dlg.m_radioList, Qt::LeftButton, {}, QPoint(5, dlg.m_radioList->height() / 2));
    CScopedPrompter prompter;
    QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
    QTest::mouseClick(dlg.m_btnGetUsers, Qt::LeftButton);
    ASSERT_TRUE(WaitForWorker(dlg, spy));

    EXPECT_TRUE(prompter.Boxes().isEmpty());
    EXPECT_TRUE(Labels(dlg).contains(CO365TestPeer::kUser));
    EXPECT_TRUE(dlg.m_staticListingNote->isVisible());
    // The note must show the line exactly as sent, with its tags and entity as literal characters.
    EXPECT_EQ(ShownText(dlg.m_staticListingNote).toStdString(), strLine.toStdString());
}

TEST(MailboxSelectionDialogListing, APartialListShowsWhyItIsIncomplete)
{
    // More mailboxes than one answer holds, and a narrower request the
    // server refuses: the list is partial.
    CStandInProgram helper{CStandInProgram::Helper};
    // The helper gives a single line as its answer.
    ASSERT_TRUE(helper.Put("answer.bin", "<<NEW_MAILBOX>>\r\n"));
    CTempFolder data;
    CO365TestPeer peer;
    QString strError;
    ASSERT_TRUE(peer.Start(strError, {}, {}, {{"DirectoryHelperPath", helper.ProgramPath()}, {"DataFolder", data.Path()}}))
        << strError.toStdString();
    for (int i = 0; i < 150; ++i)
        peer.m_pExchange->AddMailbox(QString("user%1@contoso.test").arg(i, 3, 10, QLatin1Char('0')));
    // The narrower lookup for this entry is refused with an access-denied error, so the listing
    // cannot be completed.
    peer.m_pExchange->FailResolveNamesEntry("SMTP:u", "ErrorAccessDenied", "Access is denied.");

    CScopedAnswers answers(true);
    CMailboxSelectionDialog dlg;
    OpenDestination(dlg);
    // The note stays hidden until a listing reports a problem.
    EXPECT_FALSE(dlg.m_staticListingNote->isVisible());
    QTest::keyClicks(dlg.m_editServer, peer.m_server.HostAndPort());
    QTest::keyClicks(dlg.m_editLogin, CO365TestPeer::kAdmin);
    QTest::keyClicks(dlg.m_editPassword, CO365TestPeer::kAdminPassword);
    QTest::mouseClick(dlg.m_radioList, Qt::LeftButton, {}, QPoint(5, dlg.m_radioList->height() / 2));
    ASSERT_TRUE(dlg.m_btnGetUsers->isEnabled());
    CScopedPrompter prompter;
    QSignalSpy spy(&dlg, &CMailboxSelectionDialog::WorkerFinished);
    QTest::mouseClick(dlg.m_btnGetUsers, Qt::LeftButton);
    ASSERT_TRUE(WaitForWorker(dlg, spy));

    EXPECT_TRUE(prompter.Boxes().isEmpty());
    // Only a range is required: at least 100 rows arrived, and fewer than 155.
    EXPECT_GE(Labels(dlg).size(), 100);
    EXPECT_LT(Labels(dlg).size(), 155);
    EXPECT_TRUE(dlg.m_staticListingNote->isVisible());
    // The note joins a fixed lead-in with the server's own error message.
    EXPECT_EQ(dlg.m_staticListingNote->text(), "The mailbox list of the server is incomplete: Access is denied.");
}
