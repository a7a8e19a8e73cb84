// Destination login over Exchange Web Services, basic or app-only, with the
// impersonation of the destination mailbox.
#include "Globals.h"
#include "LoginSupport.h"
#include "MailboxConnection.h"
#include "ServiceSettings.h"

// Undoes impersonation while m_client still exists, then drops both clients, the mailbox info and
// the destination folder cache, so nothing of an earlier login survives into the next one.
void CMailboxConnection::ResetDestinationLogin()
{
    if (m_bImpersonation && m_client)
        m_client->ResetImpersonation();
    m_bImpersonation = false;
    m_credentials = NetworkCredential();
    m_clientNormalEWS.reset();
    m_client.reset();
    m_mailboxInfo.reset();
    m_pDestinationFolders.reset();
}

bool CMailboxConnection::Open365Account(QString strDestinationMailBox, QString strLoginId, QString strLoginPassword,
                                        QString& strError, QString strServer, bool bGetMailbox)
{
    // The login values are stored before any check, so they hold the latest attempt even when that
    // attempt fails.
    m_strLoginIdMFA = strLoginId;
    m_strDestinationMailBoxMFA = strDestinationMailBox;
    m_strLoginPasswordMFA = strLoginPassword;
    m_strServerMFA = strServer;
    MarkLastAction();

    const bool bBasic = IsBasicLogin(strLoginId);
    m_strDestinationMailBox = strDestinationMailBox;
    // The reset comes before the host check, so a failed attempt leaves no client from an earlier
    // login behind.
    ResetDestinationLogin();

    // Under app-only login the server field is the tenant: the URL always
    // uses the EWS host of the settings.
    const QString strHost = bBasic ? strServer : QString();
    // An empty host skips the check; under app-only login strHost is always empty.
    if (!strHost.isEmpty() && !IsValidServerHost(strHost)) {
        strError = InvalidServerHostText(strHost);
        LogConnectionError("CCommonAsposeManager::Open365Account", __LINE__, __FILE__, strError);
        return false;
    }
    const QString strUrl = GetEwsServiceUrl(strHost);
    m_credentials = NetworkCredential{strLoginId, strLoginPassword, QString()};

    if (!bBasic) {
        // App-only: the login id is the client id, the password the secret and strServer the
        // tenant; strError is filled by LoginViaClientIdSecret.
        m_client = LoginViaClientIdSecret(strLoginId, strLoginPassword, strServer, strDestinationMailBox, strError);
        if (!m_client)
            return false;
    } else {
        m_clientNormalEWS = std::make_unique<ExchangeService>();
        m_clientNormalEWS->SetCredentials(WebCredentials{strLoginId, strLoginPassword});
        m_clientNormalEWS->SetUrl(strUrl);
        m_clientNormalEWS->SetTimeout(gTimeout);
        // The probe only shows in the logs; the mail-service client decides.
        Folder calendar;
        QString strProbeError;
        if (!Folder::Bind(*m_clientNormalEWS, WellKnownFolderName::Calendar, calendar, strProbeError))
            LogConnectionError("CCommonAsposeManager::Open365Account", __LINE__, __FILE__, strProbeError);

        QString strClientError;
        m_client = EWSClient::GetEWSClient(strUrl, m_credentials, gTimeout, strClientError);
        if (!m_client) {
            LogConnectionError("CCommonAsposeManager::Open365Account", __LINE__, __FILE__, strClientError);
            strError = strClientError;
            return false;
        }
    }

    // Both branches arrive here with m_client set; the timeout and retry hooks are installed even
    // when bGetMailbox is false.
    m_client->SetTimeout(gTimeout);
    InstallRetryHooks();
    if (!bGetMailbox)
        return true;

    const bool bOtherMailbox = strDestinationMailBox.compare(strLoginId, Qt::CaseInsensitive) != 0;
    // The map is looked up with the lower-cased destination; its value is the member through which
    // the group is reached.
    const auto itGroup = gstrListGroupMapping.constFind(strDestinationMailBox.toLower());
    const bool bMappedGroup = itGroup != gstrListGroupMapping.constEnd();
    const QString strMember = bMappedGroup ? *itGroup : QString();

    // The second client: impersonate the destination (a mapped group through
    // its member). Its anchor keeps the first value it was given.
    if (m_clientNormalEWS && bOtherMailbox) {
        QString strHeaderError;
        // Only basic login creates m_clientNormalEWS; a destination with the hosted mail domain
        // suffix and no group mapping gets no anchor or impersonation on it.
        if (bMappedGroup) {
            m_clientNormalEWS->AddHttpHeader(kAnchorHeader, strDestinationMailBox, strHeaderError);
            m_clientNormalEWS->SetImpersonatedUserId(ImpersonatedUserId{strMember});
        } else if (!ContainsHostedMailDomainSuffix(strDestinationMailBox)) {
            m_clientNormalEWS->AddHttpHeader(kAnchorHeader, strDestinationMailBox, strHeaderError);
            m_clientNormalEWS->SetImpersonatedUserId(ImpersonatedUserId{strDestinationMailBox});
        }
    }

    if (bBasic) {
        // Under basic login the login's own mailbox and any hosted-domain destination are opened
        // without impersonation; app-only login always impersonates, a mapped group through its
        // member.
        if (bOtherMailbox && !ContainsHostedMailDomainSuffix(strDestinationMailBox)) {
            m_client->AddHeader(kAnchorHeader, strDestinationMailBox);
            m_client->ImpersonateUser(strDestinationMailBox);
        }
    } else {
        m_client->AddHeader(kAnchorHeader, strDestinationMailBox);
        m_client->ImpersonateUser(bMappedGroup ? strMember : strDestinationMailBox);
    }

    QString strFirstError;
    // Only this path sets m_bImpersonation, so a later reset or tear-down calls
    // ResetImpersonation.
    if (m_client->GetMailboxInfo(strDestinationMailBox, m_mailboxInfo, strFirstError)) {
        m_bImpersonation = true;
        return true;
    }
    LogConnectionError("CCommonAsposeManager::Open365Account", __LINE__, __FILE__, strFirstError);
    // Second try without impersonation; when it succeeds m_bImpersonation stays false.
    m_client->ResetImpersonation();

    QString strSecondError;
    if (m_client->GetMailboxInfo(strDestinationMailBox, m_mailboxInfo, strSecondError))
        return true;
    LogConnectionError("CCommonAsposeManager::Open365Account", __LINE__, __FILE__, strSecondError);
    // Both errors go into the message, the impersonated attempt's first.
    strError = QStringLiteral("Login is successful.\n\t\t\t\t\t\tBut we are unable to find the mailbox (")
               + strDestinationMailBox + QStringLiteral(").\n") + strFirstError + QStringLiteral("\r\n\r\n")
               + strSecondError;
    return false;
}
