/*
 * Builds a fake Exchange mail service with its token endpoint and Graph on one local HTTPS server,
 * and offers helpers that read back what the program sent and logged. Start brings up the server
 * first, then Exchange, the token endpoint and Graph. That order is needed because the token
 * endpoint's issue hook registers EWS tokens with Exchange, and Graph checks tokens through the
 * token endpoint. Start then writes the settings that point the program at these fakes.
 * EwsRequestsSeen reduces the server's request log to one record per EWS call, and TestDataFolder,
 * AllLogText and InfoLogText share one temporary data folder and read its log files back as text.
 */
#include "O365TestPeer.h"

#include "AppSettings.h"
#include "TestCertificates.h"
#include "TextFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

bool CO365TestPeer::Start(QString& strError, const QString& strCert, const QString& strKey,
                          const QMap<QString, QString>& mapExtraSettings)
{
    // The certificates are checked before anything starts; if they could not be built, their text
    // becomes strError and no server is started.
    const CTestCertificates& certs = TestCertificates();
    if (!certs.bOk) {
        strError = certs.strError;
        return false;
    }
    // An empty strCert or strKey falls back to the shared test certificate and key, so a test can
    // pass its own pair to serve a different certificate.
    if (!m_server.Start(strCert.isEmpty() ? certs.strServerCert : strCert,
                        strKey.isEmpty() ? certs.strServerKey : strKey, strError))
        return false;

    m_pExchange = std::make_unique<CFakeExchange>(m_server);
    // m2 is listed by Graph but has no Exchange mailbox, so it cannot open
    // the group; m1 can.
    for (const char* chMailbox : {kAdmin, kUser, kHostedUser, kMember1})
        m_pExchange->AddMailbox(QString::fromLatin1(chMailbox));
    m_pExchange->AddGroupMailbox(QString::fromLatin1(kGroup), {QString::fromLatin1(kMember1)});
    // The admin login gets the flag true and the member's login gets false; the login tests expect
    // the admin's impersonation to work and the member's to be refused.
    m_pExchange->AddLogin(QString::fromLatin1(kAdmin), QString::fromLatin1(kAdminPassword), true);
    m_pExchange->AddLogin(QString::fromLatin1(kMember1), QString::fromLatin1(kMember1Password), false);

    m_pTokens = std::make_unique<CFakeTokenEndpoint>(m_server);
    m_pTokens->AddTenant(QString::fromLatin1(kTenantId), {QString::fromLatin1(kTenantDomain)});
    m_pTokens->AddApplication(QString::fromLatin1(kTenantId), QString::fromLatin1(kClientId),
                              QString::fromLatin1(kSecret));
    m_pTokens->AllowScope(GraphScope());
    m_pTokens->AllowScope(EwsScope());
    // The hook captures a raw Exchange pointer and a copy of the scope, not this. Only tokens
    // issued for the EWS scope become Exchange app tokens, so a Graph-scoped token stays unknown
    // to EWS.
    const QString strEwsScope = EwsScope();
    CFakeExchange* pExchange = m_pExchange.get();
    m_pTokens->SetIssueHook([pExchange, strEwsScope](const ST_FAKE_ISSUED_TOKEN& issued) {
        if (issued.strScope == strEwsScope)
            pExchange->AddAppToken(issued.strToken, true);
    });

    // Graph is given the token endpoint and GraphScope, so m_pTokens must already exist here.
    m_pGraph = std::make_unique<CFakeGraph>(m_server, *m_pTokens, GraphScope());
    // Paging links are built on GraphEndpoint, so a followed next link reaches the same fake at
    // 127.0.0.1.
    m_pGraph->SetNextLinkBase(GraphEndpoint());
    // Users get ids of the form "id-" plus the address; kHostedUser is absent from Graph, while
    // kMember2 is listed even though it has no mailbox.
    for (const char* chUser : {kAdmin, kUser, kMember1, kMember2})
        m_pGraph->AddUser({QStringLiteral("id-") + QString::fromLatin1(chUser), QString::fromLatin1(chUser), true});
    // The third member has an empty address and a device type, which lets tests check that only
    // members with mail are tried.
    m_pGraph->AddGroup({QString::fromLatin1(kGroupId), QString::fromLatin1(kGroup), true,
                        {{QStringLiteral("mid-1"), QString::fromLatin1(kMember1)},
                         {QStringLiteral("mid-2"), QString::fromLatin1(kMember2)},
                         {QStringLiteral("mid-3"), QString(), QStringLiteral("#microsoft.graph.device")}}});

    // These are the base settings; insert replaces an existing key, so any entry in
    // mapExtraSettings with the same key overrides one of them, and any other key is added.
    QMap<QString, QString> mapSettings{{QStringLiteral("ExtraCaFile"), certs.strCaFile},
                                       {QStringLiteral("TokenEndpoint"), m_server.BaseUrl()},
                                       {QStringLiteral("GraphEndpoint"), GraphEndpoint()},
                                       {QStringLiteral("EwsHost"), m_server.HostAndPort()},
                                       {QStringLiteral("DataFolder"), TestDataFolder()}};
    for (auto it = mapExtraSettings.constBegin(); it != mapExtraSettings.constEnd(); ++it)
        mapSettings.insert(it.key(), it.value());
    // The merged map is kept so a test can build its own settings from it.
    m_mapSettings = mapSettings;
    m_pSettings = std::make_unique<CScopedSettings>(mapSettings);
    // The fakes are already built when the TLS settings are applied, but this call alone decides
    // Start's result.
    return ApplyTlsSettings(strError);
}

