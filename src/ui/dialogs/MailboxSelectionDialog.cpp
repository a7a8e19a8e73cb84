/*
 * Runs the account dialog of the main window. DoModal first calls OnInitDialog, which asks for the
 * login type and, outside destination mode, runs the IMAP form and ends without ever showing this
 * dialog. In destination mode the form takes the login, and the hidden m_checkListState records
 * whether one mailbox or a list is wanted. The list is filled either by the directory worker or
 * from a mailbox-list file. "Add" validates the fields, disables the dialog and starts a worker
 * chain (the impersonation tool, then the credential check) that either ends the dialog with IDOK
 * or enables it again; the destructor waits for a running worker.
 */
#include "MailboxSelectionDialog.h"

#include "AddressListGrid.h"
#include "AppArtwork.h"
#include "DialogSupport.h"
#include "EnterEscFilter.h"
#include "GridCell.h"
#include "GridRow.h"
#include "ImapAccountForm.h"
#include "InfoPageView.h"
#include "InputHelpers.h"
#include "LoginTypeDialog.h"
#include "MailboxListPathEdit.h"
#include "MessageBox.h"
#include "PleaseWaitDialog.h"
#include "ShellOpen.h"
#include "TextFiles.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
// The text of a mailbox-list file: a byte-order mark decides the encoding
// and is dropped; without one the file is probed for UTF-16LE, else each
// byte is one character.
QString DecodeMailboxList(const QByteArray& baContent, const QString& strPath)
{
    // The UTF-16LE mark is tested before the UTF-8 one; in each case the mark's bytes are cut off
    // before decoding.
    if (baContent.startsWith("\xFF\xFE"))
        return DecodeUtf16Le(baContent.mid(2));
    if (baContent.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(baContent.mid(3));
    // With no mark, ReadsAsUtf16 is given the path rather than the bytes, so strPath must name the
    // file that baContent was read from.
    return ReadsAsUtf16(strPath) ? DecodeUtf16Le(baContent) : Decode8Bit(baContent);
}

QPushButton* MakeHelpButton(QWidget* pParent)
{
    auto* pButton = new QPushButton(pParent);
    pButton->setIcon(pParent->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    // Not auto-default, so taking focus does not make it the dialog's default button in place of
    // Add.
    pButton->setAutoDefault(false);
    return pButton;
}
}

// Creates every control and lays them out; texts that depend on the login type, the grid's column
// and the please-wait window are set up later in OnInitDialog, which DoModal calls.
CMailboxSelectionDialog::CMailboxSelectionDialog(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("Office 365/Exchange Login"));
    UseDialogFont(this);
    resize(988, 554);
    SetBackgroundColour(this, QColor(253, 253, 253));

    m_picBanner = new QLabel(this);
    m_staticServer = new QLabel(QStringLiteral("Exchange Server Name:"), this);
    m_editServer = new QLineEdit(this);
    m_btnHelpServer = MakeHelpButton(this);
    m_staticNote = new QLabel(QStringLiteral("(For Hosted Exchange use Proxy Server Name)"), this);
    m_staticLogin = new QLabel(QStringLiteral("Mailbox Login ID :"), this);
    m_editLogin = new QLineEdit(this);
    m_staticPassword = new QLabel(QStringLiteral("Password:"), this);
    m_editPassword = new QLineEdit(this);
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_checkImpersonation = new QCheckBox(
        QStringLiteral("Assign Impersonation Rights (To assign rights manually see scripts in the right pane)"), this);
    m_radioSingle = new QRadioButton(QStringLiteral("Single Mailbox/Office 365 Group"), this);
    m_checkMailbox = new QCheckBox(
        QStringLiteral("Select this option in case Email Address is different from Mailbox Login ID  "), this);
    m_staticMailbox = new QLabel(QStringLiteral("Mailbox/Office 365 Group Email ID:"), this);
    m_editMailbox = new QLineEdit(this);
    m_radioList = new QRadioButton(
        QStringLiteral("List all Mailboxes using above credentials (Use Global Administrator login details)"), this);
    m_btnHelpList = MakeHelpButton(this);
    m_btnGetUsers = new QPushButton(QStringLiteral("Get User Mailbox(es)"), this);
    m_btnGetGroups = new QPushButton(QStringLiteral("Get Group(s)"), this);
    m_btnImport = new QPushButton(QStringLiteral("Import from CSV"), this);
    m_btnSelectAll = new QPushButton(QStringLiteral("Select All"), this);
    m_btnUnselectAll = new QPushButton(QStringLiteral("Unselect All"), this);
    for (QPushButton* pButton : {m_btnGetUsers, m_btnGetGroups, m_btnImport, m_btnSelectAll, m_btnUnselectAll})
        pButton->setAutoDefault(false);
    // Hidden check box that holds the single/list mode; the radio handlers set it, and
    // OnListAllToggled and IsListAll read it.
    m_checkListState = new QCheckBox(this);
    m_checkListState->hide();
    m_gridMailboxes = new CAddressListGrid(this);
    m_staticListingNote = new QLabel(this);
    ShowAsPlainText(m_staticListingNote); // error lines of servers and helpers
    m_staticListingNote->setWordWrap(true);
    SetTextColour(m_staticListingNote, QColor(214, 48, 49));
    m_staticListingNote->hide();
    m_browser = new CInfoPageView(this);
    m_btnAdd = new QPushButton(QStringLiteral("Add"), this);
    m_btnAdd->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setAutoDefault(false);
    // Hidden; it is used only for its browse dialog in OnImportMailboxList, which then reads the
    // chosen path from its text.
    m_editImportFile = new CMailboxListPathEdit(this);
    m_editImportFile->hide();

    // The captions end at one edge, so that their colons line up.
    for (QLabel* pCaption : {m_staticServer, m_staticLogin, m_staticPassword, m_staticMailbox})
        pCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Rows in order: banner, server, note, login, password, impersonation, single, mailbox check,
    // mailbox, list radio, list buttons, grid, listing note, buttons; so the grid lands in row 11.
    auto* pForm = new QGridLayout;
    int nRow = 0;
    pForm->addWidget(m_picBanner, nRow++, 0, 1, 3);
    pForm->addWidget(m_staticServer, nRow, 0);
    pForm->addWidget(m_editServer, nRow, 1);
    pForm->addWidget(m_btnHelpServer, nRow++, 2);
    pForm->addWidget(m_staticNote, nRow++, 1, 1, 2);
    pForm->addWidget(m_staticLogin, nRow, 0);
    pForm->addWidget(m_editLogin, nRow++, 1, 1, 2);
    pForm->addWidget(m_staticPassword, nRow, 0);
    pForm->addWidget(m_editPassword, nRow++, 1, 1, 2);
    pForm->addWidget(m_checkImpersonation, nRow++, 0, 1, 3);
    pForm->addWidget(m_radioSingle, nRow++, 0, 1, 3);
    pForm->addWidget(m_checkMailbox, nRow++, 0, 1, 3);
    pForm->addWidget(m_staticMailbox, nRow, 0);
    pForm->addWidget(m_editMailbox, nRow++, 1, 1, 2);
    pForm->addWidget(m_radioList, nRow, 0, 1, 2);
    pForm->addWidget(m_btnHelpList, nRow++, 2);
    auto* pListButtons = new QHBoxLayout;
    for (QPushButton* pButton : {m_btnGetUsers, m_btnGetGroups, m_btnImport, m_btnSelectAll, m_btnUnselectAll})
        pListButtons->addWidget(pButton);
    pForm->addLayout(pListButtons, nRow++, 0, 1, 3);
    pForm->addWidget(m_gridMailboxes, nRow++, 0, 1, 3);
    // nRow - 1 is the grid's row, so the grid takes all the extra height as the dialog grows.
    pForm->setRowStretch(nRow - 1, 1);
    pForm->addWidget(m_staticListingNote, nRow++, 0, 1, 3);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(m_btnAdd);
    pButtons->addWidget(m_btnCancel);
    pForm->addLayout(pButtons, nRow++, 0, 1, 3);
    auto* pLayout = new QHBoxLayout(this);
    // The form and the information pane share extra width 3 to 2: of 500 spare pixels the form
    // takes 300.
    pLayout->addLayout(pForm, 3);
    pLayout->addWidget(m_browser, 2);

    // Tab goes down the form to its buttons; the help buttons and the
    // information pane come last, so that Tab from a field reaches the next.
    SetTabChain(QList<QWidget*>{m_editServer, m_editLogin, m_editPassword, m_checkImpersonation, m_radioSingle,
                                m_checkMailbox, m_editMailbox, m_radioList, m_btnGetUsers, m_btnGetGroups, m_btnImport,
                                m_btnSelectAll, m_btnUnselectAll} +
                m_gridMailboxes->GetTabStops() +
                QList<QWidget*>{m_btnAdd, m_btnCancel, m_btnHelpServer, m_btnHelpList, m_browser});

    connect(m_btnAdd, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnBnClickedOk);
    // Cancel goes through reject(), which refuses while a worker keeps the dialog disabled.
    connect(m_btnCancel, &QPushButton::clicked, this, &CMailboxSelectionDialog::reject);
    connect(m_btnGetUsers, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnGetUserMailboxes);
    connect(m_btnGetGroups, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnGetGroups);
    connect(m_btnImport, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnImportMailboxList);
    connect(m_btnSelectAll, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnSelectAll);
    connect(m_btnUnselectAll, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnUnselectAll);
    connect(m_radioSingle, &QRadioButton::clicked, this, &CMailboxSelectionDialog::OnSingleMailboxChosen);
    connect(m_radioList, &QRadioButton::clicked, this, &CMailboxSelectionDialog::OnMailboxListChosen);
    connect(m_checkMailbox, &QCheckBox::clicked, this, &CMailboxSelectionDialog::OnMailboxCheckToggled);
    connect(m_btnHelpServer, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnServerHelp);
    connect(m_btnHelpList, &QPushButton::clicked, this, &CMailboxSelectionDialog::OnListHelp);

    // Neither Enter nor Esc ends this dialog.
    m_pKeyFilter = new CEnterEscFilter(this);
}

