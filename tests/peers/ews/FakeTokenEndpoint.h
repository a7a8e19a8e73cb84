#pragma once
// The identity platform's client-credentials token endpoint, on the fake
// HTTPS server: POST /<tenant>/oauth2/v2.0/token with a form body. Tenants
// (by id and by domain), application registrations with their secrets, and
// the scopes that may be asked for are configured by the test; answers and
// refusals are shaped like the real service's (JSON with error,
// error_description carrying trace lines, error_codes, ...). Every token it
// issues is registered with the server as a bearer token of the client id.
#include "FakeHttpsServer.h"

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <functional>

struct ST_FAKE_ISSUED_TOKEN
{
    QString strToken;
    QString strClientId;
    QString strTenantId;
    QString strScope;
};

class CFakeTokenEndpoint
{
public:
    explicit CFakeTokenEndpoint(CFakeHttpsServer& server);

    // A tenant known by its id and any number of domain names.
    void AddTenant(const QString& strTenantId, const QStringList& listDomains = {});
    // A name that is answered as an unknown tenant (AADSTS90002).
    void AddUnknownTenant(const QString& strName);
    void AddApplication(const QString& strTenantId, const QString& strClientId, const QString& strSecret);
    // A resource scope that may be asked for ("https://host/.default").
    void AllowScope(const QString& strScope);

    // Called on the server thread for every token issued (after it is
    // registered with the server), e.g. to give EWS tokens their rights.
    void SetIssueHook(std::function<void(const ST_FAKE_ISSUED_TOKEN&)> fnHook);

    // Tokens issued so far, oldest first.
    QList<ST_FAKE_ISSUED_TOKEN> IssuedTokens() const;
    // The scope a token was issued for; "" for an unknown token.
    QString ScopeOfToken(const QString& strToken) const;
    // Raw form bodies received, oldest first.
    QList<QByteArray> RequestBodies() const;

private:
    struct Application
    {
        QString strTenantId;
        QString strSecret;
    };

    CFakeHttpReply Handle(const CFakeHttpRequest& request, const QString& strTenantName);
    void AddRouteFor(const QString& strTenantName);
    static CFakeHttpReply Error(int nStatus, const QByteArray& strError, int nCode, const QString& strDescription);

    CFakeHttpsServer& m_server;
    mutable QMutex m_mutex;
    QMap<QString, QString> m_mapTenantNames; // name (id or domain, lower case) -> tenant id
    QMap<QString, Application> m_mapApplications;
    QSet<QString> m_setScopes;
    QList<ST_FAKE_ISSUED_TOKEN> m_listIssued;
    QList<QByteArray> m_listBodies;
    std::function<void(const ST_FAKE_ISSUED_TOKEN&)> m_fnIssueHook;
    int m_nNextToken = 1;
};
