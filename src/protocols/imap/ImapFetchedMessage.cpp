/*
 * Looks up a flag among the message's flags, ignoring case: "\seen" matches "\Seen".
 */
#include "ImapFetchedMessage.h"

bool CImapFetchedMessage::HasFlag(const char* chFlag) const
{
    for (const QByteArray& baFlag : m_listFlags)
    {
        if (baFlag.compare(chFlag, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
