#include "DirectoryListingLimits.h"

#include "AppSettings.h"

int GetDirectoryMaxRequests()
{
    constexpr int kDefaultMaxRequests = 20000;
    const int nValue = CAppSettings::IntValue(QStringLiteral("DirectoryMaxRequests"), kDefaultMaxRequests);
    return nValue > 0 ? nValue : kDefaultMaxRequests;
}

QString IncompleteListText(const QString& strReason)
{
    return QStringLiteral("The mailbox list of the server is incomplete: ") + strReason;
}

QString RequestLimitReason(int nMaxRequests)
{
    return QStringLiteral("the listing ended after %1 requests.").arg(nMaxRequests);
}
