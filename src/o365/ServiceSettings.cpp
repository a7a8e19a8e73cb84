/*
 * Gives the service addresses of the destination. Each one reads its setting with a built-in
 * default, trims blanks and, for the token and Graph endpoints, drops trailing slashes so that
 * callers can append a path.
 */
#include "ServiceSettings.h"

#include "AppSettings.h"

namespace {
QString TrimmedEndpoint(const char* chKey, const char* chDefault)
{
    QString strValue = CAppSettings::Value(QString::fromLatin1(chKey), QString::fromLatin1(chDefault)).trimmed();
    while (strValue.endsWith(QLatin1Char('/')))
        strValue.chop(1);
    return strValue;
}
} // namespace

QString GetEwsHost()
{
    return CAppSettings::Value(QStringLiteral("EwsHost"), QStringLiteral("outlook.office365.com")).trimmed();
}

QString GetTokenEndpoint()
{
    return TrimmedEndpoint("TokenEndpoint", "https://login.microsoftonline.com");
}

QString GetGraphEndpoint()
{
    return TrimmedEndpoint("GraphEndpoint", "https://graph.microsoft.com");
}

QString GetHostedMailDomainSuffix()
{
    return CAppSettings::Value(QStringLiteral("HostedMailDomainSuffix"));
}

bool ContainsHostedMailDomainSuffix(const QString& strAddress)
{
    const QString strSuffix = GetHostedMailDomainSuffix();
    // The emptiness check is needed because contains() with an empty text is true for every
    // address. Without it, an unset suffix would match all addresses.
    return !strSuffix.isEmpty() && strAddress.contains(strSuffix, Qt::CaseSensitive);
}

QString GetEwsServiceUrl(const QString& strServer)
{
    const QString strHost = strServer.isEmpty() ? GetEwsHost() : strServer;
    return QStringLiteral("https://") + strHost + QStringLiteral("/ews/exchange.asmx");
}
