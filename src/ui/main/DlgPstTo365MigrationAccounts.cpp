// The two commands that add accounts through the account dialog.
#include "DlgPstTo365Migration.h"

#include "DialogSupport.h"
#include "DlgMailBoxSelection.h"
#include "GridColumns.h"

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
    AddItemInDropList();
}

void CDlgPstTo365Migration::OnBnClickedButton4()
{
    CDlgMailBoxSelection dlg(this);
    dlg.m_bDestinationMode = true;
    if (dlg.DoModal() == IDOK)
    {
        for (const CString& strAddress : dlg.m_listMailboxes)
        {
            if (!FindItem(strAddress, &m_gridDestination, DestinationGridColumnMailbox))
                AddDestinationRow(dlg.m_strLogin, dlg.m_strPassword, strAddress, dlg.m_strServer);
        }
    }
    AddItemInDropList();
}
