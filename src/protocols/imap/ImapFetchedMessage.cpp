#include "ImapFetchedMessage.h"

#include "TextFiles.h"

bool CImapFetchedMessage::HasFlag(const char* chFlag) const
{
    for (const QByteArray& baFlag : m_listFlags)
    {
        if (baFlag.compare(chFlag, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool CImapFetchedMessage::SaveEml(const QString& strPath, QString& strError) const
{
    return WriteFileBytes(strPath, m_baMime, strError);
}
