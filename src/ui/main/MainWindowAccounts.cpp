// The two commands that add accounts through the account dialog.
#include "MainWindow.h"

#include "DialogSupport.h"
#include "GridColumns.h"
#include "GridText.h"
#include "MailboxAddressIndex.h"
#include "MailboxSelectionDialog.h"

// The mailbox the dialog logged in with becomes both the row's key and its mapping source.
void CMainWindow::OnAddSource()
{
    CMailboxSelectionDialog dlg(this);
    dlg.m_bDestinationMode = false;
    // A cancelled dialog adds nothing, but the drop-downs and panels are still refreshed below.
    if (dlg.DoModal() == IDOK)
    {
        const QString strMailbox = dlg.m_strLogin;
        // A mailbox that is already listed is skipped silently, which keeps one source row and one
        // mapping row per mailbox.
        if (!FindItem(strMailbox, &m_gridSource, SourceGridColumnMailbox))
        {
            AddSourceRow(dlg.m_strLogin, dlg.m_strPassword, strMailbox, dlg.m_strServer,
                         dlg.m_stImapInfo.nPortNumber, dlg.m_stImapInfo.bUseSSL ? 1 : 0,
                         dlg.m_stImapInfo.strProxyServer, dlg.m_stImapInfo.nPortNumberProxy);
            AddMappingRow(strMailbox, QString());
        }
    }
    // Turns the new mapping cell into a drop-down showing "Select...".
    AddItemInDropList();
}

void CMainWindow::OnConnectDestinations()
{
    CMailboxSelectionDialog dlg(this);
    dlg.m_bDestinationMode = true;
    if (dlg.DoModal() == IDOK)
        AddDestinationMailboxes(dlg.m_strLogin, dlg.m_strPassword, dlg.m_strServer, dlg.m_listMailboxes);
    AddItemInDropList();
}

void CMainWindow::AddDestinationMailboxes(const QString& strLogin, const QString& strPassword,
                                          const QString& strServer, const QList<QString>& listAddresses)
{
    CMailboxAddressIndex indexDestinations(
        GetGridColumnTexts(m_gridDestination.GetModel(), DestinationGridColumnMailbox));
    for (const QString& strAddress : listAddresses)
    {
        // Skipping a listed address keeps that row's earlier credentials.
        if (indexDestinations.Contains(strAddress))
            continue;
        AddDestinationRow(strLogin, strPassword, strAddress, strServer);
        // Appending as rows are added also skips repeats within listAddresses itself.
        indexDestinations.Append(strAddress);
    }
}
