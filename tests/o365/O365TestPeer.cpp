#include "O365TestPeer.h"

#include "AppSettings.h"
#include "TestCertificates.h"

bool CO365TestPeer::Start(QString& strError, const QString& strCert, const QString& strKey,
                          const QMap<QString, QString>& mapExtraSettings)
{
    const CTestCertificates& certs = TestCertificates();
    if (!certs.bOk) {
        strError = certs.strError;
        return false;
    }
    if (!m_server.Start(strCert.isEmpty() ? certs.strServerCert : strCert,
                        strKey.isEmpty() ? certs.strServerKey : strKey, strError))
        return false;
    m_pTokens = std::make_unique<CFakeTokenEndpoint>(m_server);
    m_pTokens->AddTenant(QString::fromLatin1(kTenantId), {QString::fromLatin1(kTenantDomain)});
    m_pTokens->AddApplication(QString::fromLatin1(kTenantId), QString::fromLatin1(kClientId),
                              QString::fromLatin1(kSecret));
    m_pTokens->AllowScope(GraphScope());
    m_pTokens->AllowScope(EwsScope());
    m_pGraph = std::make_unique<CFakeGraph>(m_server, *m_pTokens, GraphScope());
    m_pGraph->SetNextLinkBase(GraphEndpoint());

    QMap<QString, QString> mapSettings{{QStringLiteral("ExtraCaFile"), certs.strCaFile},
                                       {QStringLiteral("TokenEndpoint"), m_server.BaseUrl()},
                                       {QStringLiteral("GraphEndpoint"), GraphEndpoint()},
                                       {QStringLiteral("EwsHost"), m_server.HostAndPort()}};
    for (auto it = mapExtraSettings.constBegin(); it != mapExtraSettings.constEnd(); ++it)
        mapSettings.insert(it.key(), it.value());
    m_pSettings = std::make_unique<CScopedSettings>(mapSettings);
    return ApplyTlsSettings(strError);
}
