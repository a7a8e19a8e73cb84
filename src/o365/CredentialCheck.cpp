// The credential check of the Office 365 account dialog.
#include "Globals.h"
#include "LoginSupport.h"
#include "Logs.h"
#include "MailboxConnection.h"
#include "ServiceSettings.h"

// With bBasicAuth false, the login id and password serve as client id and secret and strServer as
// the tenant, and only a token is requested.
bool CMailboxConnection::Check365Credentials(QString strLoginId, QString strLoginPassword, QString& strError,
                                             QString strServer, QString strDestinationMailBox, bool bBasicAuth)
{
    if (!bBasicAuth)
        return Check365CredentialsModernAuth(strLoginId, strLoginPassword, strError, strServer, strDestinationMailBox);

    // An empty server skips the host check.
    if (!strServer.isEmpty() && !IsValidServerHost(strServer)) {
        strError = InvalidServerHostText(strServer);
        WriteDeepErrorLogs("CCommonAsposeManager::Check365Credentials", __LINE__, __FILE__, strError);
        return false;
    }
    QString strClientError;
    std::unique_ptr<IEWSClient> pClient = EWSClient::GetEWSClient(
        GetEwsServiceUrl(strServer), NetworkCredential{strLoginId, strLoginPassword, QString()}, gTimeout, strClientError);
    if (!pClient) {
        WriteDeepErrorLogs("CCommonAsposeManager::Check365Credentials", __LINE__, __FILE__, strClientError);
        strError = strClientError;
        return false;
    }
    // Creating the client counts as a successful login. No destination, or one on the hosted mail
    // domain suffix, ends the check there.
    if (strDestinationMailBox.isEmpty() || ContainsHostedMailDomainSuffix(strDestinationMailBox))
        return true;

    pClient->AddHeader(kAnchorHeader, strDestinationMailBox);
    // The mailbox lookup runs first while impersonating the destination and then once more without
    // impersonation. Both error texts reach strError only when both lookups fail.
    pClient->ImpersonateUser(strDestinationMailBox);
    std::unique_ptr<ExchangeMailboxInfo> pInfo;
    QString strFirstError;
    if (pClient->GetMailboxInfo(strDestinationMailBox, pInfo, strFirstError)) {
        pClient->ResetImpersonation();
        return true;
    }
    WriteDeepErrorLogs("CCommonAsposeManager::Check365Credentials", __LINE__, __FILE__, strFirstError);
    pClient->ResetImpersonation();
    QString strSecondError;
    if (pClient->GetMailboxInfo(strDestinationMailBox, pInfo, strSecondError))
        return true;
    WriteDeepErrorLogs("CCommonAsposeManager::Check365Credentials", __LINE__, __FILE__, strSecondError);
    strError = QStringLiteral("Login is successful.\n\t\t\t\t\t\tBut we are unable to find the mailbox (")
               + strDestinationMailBox
               + QStringLiteral(").\n\t\t\t\t\t\tPlease make sure that this mailbox exists.\n\t\t\t\t\t\tIf this "
                                "exists, then please enter the valid email address of this mailbox in \"Email "
                                "Address\" field.\n\n")
               + strFirstError + QStringLiteral("\r\n\r\n") + strSecondError;
    return false;
}

bool CMailboxConnection::Check365CredentialsModernAuth(QString strLoginId, QString strLoginPassword,
                                                       QString& strError, QString strServer,
                                                       QString strDestinationMailBox)
{
    Q_UNUSED(strDestinationMailBox);
    // The destination mailbox plays no part in this mode; a non-empty token is the whole check.
    return !GetTokenClientIdSecret(strLoginId, strLoginPassword, strServer, strError).isEmpty();
}
