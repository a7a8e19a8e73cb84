// The two commands that add accounts through the account dialog.
#include "DlgPstTo365Migration.h"

#include "DialogSupport.h"
#include "DlgMailBoxSelection.h"
#include "GridColumns.h"
#include "GridText.h"
#include "MailboxAddressIndex.h"

// Takes the login as the source mailbox; a mailbox already in the source grid adds nothing,
// otherwise one source row and one mapping row with an empty destination are added.
void CDlgPstTo365Migration::OnBnClickedButton1()
{
    CDlgMailBoxSelection dlg(this);
    dlg.m_bDestinationMode = false;
    if (dlg.DoModal() == IDOK)
    {
        const CString strMailbox = dlg.m_strLogin;
        if (!FindItem(strMailbox, &m_gridSource, SourceGridColumnMailbox))
        {
            AddSourceRow(dlg.m_strLogin, dlg.m_strPassword, strMailbox, dlg.m_strServer,
                         dlg.m_stImapInfo.nPortNumber, dlg.m_stImapInfo.bUseSSL ? 1 : 0,
                         dlg.m_stImapInfo.strProxyServer, dlg.m_stImapInfo.nPortNUmberProxy);
            AddMappingRow(strMailbox, CString());
        }
    }
    // Runs after Cancel as well, so the destination drop list is rebuilt on every call.
    AddItemInDropList();
}

void CDlgPstTo365Migration::OnBnClickedButton4()
{
    CDlgMailBoxSelection dlg(this);
    dlg.m_bDestinationMode = true;
    // In destination mode one login, password and server are shared by all the addresses the
    // dialog returns.
    if (dlg.DoModal() == IDOK)
        AddDestinationMailboxes(dlg.m_strLogin, dlg.m_strPassword, dlg.m_strServer, dlg.m_listMailboxes);
    AddItemInDropList();
}

void CDlgPstTo365Migration::AddDestinationMailboxes(const CString& strLogin, const CString& strPassword,
                                                    const CString& strServer, const QList<CString>& listAddresses)
{
    // Seeded with the grid's current mailboxes, so addresses that are already listed keep their
    // rows.
    CMailboxAddressIndex indexDestinations(
        GetGridColumnTexts(m_gridDestination.GetModel(), DestinationGridColumnMailbox));
    for (const CString& strAddress : listAddresses)
    {
        if (indexDestinations.Contains(strAddress))
            continue;
        AddDestinationRow(strLogin, strPassword, strAddress, strServer);
        // Appending here also drops repeats within the list: for {a, a, b} with a already listed,
        // only b is added.
        indexDestinations.Append(strAddress);
    }
}
