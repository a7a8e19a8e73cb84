/*
 * Caps the requests of one directory listing at a configured limit, using the default when the
 * setting is unset or not positive.
 */
#include "DirectoryRequestBudget.h"

#include "AppSettings.h"

namespace {
constexpr int kDefaultMaxRequests = 20000;
} // namespace

CDirectoryRequestBudget::CDirectoryRequestBudget()
{
    const int nValue = CAppSettings::IntValue(QStringLiteral("DirectoryMaxRequests"), kDefaultMaxRequests);
    m_nMaxRequests = nValue > 0 ? nValue : kDefaultMaxRequests;
}

bool CDirectoryRequestBudget::Take(QString& strReason)
{
    // The equality test stops the count at the limit. With 20000, the first 20000 calls succeed
    // and each later call fails without counting.
    if (m_nRequests == m_nMaxRequests) {
        strReason = QStringLiteral("the listing ended after %1 requests.").arg(m_nMaxRequests);
        return false;
    }
    ++m_nRequests;
    return true;
}