CMailboxSelectionDialog::~CMailboxSelectionDialog()
{
    // Workers hold this dialog's pointer, so they must end before its members go away.
    WaitForWorker();
    m_listMailboxes.clear();
    m_listVerifiedLogins.clear();
}

void CMailboxSelectionDialog::WaitForWorker()
{
    m_worker.Wait();
}

int CMailboxSelectionDialog::DoModal()
{
    // In source mode the dialog ends inside OnInitDialog; it is never shown, and the IMAP form's
    // result is returned.
    if (!OnInitDialog())
        return m_nResultAtInit;
    return RunModal(*this);
}

bool CMailboxSelectionDialog::OnInitDialog()
{
    // Runs once; any later call only reports whether the first one already ended the dialog.
    if (m_bInitDone)
        return !m_bEndedAtInit;
    m_bInitDone = true;

    {
        // Scoped so the login-type dialog is gone before this dialog goes on; its result code is
        // ignored, and only the choice is used.
        CLoginTypeDialog dlgLoginType;
        dlgLoginType.DoModal();
        m_bBasicAuth = dlgLoginType.m_bBasicAuth;
    }
    if (!m_bBasicAuth)
        m_radioList->setText(QStringLiteral("List all Mailboxes using above credentials"));

    m_editMailbox->setEnabled(false);
    SetTextColour(m_staticNote, QColor(52, 152, 219));
    SetTextColour(m_radioSingle, QColor(52, 73, 94));
    SetTextColour(m_radioList, QColor(52, 73, 94));
    m_browser->ShowInformationPage(m_bBasicAuth ? QStringLiteral("MBInfoModern.html") : QStringLiteral("MBInfo.html"));
    m_editServer->setPlaceholderText(GetOffice365EwsHostHint());
    m_picBanner->setPixmap(GetLogoPixmap());

    m_gridMailboxes->InsertColumn(0, QStringLiteral("Mailbox Name"), 400);
    m_gridMailboxes->EnableFilterBar(true, QStringLiteral("Search"));
    m_gridMailboxes->EnableColumnAutoSize(true);

    // Created hidden here; the workers show and hide it through ShowPleaseWait and EndWorker.
    m_pPleaseWaitDlg = new CPleaseWaitDialog(this);
    m_pPleaseWaitDlg->hide();

    m_radioSingle->setChecked(true);
    m_checkListState->setChecked(false);
    // Starts in single-mailbox mode: the list buttons are off, and the mailbox entry stays off
    // until its check box is ticked.
    OnListAllToggled();

    if (!m_bDestinationMode)
    {
        // Outside destination mode only the IMAP form is shown. Its fields are copied whatever its
        // result, though they are filled only on IDOK. Any result other than IDOK becomes
        // IDCANCEL, and returning false tells DoModal not to run this dialog.
        CImapAccountForm dlgImap;
        const int nResult = dlgImap.DoModal();
        m_strLogin = dlgImap.m_strLogin;
        m_strPassword = dlgImap.m_strPassword;
        m_strServer = dlgImap.m_strServer;
        m_stImapInfo = dlgImap.m_stImapInfo;
        // The IMAP login becomes the only entry of m_listMailboxes, even after a cancel.
        m_listMailboxes.append(m_strLogin);
        m_nResultAtInit = nResult == IDOK ? IDOK : IDCANCEL;
        m_bEndedAtInit = true;
        setResult(m_nResultAtInit);
        return false;
    }

    if (!m_bBasicAuth)
    {
        m_staticServer->setText(QStringLiteral("Tenant ID:"));
        m_staticLogin->setText(QStringLiteral("Client ID:"));
        m_staticPassword->setText(QStringLiteral("Client Secret Value:"));
        // The note is about the Exchange server name, which this form does not ask.
        m_staticNote->hide();
        m_checkImpersonation->hide();
        m_editServer->setPlaceholderText(QString());
        // With client-id login the mailbox address is always asked for: the box is ticked and
        // hidden, and OnMailboxCheckToggled then enables the entry.
        m_checkMailbox->setChecked(true);
        m_checkMailbox->hide();
        OnMailboxCheckToggled();
    }
    return true;
}

