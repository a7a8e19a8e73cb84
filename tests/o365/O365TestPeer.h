#pragma once
// The fake Exchange server with its token endpoint and Graph, and the
// settings that point the program at it: one tenant with one application, an
// administrator who may impersonate, a few mailboxes and a group mailbox.
#include "FakeExchange.h"
#include "FakeGraph.h"
#include "FakeHttpsServer.h"
#include "FakeTokenEndpoint.h"
#include "TestSupport.h"

#include <QMap>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& strText, std::ostream* pStream)
{
    *pStream << '"' << strText.toStdString() << '"';
}

class CO365TestPeer
{
public:
    static constexpr const char* kTenantId = "0a1b2c3d-0000-4000-8000-00000000abcd";
    static constexpr const char* kTenantDomain = "contoso.test";
    static constexpr const char* kClientId = "11112222-3333-4444-5555-666677778888";
    static constexpr const char* kSecret = "Sec+ret&=Value/1";
    static constexpr const char* kAdmin = "admin@contoso.test";
    static constexpr const char* kAdminPassword = "Adm1n&P@ss";
    static constexpr const char* kUser = "user1@contoso.test";
    static constexpr const char* kHostedUser = "user2@hosted.example";
    static constexpr const char* kHostedSuffix = "hosted.example";
    // Graph lists its members m1, m2 and a device without mail; only m1 can
    // open the group mailbox.
    static constexpr const char* kGroup = "team@contoso.test";
    static constexpr const char* kGroupId = "9f0e0000-0000-0000-0000-00000000team";
    static constexpr const char* kMember1 = "m1@contoso.test";
    static constexpr const char* kMember2 = "m2@contoso.test";
    static constexpr const char* kMember1Password = "Member1";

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
    std::unique_ptr<CFakeExchange> m_pExchange;
    std::unique_ptr<CScopedSettings> m_pSettings;
    // The settings written by Start, for a test that adds one of its own.
    QMap<QString, QString> m_mapSettings;
};

// One EWS request as the fake received it. The unauthenticated first
// requests that only fetch the server's login challenge are left out.
struct ST_EWS_SEEN
{
    QString strOperation;
    QString strHost;          // Host header
    QString strAnchor;        // X-AnchorMailbox, "" when absent
    int nAnchorHeaders = 0;
    QString strImpersonated;  // SmtpAddress of ExchangeImpersonation, "" when none
    QString strAuthScheme;
    int nStatus = 0;
};
QList<ST_EWS_SEEN> EwsRequestsSeen(const CFakeHttpsServer& server);

// Data folder of the whole test program, with INFO_LOGS and DEEP_LOGS, so
// that the records can be read back.
QString TestDataFolder();
// Every log record written so far, all files together, as text; in the
// test program's data folder unless another is given.
QString AllLogText(const QString& strDataFolder = QString());
// The info records of one log name, in file order.
QString InfoLogText(const QString& strLogName);
