// The tenant directory listing of the account dialog: Graph, PowerShell, the
// EWS mailbox list and the directory helper, in the order of the login mode.
#include "DirectoryListingLimits.h"
#include "DirectoryScripts.h"
#include "EwsMailboxDirectory.h"
#include "Globals.h"
#include "HelperPrograms.h"
#include "LoginSupport.h"
#include "Logs.h"
#include "MailboxConnection.h"

#include <QSet>

namespace {
// The EWS listing waits this long for the organisation's mailbox list.
constexpr int kMailboxListingTimeout = 600000;
} // namespace

bool CMailboxConnection::GetAllOffice365Users(QString strUserName, QString strPassword, QString& strErrorMessage,
                                              QList<QString>& strListMailbox, QString strServer,
                                              QString strMailboxId, bool bGroup)
{
    if (!IsBasicLogin(strUserName)) {
        // App-only: Graph first; PowerShell with an Exchange token when Graph
        // lists nothing. strServer is the tenant.
        QList<QString> listGraph;
        QList<QString> listNoMembers;
        QString strCutShort;
        GetAllGroupsAndMembers(strUserName, strPassword, strServer, listGraph, listNoMembers, false, !bGroup,
                               QString(), &strCutShort);
        strListMailbox += listGraph;
        if (!strListMailbox.isEmpty()) {
            // A listing that stopped part-way shows what it found and says so.
            if (!strCutShort.isEmpty())
                strErrorMessage = IncompleteListText(strCutShort);
            return true;
        }

        QString strTokenError;
        const QString strToken = GetTokenClientIdSecret(strUserName, strPassword, strServer, strTokenError);
        if (strToken.isEmpty()) {
            strErrorMessage = strTokenError;
            return false;
        }
        QString strScript = GetAppOnlyDirectoryScript(bGroup);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strUserName);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strServer);
        ExecuteScript(strScript, strListMailbox, strToken, &strErrorMessage);
        return !strListMailbox.isEmpty();
    }

    if (bGroup) {
        QString strScript = GetBasicGroupScript();
        strScript = ReplaceScriptPlaceholder(strScript, kScriptServiceIdPlaceholder, strUserName);
        strScript = ReplaceScriptPlaceholder(strScript, kScriptTenantIdPlaceholder, strServer);
        ExecuteScript(strScript, strListMailbox, strPassword, &strErrorMessage);
        if (!strListMailbox.isEmpty())
            return true;
        return GetGroups(strUserName, strPassword, strServer, strListMailbox, strErrorMessage);
    }

    // What the EWS listing says of its list ("incomplete", or why it found
    // nothing) stays beside the list, also when the helper then fails.
    QString strListingError;
    if (!strServer.isEmpty()) {
        gTimeout = kMailboxListingTimeout;
        if (Open365Account(strMailboxId, strUserName, strPassword, strErrorMessage, strServer, false)) {
            // What was gathered is listed also when the listing failed part-way.
            QList<EWSContact> listContacts;
            if (!ListAllEwsMailboxes(m_client->Service(), listContacts, strListingError)) {
                WriteDeepErrorLogs("CCommonAsposeManager::GetAllOffice365Users", __LINE__, __FILE__, strListingError);
                strErrorMessage = strListingError;
            }
            QSet<QString> setListed(strListMailbox.cbegin(), strListMailbox.cend());
            for (const EWSContact& contact : listContacts) {
                for (const EmailAddress& address : contact.EmailAddresses) {
                    if (!address.Prefered)
                        continue;
                    const QString strAddress = address.Address.toLower();
                    if (!setListed.contains(strAddress)) {
                        setListed.insert(strAddress);
                        strListMailbox.append(strAddress);
                    }
                }
            }
        }
    }
    // The helper's error replaces the text of a failed login and follows the
    // listing's own text.
    QString strHelperError;
    RunDirectoryHelper(QStringLiteral("GET_ALL_MAILBOXES"), strUserName, strPassword, strServer, strListMailbox,
                       strHelperError);
    if (!strHelperError.isEmpty())
        strErrorMessage = strListingError.isEmpty() ? strHelperError
                                                    : strListingError + QLatin1Char('\n') + strHelperError;
    return !strListMailbox.isEmpty();
}