void CMailboxSelectionDialog::OnSingleMailboxChosen()
{
    m_checkListState->setChecked(false);
    OnListAllToggled();
}

void CMailboxSelectionDialog::OnMailboxListChosen()
{
    m_checkListState->setChecked(true);
    OnListAllToggled();
}

// In list mode the five list buttons are on, and the single-mailbox entry and its check box are
// off; in single mode it is the reverse, with the entry following the check box. For example,
// going back to single mode with the box ticked enables the entry again.
void CMailboxSelectionDialog::OnListAllToggled()
{
    const bool bListAll = m_checkListState->isChecked();
    for (QPushButton* pButton : {m_btnGetUsers, m_btnGetGroups, m_btnImport, m_btnSelectAll, m_btnUnselectAll})
        pButton->setEnabled(bListAll);
    m_checkMailbox->setEnabled(!bListAll);
    if (bListAll)
        m_editMailbox->setEnabled(false);
    else
        OnMailboxCheckToggled();
}

void CMailboxSelectionDialog::OnMailboxCheckToggled()
{
    // Only the enabled state changes; the entry's text is kept.
    m_editMailbox->setEnabled(m_checkMailbox->isChecked());
}

bool CMailboxSelectionDialog::IsListAll() const
{
    return m_checkListState->isChecked();
}

