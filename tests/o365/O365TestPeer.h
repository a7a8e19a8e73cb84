#pragma once
// The fake Exchange server with its token endpoint and Graph, and the
// settings that point the program at it. One tenant, one application.
#include "FakeGraph.h"
#include "FakeHttpsServer.h"
#include "FakeTokenEndpoint.h"
#include "TestSupport.h"

#include <QMap>
#include <memory>

class CO365TestPeer
{
public:
    static constexpr const char* kTenantId = "0a1b2c3d-0000-4000-8000-00000000abcd";
    static constexpr const char* kTenantDomain = "contoso.test";
    static constexpr const char* kClientId = "11112222-3333-4444-5555-666677778888";
    static constexpr const char* kSecret = "Sec+ret&=Value/1";

    // Starts the server with the given certificate (the trusted localhost one
    // when empty) and writes the settings. False with a text on failure.
    bool Start(QString& strError, const QString& strCert = QString(), const QString& strKey = QString(),
               const QMap<QString, QString>& mapExtraSettings = {});

    // Graph is reached as 127.0.0.1 and EWS as localhost, so that the two
    // scopes differ and a token of one is refused by the other.
    QString GraphEndpoint() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.Port()); }
    QString GraphScope() const { return GraphEndpoint() + QStringLiteral("/.default"); }
    QString EwsScope() const { return m_server.BaseUrl() + QStringLiteral("/.default"); }

    CFakeHttpsServer m_server;
    std::unique_ptr<CFakeTokenEndpoint> m_pTokens;
    std::unique_ptr<CFakeGraph> m_pGraph;
    std::unique_ptr<CScopedSettings> m_pSettings;
};
