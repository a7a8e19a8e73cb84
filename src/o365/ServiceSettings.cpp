#include "ServiceSettings.h"

#include "AppSettings.h"

namespace {
CString TrimmedEndpoint(const char* chKey, const char* chDefault)
{
    CString strValue = CAppSettings::Value(QString::fromLatin1(chKey), QString::fromLatin1(chDefault)).trimmed();
    while (strValue.endsWith(QLatin1Char('/')))
        strValue.chop(1);
    return strValue;
}
} // namespace

CString GetEwsHost()
{
    return CAppSettings::Value(QStringLiteral("EwsHost"), QStringLiteral("outlook.office365.com")).trimmed();
}

CString GetTokenEndpoint()
{
    return TrimmedEndpoint("TokenEndpoint", "https://login.microsoftonline.com");
}

CString GetGraphEndpoint()
{
    return TrimmedEndpoint("GraphEndpoint", "https://graph.microsoft.com");
}

CString GetHostedMailDomainSuffix()
{
    return CAppSettings::Value(QStringLiteral("HostedMailDomainSuffix"));
}

bool ContainsHostedMailDomainSuffix(const CString& strAddress)
{
    const CString strSuffix = GetHostedMailDomainSuffix();
    return !strSuffix.isEmpty() && strAddress.contains(strSuffix, Qt::CaseSensitive);
}

CString GetEwsServiceUrl(const CString& strServer)
{
    const CString strHost = strServer.isEmpty() ? GetEwsHost() : strServer;
    return QStringLiteral("https://") + strHost + QStringLiteral("/ews/exchange.asmx");
}
