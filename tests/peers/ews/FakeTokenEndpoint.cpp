/*
 * Serves the token endpoint for several tenant names on the shared server, and keeps its own
 * configuration and history under its own mutex. AddTenant and AddUnknownTenant register one POST
 * route per name. Each route passes its name to Handle, which checks tenant, form, client, secret
 * and scope in that order, then returns either an error JSON or a new token. An issued token is
 * recorded, registered with the server as the client's bearer token and then passed to the hook.
 */
#include "FakeTokenEndpoint.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

// Routes capture this, so the endpoint must outlive any request the server can still dispatch to
// it.
CFakeTokenEndpoint::CFakeTokenEndpoint(CFakeHttpsServer& server)
    : m_server(server)
{
}

void CFakeTokenEndpoint::AddRouteFor(const QString& strTenantName)
{
    // POST only and without login. The server compares paths exactly, so the route answers only
    // the name as spelled here, while Handle looks tenants up in lower case.
    m_server.AddRoute(
        "POST", QLatin1Char('/') + strTenantName + QStringLiteral("/oauth2/v2.0/token"),
        [this, strTenantName](const CFakeHttpRequest& request) { return Handle(request, strTenantName); }, false);
}

void CFakeTokenEndpoint::AddTenant(const QString& strTenantId, const QStringList& listDomains)
{
    QStringList listNames = listDomains;
    // The tenant id itself is one of the names.
    listNames.prepend(strTenantId);
    for (const QString& strName : listNames) {
        {
            // The endpoint's lock is released before AddRouteFor takes the server's mutex, so the
            // two are never held together.
            QMutexLocker lock(&m_mutex);
            m_mapTenantNames.insert(strName.toLower(), strTenantId);
        }
        AddRouteFor(strName);
    }
}

void CFakeTokenEndpoint::AddUnknownTenant(const QString& strName)
{
    // No name entry is added, so Handle answers this route with 400 and code 90002.
    AddRouteFor(strName);
}

void CFakeTokenEndpoint::AddApplication(const QString& strTenantId, const QString& strClientId,
                                        const QString& strSecret)
{
    QMutexLocker lock(&m_mutex);
    // A later registration of the same client id replaces the earlier one, tenant included.
    m_mapApplications.insert(strClientId, {strTenantId, strSecret});
}

void CFakeTokenEndpoint::AllowScope(const QString& strScope)
{
    QMutexLocker lock(&m_mutex);
    m_setScopes.insert(strScope);
}

void CFakeTokenEndpoint::SetIssueHook(std::function<void(const ST_FAKE_ISSUED_TOKEN&)> fnHook)
{
    QMutexLocker lock(&m_mutex);
    m_fnIssueHook = std::move(fnHook);
}

QList<ST_FAKE_ISSUED_TOKEN> CFakeTokenEndpoint::IssuedTokens() const
{
    QMutexLocker lock(&m_mutex);
    return m_listIssued;
}

QString CFakeTokenEndpoint::ScopeOfToken(const QString& strToken) const
{
    QMutexLocker lock(&m_mutex);
    for (const ST_FAKE_ISSUED_TOKEN& issued : m_listIssued) {
        if (issued.strToken == strToken)
            return issued.strScope;
    }
    return QString();
}

QList<QByteArray> CFakeTokenEndpoint::RequestBodies() const
{
    QMutexLocker lock(&m_mutex);
    return m_listBodies;
}

