// App-only login: the client-credentials token for Exchange Web Services,
// the two clients built on it, and group mailboxes opened through a member.
#include "Globals.h"
#include "HttpsClient.h"
#include "LoginSupport.h"
#include "Logs.h"
#include "MailboxConnection.h"
#include "ServiceSettings.h"
#include "TokenRequest.h"

// Requests a client-credentials token scoped to the EWS host's ".default". On failure it returns
// an empty string and puts the composed error text in strError as well as in the log.
QString CMailboxConnection::GetTokenClientIdSecret(QString strclient_id, QString strsecret, QString strTenant,
                                                   QString& strError)
{
    strError.clear();
    CHttpsClient http;
    WriteInfoLogs("CCommonAsposeManager::GetTokenClientIdSecreat", __LINE__, __FILE__,
                  QStringLiteral("Request ExecuteAsync to get access token"), QStringLiteral("AccessToken"));
    WriteInfoLogs("CCommonAsposeManager::GetTokenClientIdSecreat", __LINE__, __FILE__,
                  QStringLiteral("Wait ExecuteAsync to get access token"), QStringLiteral("AccessToken"));
    QString strToken;
    ST_TOKEN_ERROR error;
    if (!CTokenRequest::Acquire(http, GetTokenEndpoint(), strTenant, strclient_id, strsecret,
                                QStringLiteral("https://") + GetEwsHost() + QStringLiteral("/.default"), strToken,
                                error)) {
        const QString strText = error.ComposedText();
        WriteDeepErrorLogs("CCommonAsposeManager::GetTokenClientIdSecreat", __LINE__, __FILE__, strText);
        strError = strText;
        return QString();
    }
    WriteInfoLogs("CCommonAsposeManager::GetTokenClientIdSecreat", __LINE__, __FILE__,
                  QStringLiteral("Access token retrieved."), QStringLiteral("AccessToken"));
    return strToken;
}