QList<ST_EWS_SEEN> EwsRequestsSeen(const CFakeHttpsServer& server)
{
    // Captures the local name of the first element inside the SOAP Body and skips any namespace
    // prefix; for example, <s:Body><m:GetFolder> gives GetFolder.
    static const QRegularExpression reOperation(QStringLiteral("<(?:[A-Za-z0-9]+:)?Body[^>]*>\\s*<(?:[A-Za-z0-9]+:)?([A-Za-z]+)"));
    // The non-greedy match with DotMatchesEverything takes the first SmtpAddress after the
    // impersonation element, even across line breaks; when nothing matches, the capture is empty.
    static const QRegularExpression reImpersonation(
        QStringLiteral("ExchangeImpersonation>.*?SmtpAddress>([^<]*)<"),
        QRegularExpression::DotMatchesEverythingOption);
    QList<ST_EWS_SEEN> listSeen;
    for (const CFakeLoggedExchange& exchange : server.RequestLog()) {
        // Only requests to the EWS path count; token and Graph requests on the same server are
        // skipped.
        if (exchange.request.strPath != QLatin1String(CFakeExchange::EwsPath))
            continue;
        ST_EWS_SEEN seen;
        const QString strBody = QString::fromUtf8(exchange.request.body);
        seen.strOperation = reOperation.match(strBody).captured(1);
        seen.strImpersonated = reImpersonation.match(strBody).captured(1);
        // Header names are compared without case; a repeated X-AnchorMailbox is counted each time
        // and the last value is kept.
        for (const auto& header : exchange.request.listHeaders) {
            if (header.first.compare("X-AnchorMailbox", Qt::CaseInsensitive) == 0) {
                ++seen.nAnchorHeaders;
                seen.strAnchor = QString::fromUtf8(header.second);
            }
            if (header.first.compare("Host", Qt::CaseInsensitive) == 0)
                seen.strHost = QString::fromUtf8(header.second);
            // Only the part before the first space is kept, so "Bearer abc" gives Bearer.
            if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0)
                seen.strAuthScheme = QString::fromUtf8(header.second.split(' ').value(0));
        }
        seen.nStatus = exchange.reply.nStatus;
        // A 401 to a request without an Authorization header is dropped; a 401 to a request that
        // carried credentials is kept.
        if (seen.strAuthScheme.isEmpty() && seen.nStatus == 401)
            continue;
        listSeen.append(seen);
    }
    return listSeen;
}

QString TestDataFolder()
{
    // The static directory is shared by every test in the process and lives until the program
    // exits.
    static QTemporaryDir dir;
    // The static initializer makes both log folders once, on the first call.
    static const bool bMade = QDir(dir.path()).mkpath(QStringLiteral("INFO_LOGS"))
                              && QDir(dir.path()).mkpath(QStringLiteral("DEEP_LOGS"));
    Q_UNUSED(bMade);
    // The trailing slash lets callers append a folder name directly, as InfoLogText does.
    return dir.path() + QLatin1Char('/');
}

namespace {
// Joins every file under strFolder, subfolders included, whose name starts with strNameStart; an
// empty prefix matches every file.
QString ReadLogs(const QString& strFolder, const QString& strNameStart)
{
    QString strText;
    QStringList listFiles;
    QDirIterator it(strFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(strNameStart))
            listFiles << it.filePath();
    }
    // Sorting the paths makes the text follow file-path order rather than the order in which the
    // directory is walked.
    listFiles.sort();
    for (const QString& strFile : listFiles) {
        QByteArray bytes;
        QString strError;
        // Files that cannot be read are skipped; the rest are decoded as UTF-16 little-endian.
        if (ReadFileBytes(strFile, bytes, strError))
            strText += DecodeUtf16Le(bytes);
    }
    return strText;
}
} // namespace

QString AllLogText(const QString& strDataFolder)
{
    // The empty prefix takes INFO_LOGS and DEEP_LOGS together.
    return ReadLogs(strDataFolder.isEmpty() ? TestDataFolder() : strDataFolder, QString());
}

QString InfoLogText(const QString& strLogName)
{
    // This reads files under INFO_LOGS whose names start with the log name plus "_Info", for
    // example ConnectionError_Info.
    return ReadLogs(TestDataFolder() + QStringLiteral("INFO_LOGS"), strLogName + QStringLiteral("_Info"));
}
