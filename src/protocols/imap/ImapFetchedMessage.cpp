#include "ImapFetchedMessage.h"

#include <QFile>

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
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    {
        strError = "Cannot write the message file: " + file.errorString();
        return false;
    }
    if (file.write(m_baMime) != m_baMime.size() || !file.flush())
    {
        strError = "Cannot write the message file: " + file.errorString();
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}
