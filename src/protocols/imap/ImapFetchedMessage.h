#pragma once
// A message fetched from the server: the bytes of BODY[] exactly as sent,
// with its flags and internal date.
#include <QByteArray>
#include <QList>
#include <QString>

class CImapFetchedMessage
{
public:
    quint32 m_nSequenceNumber = 0;
    quint32 m_nUid = 0;
    QList<QByteArray> m_listFlags;
    QByteArray m_baInternalDate;
    QByteArray m_baMime;

    bool HasFlag(const char* chFlag) const;
};