// The token is used twice: by a plain client for mailboxUri, and by an impersonating
// ExchangeService kept in m_clientNormalEWS that probes the Calendar folder. The plain client is
// returned when the probe succeeds or fails for any reason other than a group-mailbox refusal. A
// refusal is handled by opening the mailbox through a member, first from gstrListGroupMapping and
// then from the directory.
std::unique_ptr<IEWSClient> CMailboxConnection::LoginViaClientIdSecret(QString strclient_id, QString strsecret,
                                                                       QString strTenant, QString mailboxUri,
                                                                       QString& strError)
{
    strError.clear();
    const QString strToken = GetTokenClientIdSecret(strclient_id, strsecret, strTenant, strError);
    // An empty token is the failure signal; strError already holds the reason.
    if (strToken.isEmpty())
        return nullptr;

    const QString strUrl = GetEwsServiceUrl();
    // When the client cannot be created, the error is logged and left in strError, and nullptr is
    // returned.
    const auto plainClient = [&]() {
        std::unique_ptr<IEWSClient> pClient =
            EWSClient::GetEWSClient(strUrl, OAuthNetworkCredential{mailboxUri, strToken}, strError);
        if (!pClient)
            LogConnectionError("CCommonAsposeManager::LoginViaClientIdSecreat", __LINE__, __FILE__, strError);
        return pClient;
    };

    m_clientNormalEWS = std::make_unique<ExchangeService>();
    m_clientNormalEWS->SetCredentials(OAuthCredentials{strToken});
    m_clientNormalEWS->SetUrl(strUrl);
    m_clientNormalEWS->SetTimeout(gTimeout);
    m_clientNormalEWS->SetImpersonatedUserId(ImpersonatedUserId{mailboxUri});

    Folder calendar;
    QString strProbeError;
    if (Folder::Bind(*m_clientNormalEWS, WellKnownFolderName::Calendar, calendar, strProbeError))
        return plainClient();
    WriteDeepErrorLogs("CCommonAsposeManager::LoginViaClientIdSecreat", __LINE__, __FILE__, strProbeError);
    // A probe failure that is not a group refusal still returns the plain client.
    if (!IsGroupMailboxRefusal(m_clientNormalEWS->LastError()))
        return plainClient();

    // A group mailbox: open it as one of its members.
    const QString strGroup = mailboxUri.toLower();
    const auto itMember = gstrListGroupMapping.constFind(strGroup);
    if (itMember != gstrListGroupMapping.constEnd()) {
        const QString strMember = *itMember;
        QString strHeaderError;
        // The anchor names the group while impersonation moves to the member. The probe must pass
        // again before a client is built, and a failure here returns nullptr without trying the
        // directory.
        m_clientNormalEWS->AddHttpHeader(kAnchorHeader, strGroup, strHeaderError);
        m_clientNormalEWS->SetImpersonatedUserId(ImpersonatedUserId{strMember});
        if (!Folder::Bind(*m_clientNormalEWS, WellKnownFolderName::Calendar, calendar, strProbeError)) {
            LogConnectionError("CCommonAsposeManager::LoginViaClientIdSecreat", __LINE__, __FILE__, strProbeError);
            strError = strProbeError;
            return nullptr;
        }
        std::unique_ptr<IEWSClient> pClient =
            EWSClient::GetEWSClient(strUrl, OAuthNetworkCredential{strMember, strToken}, strError);
        if (!pClient) {
            LogConnectionError("CCommonAsposeManager::LoginViaClientIdSecreat", __LINE__, __FILE__, strError);
            return nullptr;
        }
        pClient->AddHeader(kAnchorHeader, strGroup);
        return pClient;
    }

    QList<QString> listGroups;
    QList<QString> listMembers;
    GetAllGroupsAndMembers(strclient_id, strsecret, strTenant, listGroups, listMembers, true, false, strGroup);
    // Groups and members are paired by index up to the shorter list. The first pair whose client
    // builds is added to the mapping, unless its group is already there, and returned.
    for (qsizetype i = 0; i < listGroups.size() && i < listMembers.size(); ++i) {
        std::unique_ptr<IEWSClient> pClient = GetEWSClientForGroup(listGroups[i], strToken, listMembers[i]);
        if (!pClient)
            continue;
        if (!gstrListGroupMapping.contains(listGroups[i]))
            gstrListGroupMapping.insert(listGroups[i], listMembers[i]);
        return pClient;
    }
    // When no member worked, the plain client for the group address is the last resort.
    return plainClient();
}

// Works on the shared m_clientNormalEWS, so it returns nullptr until LoginViaClientIdSecret has
// created that service.
std::unique_ptr<IEWSClient> CMailboxConnection::GetEWSClientForGroup(QString strGroupId, QString strAccessToken,
                                                                     QString strSmtp)
{
    if (!m_clientNormalEWS)
        return nullptr;
    // The anchor keeps the first group it was set to.
    QString strError;
    if (!m_clientNormalEWS->Transport().HasHeader(kAnchorMailboxHeader))
        m_clientNormalEWS->AddHttpHeader(kAnchorHeader, strGroupId, strError);
    m_clientNormalEWS->SetImpersonatedUserId(ImpersonatedUserId{strSmtp});
    Folder calendar;
    if (!Folder::Bind(*m_clientNormalEWS, WellKnownFolderName::Calendar, calendar, strError)) {
        WriteDeepErrorLogs("CCommonAsposeManager::GetEWSClientForGroup", __LINE__, __FILE__, strError);
        return nullptr;
    }
    std::unique_ptr<IEWSClient> pClient =
        EWSClient::GetEWSClient(GetEwsServiceUrl(), OAuthNetworkCredential{strSmtp, strAccessToken}, strError);
    if (!pClient) {
        WriteDeepErrorLogs("CCommonAsposeManager::GetEWSClientForGroup", __LINE__, __FILE__, strError);
        return nullptr;
    }
    // The returned client carries its own anchor for strGroupId, whatever the shared service
    // holds.
    pClient->AddHeader(kAnchorHeader, strGroupId);
    return pClient;
}