void CMailboxSelectionDialog::OnServerHelp()
{
    ShellOpen(GetModernAuthHelpPage());
}

void CMailboxSelectionDialog::OnListHelp()
{
    ShellOpen(GetModernAuthHelpPage());
}

// Validates as OnBnClickedOk does, without the tenant and mailbox checks, then disables the dialog
// and starts the directory worker. Returns false without starting it when a field is missing or
// invalid.
bool CMailboxSelectionDialog::StartDirectoryWorker(bool bGroup)
{
    const QString strLogin = m_editLogin->text();
    const QString strPassword = m_editPassword->text();
    const QString strMailbox = m_editMailbox->text();
    if (strLogin.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide login id"));
        return false;
    }
    if (strPassword.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide password"));
        return false;
    }
    if (m_bBasicAuth && strLogin.indexOf('@') <= 0)
    {
        AfxMessageBox(QStringLiteral("Please provide valid User Email/Login Id"));
        return false;
    }
    // The worker reads m_strMailbox and falls back to the login when it is empty; the entry's text
    // is taken even while the entry is disabled.
    m_strMailbox = strMailbox;
    setEnabled(false);
    // gIfGroup is a global that the directory worker reads to list groups instead of user
    // mailboxes.
    gIfGroup = bGroup;
    // The dialog is enabled again by the worker's EndWorker, not here.
    StartWorker(::thread);
    return true;
}

