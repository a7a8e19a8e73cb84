// The two workers of the account dialog: the directory listing and the
// credential check. They read the dialog's fields and change its grid only
// through its own thread (SendToThread / PostToThread).
#include "DialogSupport.h"
#include "HelperPrograms.h"
#include "MailboxConnection.h"
#include "MailboxSelectionDialog.h"
#include "MessageBox.h"
#include "PleaseWaitDialog.h"
#include "ShellOpen.h"
#include "ThreadCall.h"

#include <QLineEdit>

namespace
{
// A snapshot of the three login edits, taken on the dialog's thread so the worker does not read
// the widgets itself.
struct ST_FIELDS
{
    QString strLogin;
    QString strPassword;
    QString strServer;
};

// The lambda fills fields by reference on the dialog's thread; the worker then uses the copy.
ST_FIELDS ReadFields(CMailboxSelectionDialog* pDlg)
{
    ST_FIELDS fields;
    SendToThread(pDlg, [&] {
        fields.strLogin = pDlg->m_editLogin->text();
        fields.strPassword = pDlg->m_editPassword->text();
        fields.strServer = pDlg->m_editServer->text();
    });
    return fields;
}

// The whole account a listing verified: login type, login, password and
// tenant or Exchange server.
QString VerifiedAccount(bool bBasicAuth, const ST_FIELDS& fields)
{
    // NUL separators keep the fields apart: login "ab" with password "c" differs from login "a"
    // with "bc". The password is included, so changing it makes the account unverified again.
    return QString(bBasicAuth ? QStringLiteral("basic") : QStringLiteral("app")) + QChar(0) + fields.strLogin +
           QChar(0) + fields.strPassword + QChar(0) + fields.strServer;
}

// Shows the please-wait window, with a text naming the work when given.
void ShowPleaseWait(CMailboxSelectionDialog* pDlg, bool bShow, const QString& strWork = QString())
{
    // Hiding also sets the text, which is empty unless one is given.
    SendToThread(pDlg, [pDlg, bShow, strWork] {
        pDlg->m_pPleaseWaitDlg->SetWaitText(strWork);
        pDlg->m_pPleaseWaitDlg->setVisible(bShow);
    });
}

// Enables the dialog again, hides the please-wait window and tells that the
// worker has ended.
void EndWorker(CMailboxSelectionDialog* pDlg)
{
    // WorkerFinished is posted after the re-enable has been sent.
    SendToThread(pDlg, [pDlg] {
        pDlg->setEnabled(true);
        pDlg->m_pPleaseWaitDlg->hide();
    });
    PostToThread(pDlg, [pDlg] { emit pDlg->WorkerFinished(); });
}

QString PossibleReasons()
{
    // Both workers append this only when a server or tenant was entered.
    return QStringLiteral("\n\n\nPossible reasons:\n1. Check if Exchange server name is pinging properly.\n2. Mailbox "
                          "login name  and Email address is different.\nIf still having issue then please contact to ") +
           GetSupportMailAddress();
}

// Shows a non-empty error text: the three-button box when the service refused
// the login (401), the plain "Error" box otherwise.
void ShowErrorReport(CMailboxSelectionDialog* pDlg, const QString& strError)
{
    SendToThread(pDlg, [&] {
        // Because the test is indexOf > 0, a "401" at the very start of the text does not count.
        if (strError.indexOf(QStringLiteral("401")) > 0)
        {
            const int nChoice = MessageBoxWithButtons(
                strError + QStringLiteral("\r\n") +
                    QStringLiteral("\r\nPossible reasons: \r\nEWS blocked by internet proxy.\r\nEWS disabled\r\n\r\n"
                                   "Instant Solutions: Please select login type- \"Use Modern authentication\"."),
                GetAfxAppName(), MB_ICONINFORMATION,
                {{QStringLiteral("How to enable EWS?"), 100},
                 {QStringLiteral("How to enable \"Use Modern authentication\" "), 200},
                 {QStringLiteral("Ok"), 300}});
            // Choices 100 and 200 open help pages; 300, or closing the box, does nothing more.
            if (nChoice == 100)
                ShellOpen(GetBasicAuthDeprecationPage());
            else if (nChoice == 200)
                ShellOpen(GetFullAccessHelpPage());
            return;
        }
        MessageBoxWithCaption(strError, QStringLiteral("Error"), MB_OK);
    });
}
}