CFakeHttpReply CFakeTokenEndpoint::Error(int nStatus, const QByteArray& strError, int nCode,
                                         const QString& strDescription)
{
    // Trace and correlation ids are separate fresh UUIDs, each used both in the description text
    // and in its own field.
    const QString strTrace = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString strCorrelation = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString strTime = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
    QJsonObject obj;
    obj.insert(QStringLiteral("error"), QString::fromLatin1(strError));
    // arg(nCode) fills %1 first, then the multi-argument arg fills %2 to %5 in one pass.
    obj.insert(QStringLiteral("error_description"),
               QStringLiteral("AADSTS%1: %2\r\nTrace ID: %3\r\nCorrelation ID: %4\r\nTimestamp: %5")
                   .arg(nCode)
                   .arg(strDescription, strTrace, strCorrelation, strTime));
    obj.insert(QStringLiteral("error_codes"), QJsonArray{nCode});
    obj.insert(QStringLiteral("timestamp"), strTime);
    obj.insert(QStringLiteral("trace_id"), strTrace);
    obj.insert(QStringLiteral("correlation_id"), strCorrelation);
    obj.insert(QStringLiteral("error_uri"),
               QStringLiteral("https://login.microsoftonline.com/error?code=%1").arg(nCode));
    return CFakeHttpReply::Text(nStatus, "application/json; charset=utf-8",
                                QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

CFakeHttpReply CFakeTokenEndpoint::Handle(const CFakeHttpRequest& request, const QString& strTenantName)
{
    QMutexLocker lock(&m_mutex);
    // Every body is recorded, including those of refused requests.
    m_listBodies.append(request.body);

    const auto itTenant = m_mapTenantNames.constFind(strTenantName.toLower());
    if (itTenant == m_mapTenantNames.constEnd()) {
        return Error(400, "invalid_request", 90002,
                     QStringLiteral("Tenant '%1' not found. Check to make sure you have the correct tenant ID and "
                                    "are signing into the correct cloud. Check with your subscription "
                                    "administrator, this may happen if there are no active subscriptions for the "
                                    "tenant.")
                         .arg(strTenantName));
    }
    const QString strTenantId = *itTenant;
    // Prefix match on the lower-cased header, so parameters such as a charset still pass.
    if (!request.Header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded")) {
        return Error(400, "invalid_request", 900144,
                     QStringLiteral("The request body must contain the following parameter: 'grant_type'."));
    }
    // Form fields: '+' stands for a blank, then percent-decoding.
    QByteArray body = request.body;
    // QUrlQuery does not read '+' as a blank, so it is replaced before parsing.
    body.replace('+', ' ');
    const QUrlQuery form(QString::fromUtf8(body));
    const auto field = [&form](const char* chName) {
        return form.queryItemValue(QString::fromLatin1(chName), QUrl::FullyDecoded);
    };
    // A missing field reads as an empty string, so it fails this check and the later ones.
    if (field("grant_type") != QLatin1String("client_credentials")) {
        return Error(400, "unsupported_grant_type", 70003,
                     QStringLiteral("The app requested an unsupported grant type."));
    }
    const QString strClientId = field("client_id");
    const auto itApp = m_mapApplications.constFind(strClientId);
    // The application must belong to the tenant resolved from the path, so the tenant id and any
    // of its domains work alike here.
    if (itApp == m_mapApplications.constEnd() || itApp->strTenantId != strTenantId) {
        return Error(400, "unauthorized_client", 700016,
                     QStringLiteral("Application with identifier '%1' was not found in the directory '%2'. This "
                                    "can happen if the application has not been installed by the administrator of "
                                    "the tenant or consented to by any user in the tenant. You may have sent your "
                                    "authentication request to the wrong tenant.")
                         .arg(strClientId, strTenantName));
    }
    if (field("client_secret") != itApp->strSecret) {
        return Error(401, "invalid_client", 7000215,
                     QStringLiteral("Invalid client secret provided. Ensure the secret being sent in the request is "
                                    "the client secret value, not the client secret ID, for a secret added to app "
                                    "'%1'.")
                         .arg(strClientId));
    }
    const QString strScope = field("scope");
    // Exact string match; an empty scope passes only if AllowScope was called with "".
    if (!m_setScopes.contains(strScope)) {
        return Error(400, "invalid_scope", 70011,
                     QStringLiteral("The provided value for the input parameter 'scope' is not valid. The scope %1 "
                                    "is not valid.")
                         .arg(strScope));
    }

    ST_FAKE_ISSUED_TOKEN issued;
    // The counter makes tokens unique and ordered, and Id128 appends 32 hex digits, e.g.
    // "fake-token-1-" followed by them.
    issued.strToken = QStringLiteral("fake-token-%1-%2").arg(m_nNextToken++).arg(
        QUuid::createUuid().toString(QUuid::Id128));
    issued.strClientId = strClientId;
    issued.strTenantId = strTenantId;
    issued.strScope = strScope;
    m_listIssued.append(issued);
    // The hook is copied while locked and called after unlocking, so it may call this endpoint's
    // locked methods without deadlocking on the non-recursive mutex.
    const auto fnHook = m_fnIssueHook;
    lock.unlock();
    // The owner is the client id, which becomes request.strUser on later Bearer requests.
    m_server.AddBearerToken(issued.strToken, strClientId);
    if (fnHook)
        fnHook(issued);

    QJsonObject obj;
    obj.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    // The expiry is only reported; the server keeps the token until RemoveBearerToken is called.
    obj.insert(QStringLiteral("expires_in"), 3599);
    obj.insert(QStringLiteral("ext_expires_in"), 3599);
    obj.insert(QStringLiteral("access_token"), issued.strToken);
    return CFakeHttpReply::Text(200, "application/json; charset=utf-8",
                                QJsonDocument(obj).toJson(QJsonDocument::Compact));
}