void CMailboxSelectionDialog::OnGetUserMailboxes()
{
    StartDirectoryWorker(false);
}

void CMailboxSelectionDialog::OnGetGroups()
{
    StartDirectoryWorker(true);
}

void CMailboxSelectionDialog::StartWorker(unsigned (*pfnWorker)(void*))
{
    // The worker gets this dialog as its void* argument; its return value is dropped.
    m_worker.Start([this, pfnWorker] { pfnWorker(this); });
}

void CMailboxSelectionDialog::OnBnClickedOk()
{
    const QString strLogin = m_editLogin->text();
    const QString strPassword = m_editPassword->text();
    // Empty unless single mode is chosen with the box ticked; the credential worker then uses the
    // login as the mailbox.
    const QString strMailbox =
        m_radioSingle->isChecked() && m_checkMailbox->isChecked() ? m_editMailbox->text() : QString();
    // The tenant id is checked first, and only for client-id login; basic login may leave the
    // server empty.
    if (!m_bBasicAuth)
    {
        m_strServer = m_editServer->text();
        if (m_strServer.isEmpty())
        {
            AfxMessageBox(QStringLiteral("Please provide Tenant ID"));
            return;
        }
    }
    if (strLogin.isEmpty())
    {
        AfxMessageBox(m_bBasicAuth ? QStringLiteral("Please provide login id") : QStringLiteral("Please provide Client ID"));
        return;
    }
    if (strPassword.isEmpty())
    {
        AfxMessageBox(m_bBasicAuth ? QStringLiteral("Please provide password")
                                   : QStringLiteral("Please provide Client Secret"));
        return;
    }
    if (m_bBasicAuth && strLogin.indexOf('@') <= 0)
    {
        AfxMessageBox(QStringLiteral("Please provide valid User Email/Login Id"));
        return;
    }
    // List mode needs at least one listed row, ticked or not, so GetTickedLabels may still return
    // none.
    if (IsListAll() && m_gridMailboxes->GetRowCount() == 0)
    {
        AfxMessageBox(QStringLiteral("Please get the list of the mailboxes, by clicking on \"Get User Mailbox\" button "
                                     "and then proceed to add"));
        return;
    }
    // Single mode with client-id login needs the mailbox address; with basic login the login
    // stands in for it.
    if (!IsListAll() && !m_bBasicAuth && strMailbox.isEmpty())
    {
        AfxMessageBox(QStringLiteral("Please provide Mailbox/Office 365 Group Email ID"));
        return;
    }

    // Values are copied into members before the worker starts: threadImpersonation reads
    // m_strLogin and m_strPassword, and both workers read m_strMailbox.
    setEnabled(false);
    m_strLogin = strLogin;
    m_strPassword = strPassword;
    m_strMailbox = strMailbox;
    m_strServer = m_editServer->text();

    // The impersonation tool runs on a worker, which then hands back to
    // OnImpersonationEnded; the dialog stays disabled meanwhile.
    if (m_checkImpersonation->isChecked() && m_bBasicAuth)
        StartWorker(threadImpersonation);
    else
        StartWorker(threadOK);
}

void CMailboxSelectionDialog::OnImpersonationEnded(const QString& strError)
{
    // An empty error goes straight on, and a failure goes on only on Yes. On No the dialog is
    // enabled again and WorkerFinished is emitted, since no worker follows.
    if (!strError.isEmpty() &&
        AfxMessageBox(QStringLiteral("Some problem occured while assigning impersonation rights ( ") + strError +
                          QStringLiteral(") , Do you still want to continue without assigning rights?"),
                      MB_YESNO) != IDYES)
    {
        setEnabled(true);
        emit WorkerFinished();
        return;
    }
    // The dialog stays disabled; threadOK either ends it with IDOK or enables it again on failure.
    StartWorker(threadOK);
}