unsigned thread(void* pDialog)
{
    auto* pDlg = static_cast<CMailboxSelectionDialog*>(pDialog);
    ShowPleaseWait(pDlg, true);
    const ST_FIELDS fields = ReadFields(pDlg);
    // A mailbox id typed by the user takes precedence; otherwise the login is used.
    const QString strMailboxId = pDlg->m_strMailbox.isEmpty() ? fields.strLogin : pDlg->m_strMailbox;
    QString strError;
    QList<QString> lstMailboxes;
    bool bListed = false;
    {
        // Scoped so the connection is released before any user-interface work.
        CMailboxConnectionHolder handler;
        bListed = handler->GetAllOffice365Users(fields.strLogin, fields.strPassword, strError, lstMailboxes,
                                                fields.strServer, strMailboxId, gIfGroup);
    }
    if (!bListed)
    {
        // When a server is given, the reasons make strError non-empty, so the generic message
        // appears only when no server was entered.
        if (!fields.strServer.isEmpty())
            strError += PossibleReasons();
        if (strError.isEmpty())
            SendToThread(pDlg, [] { MessageBoxWithCaption(QStringLiteral("Some error occured"), QStringLiteral("Error")); });
        else
            ShowErrorReport(pDlg, strError);
        EndWorker(pDlg);
        return 1;
    }

    // Recorded so that threadOK can skip the credential check for this exact account.
    const QString strAccount = VerifiedAccount(pDlg->m_bBasicAuth, fields);
    if (!pDlg->m_listVerifiedLogins.contains(strAccount))
        pDlg->m_listVerifiedLogins.append(strAccount);
    // The old rows go first; each address is then added by its own sent call, with
    // m_strCurrentItem set just before it.
    SendToThread(pDlg, [pDlg] { pDlg->RemoveAllRows(); });
    for (const QString& strAddress : lstMailboxes)
    {
        pDlg->m_strCurrentItem = strAddress;
        SendToThread(pDlg, [pDlg] { pDlg->ONUM_ADD_ITEM(0, 0); });
    }
    // A list with an error text is partial: the text says what is missing.
    SendToThread(pDlg, [pDlg, strError] {
        // An empty error hides the note; a non-empty one alongside a successful listing marks the
        // list as partial.
        pDlg->OnSelectAll();
        pDlg->SetListingNote(strError);
    });
    EndWorker(pDlg);
    return 1;
}

unsigned threadOK(void* pDialog)
{
    auto* pDlg = static_cast<CMailboxSelectionDialog*>(pDialog);
    ShowPleaseWait(pDlg, true);
    const ST_FIELDS fields = ReadFields(pDlg);
    const QString strMailbox = pDlg->m_strMailbox.isEmpty() ? fields.strLogin : pDlg->m_strMailbox;
    // Skips the check when a listing already succeeded with the same login type, login, password
    // and server while this dialog was open.
    if (!pDlg->m_listVerifiedLogins.contains(VerifiedAccount(pDlg->m_bBasicAuth, fields)))
    {
        QString strError;
        bool bChecked = false;
        {
            CMailboxConnectionHolder handler;
            bChecked = handler->Check365Credentials(fields.strLogin, fields.strPassword, strError, fields.strServer,
                                                    strMailbox, pDlg->m_bBasicAuth);
        }
        if (!bChecked)
        {
            // The generic text comes first, then the reasons when a server was given.
            if (strError.isEmpty())
                strError = QStringLiteral("Some error occured");
            if (!fields.strServer.isEmpty())
                strError += PossibleReasons();
            ShowErrorReport(pDlg, strError);
            EndWorker(pDlg);
            return 1;
        }
    }

    QList<QString> lstChosen;
    bool bListAll = false;
    // In list mode the ticked rows are taken, possibly none.
    SendToThread(pDlg, [&] {
        bListAll = pDlg->IsListAll();
        if (bListAll)
            lstChosen = pDlg->GetTickedLabels();
    });
    // In single mode the typed mailbox is used, or the login when none was typed.
    if (!bListAll)
        lstChosen.append(strMailbox);
    SendToThread(pDlg, [&] {
        pDlg->m_listMailboxes = lstChosen;
        pDlg->m_pPleaseWaitDlg->hide();
    });
    // The dialog is not enabled again on success; ONOkFromThread ends it with IDOK, and
    // WorkerFinished follows.
    PostToThread(pDlg, [pDlg] {
        pDlg->ONOkFromThread(0, 0);
        emit pDlg->WorkerFinished();
    });
    return 1;
}

unsigned threadImpersonation(void* pDialog)
{
    auto* pDlg = static_cast<CMailboxSelectionDialog*>(pDialog);
    ShowPleaseWait(pDlg, true, QStringLiteral("Assigning impersonation rights: the tool is running..."));
    QString strError;
    // Uses the login and password that OnBnClickedOk stored before starting this worker, not the
    // current edits.
    SetImpersonationRight(pDlg->m_strLogin, pDlg->m_strPassword, strError);
    // The wait window is hidden, but the dialog stays disabled; OnImpersonationEnded decides what
    // follows.
    ShowPleaseWait(pDlg, false);
    PostToThread(pDlg, [pDlg, strError] { pDlg->OnImpersonationEnded(strError); });
    return 1;
}
