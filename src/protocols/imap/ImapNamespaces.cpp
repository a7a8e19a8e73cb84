/*
 * Decides whether a folder id is the user's own from the NAMESPACE prefixes. The longest prefix
 * that holds the id decides.
 */
#include "ImapNamespaces.h"

namespace
{
bool PrefixHolds(const CImapNamespace& space, const QString& strId)
{
    return strId.startsWith(space.m_strPrefix) ||
           (!space.m_strDelimiter.isEmpty() && strId + space.m_strDelimiter == space.m_strPrefix);
}
} // namespace

bool CImapNamespaces::IsPersonal(const QString& strId) const
{
    if (strId == QLatin1String("INBOX"))
        return true;
    qsizetype nBest = -1;
    bool bPersonal = true;
    auto consider = [&](const QList<CImapNamespace>& listSpaces, bool bOwn) {
        for (const CImapNamespace& space : listSpaces)
        {
            // The test is strictly longer, so for prefixes of equal length the earlier list wins,
            // personal first. An empty prefix (length 0) still beats the start value -1 and holds
            // every id.
            if (space.m_strPrefix.size() > nBest && PrefixHolds(space, strId))
            {
                nBest = space.m_strPrefix.size();
                bPersonal = bOwn;
            }
        }
    };
    consider(m_listPersonal, true);
    consider(m_listOtherUsers, false);
    consider(m_listShared, false);
    return bPersonal;
}