void CMailboxSelectionDialog::OnImportMailboxList()
{
    // Cleared first, so a cancelled browse leaves the path empty and nothing is imported.
    m_editImportFile->clear();
    m_editImportFile->EnableFileBrowseButton(QStringLiteral("csv"), QStringLiteral("csv File (*.csv)|*.csv||"));
    m_editImportFile->OnBrowse();
    const QString strPath = m_editImportFile->text();
    if (strPath.isEmpty())
        return;
    // A missing path gets a message that names it; a file that exists but cannot be opened gets
    // the second message below.
    if (!QFileInfo::exists(strPath))
    {
        AfxMessageBox(QStringLiteral("CSV file is not accessible. Either this file is shared or corrupted \n ") + strPath);
        return;
    }
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
    {
        AfxMessageBox(QStringLiteral("Unable to open the CSV file"));
        return;
    }
    const QByteArray baContent = file.readAll();
    file.close();
    const QString strContent = DecodeMailboxList(baContent, strPath);

    // The old rows and the listing note are dropped only once the file has been read; a failed
    // open keeps them.
    RemoveAllRows();
    SetListingNote(QString());
    // Split on '\n' only; trimmed() then removes the '\r' of Windows line ends.
    for (QString strLine : strContent.split('\n'))
    {
        strLine = strLine.trimmed();
        strLine.remove('"');
        // Lines with no '@' after the first character, such as a header "Email", and lines that
        // ValidateEMail rejects (returns 0) are skipped; duplicates are kept.
        if (strLine.indexOf('@') <= 0 || ValidateEMail(strLine) == 0)
            continue;
        // ONUM_ADD_ITEM takes its label from m_strCurrentItem, so that member is set before each
        // call.
        m_strCurrentItem = strLine;
        ONUM_ADD_ITEM(0, 0);
    }
    // Every imported row ends up ticked.
    OnSelectAll();
}

void CMailboxSelectionDialog::OnSelectAll()
{
    // Column 0 of each row is the check cell made by ONUM_ADD_ITEM; its value is the tick.
    for (int i = 0; i < m_gridMailboxes->GetRowCount(); ++i)
        m_gridMailboxes->GetRow(i)->GetItem(0)->SetValue(true);
}

void CMailboxSelectionDialog::OnUnselectAll()
{
    for (int i = 0; i < m_gridMailboxes->GetRowCount(); ++i)
        m_gridMailboxes->GetRow(i)->GetItem(0)->SetValue(false);
}

void CMailboxSelectionDialog::RemoveAllRows()
{
    m_gridMailboxes->RemoveAll();
}

void CMailboxSelectionDialog::SetListingNote(const QString& strText)
{
    m_staticListingNote->setText(strText);
    // An empty text hides the label, so it takes no room under the grid.
    m_staticListingNote->setVisible(!strText.isEmpty());
}

QList<QString> CMailboxSelectionDialog::GetTickedLabels() const
{
    // Labels keep the grid's order; rows whose column-0 value is not true are left out, so a list
    // with nothing ticked gives an empty result.
    QList<QString> lstTicked;
    for (int i = 0; i < m_gridMailboxes->GetRowCount(); ++i)
    {
        const CGridCell* pItem = m_gridMailboxes->GetRow(i)->GetItem(0);
        if (pItem->GetValue().toBool())
            lstTicked.append(pItem->GetLabel());
    }
    return lstTicked;
}

long CMailboxSelectionDialog::ONUM_ADD_ITEM(unsigned long /*wParam*/, long /*lParam*/)
{
    // Creates a row with one cell per column, then swaps column 0 for a ticked check cell labelled
    // with m_strCurrentItem.
    CGridRow* pRow = m_gridMailboxes->CreateRow(m_gridMailboxes->GetColumnCount());
    pRow->ReplaceItem(0, new CGridCheckCell(true, m_strCurrentItem));
    m_gridMailboxes->AddRow(pRow, true);
    return 1;
}

long CMailboxSelectionDialog::ONOkFromThread(unsigned long /*wParam*/, long /*lParam*/)
{
    // Calls QDialog::done directly, so the reject guard on a disabled dialog does not apply.
    QDialog::done(IDOK);
    return 1;
}

// Anything that calls accept() gets the "Add" validation, not an immediate close.
void CMailboxSelectionDialog::accept()
{
    // The OK path is "Add"; Enter never gets here (the key filter).
    OnBnClickedOk();
}

void CMailboxSelectionDialog::reject()
{
    // While a worker runs, the dialog is disabled, and Cancel and the close box do nothing, so the
    // dialog cannot end under a worker that holds its pointer.
    if (!isEnabled())
        return;
    QDialog::done(IDCANCEL);
}
