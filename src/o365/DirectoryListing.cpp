// The tenant directory listing of the account dialog: Graph, PowerShell, the
// EWS mailbox list and the directory helper, in the order of the login mode.
#include "CommonAsposeManager.h"
#include "DirectoryListingLimits.h"
#include "DirectoryScripts.h"
#include "EwsMailboxDirectory.h"
#include "Globals.h"
#include "HelperPrograms.h"
#include "LoginSupport.h"
#include "Logs.h"

#include <QSet>

namespace {
// The EWS listing waits this long for the organisation's mailbox list.
constexpr int kMailboxListingTimeout = 600000;
} // namespace

bool CCommonAsposeManager::GetAllOffice365Users(CString strUserName, CString strPassword, CString& strErrorMessage,
                                                CList<CString>& strListMailbox, CString strServer,
                                                CString strMailboxId, bool bGroup)
{
    if (!IsBasicLogin(strUserName)) {
        // App-only: Graph first; PowerShell with an Exchange token when Graph
        // lists nothing. strServer is the tenant.
        CList<CString> listGraph;
        CList<CString> listNoMembers;
        CString strCutShort;
        GetAllGroupsAndMembers(strUserName, strPassword, strServer, listGraph, listNoMembers, false, !bGroup,
                               CString(), &strCutShort);
        strListMailbox += listGraph;
        if (!strListMailbox.isEmpty()) {
            // A listing that stopped part-way shows what it found and says so.
            if (!strCutShort.isEmpty())
                strErrorMessage = IncompleteListText(strCutShort);
            return true;
        }

        CString strTokenError;
        const CString strToken = GetTokenClientIdSecreat(strUserName, strPassword, strServer, strTokenError);
        if (strToken.isEmpty()) {
            strErrorMessage = strTokenError;
            return false;
        }
        CString strScript = GetAppOnlyDirectoryScript(bGroup);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strUserName);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strServer);
        ExecuteScript(strScript, strListMailbox, strToken, &strErrorMessage);
        return !strListMailbox.isEmpty();
    }

    if (bGroup) {
        CString strScript = GetBasicGroupScript();
        strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strUserName);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strServer);
        ExecuteScript(strScript, strListMailbox, strPassword, &strErrorMessage);
        if (!strListMailbox.isEmpty())
            return true;
        return GetGroups(strUserName, strPassword, strServer, strListMailbox, strErrorMessage);
    }

    if (!strServer.isEmpty()) {
        gTimeout = kMailboxListingTimeout;
        if (Open365Account(strMailboxId, strUserName, strPassword, strErrorMessage, strServer, false)) {
            // What was gathered is listed also when the listing failed part-way.
            QList<EWSContact> listContacts;
            CString strError;
            if (!ListAllEwsMailboxes(m_client->Service(), listContacts, strError)) {
                WriteDeepErrorLogs("CCommonAsposeManager::GetAllOffice365Users", __LINE__, __FILE__, strError);
                strErrorMessage = strError;
            }
            QSet<CString> setListed(strListMailbox.cbegin(), strListMailbox.cend());
            for (const EWSContact& contact : listContacts) {
                for (const EmailAddress& address : contact.EmailAddresses) {
                    if (!address.Prefered)
                        continue;
                    const CString strAddress = address.Address.toLower();
                    if (!setListed.contains(strAddress)) {
                        setListed.insert(strAddress);
                        strListMailbox.append(strAddress);
                    }
                }
            }
        }
    }
    RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), strUserName, strPassword, strServer, strListMailbox,
                       strErrorMessage);
    return !strListMailbox.isEmpty();
}
