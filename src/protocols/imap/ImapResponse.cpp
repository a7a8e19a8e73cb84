/*
 * Typed reads of parsed response tokens; a token of the wrong kind gives empty bytes or -1.
 */
#include "ImapResponse.h"

bool CImapToken::IsAtom(const char* chText) const
{
    return m_nType == Atom && m_baValue.compare(chText, Qt::CaseInsensitive) == 0;
}

QByteArray CImapToken::Text() const
{
    return (m_nType == Atom || m_nType == String) ? m_baValue : QByteArray();
}

qint64 CImapToken::Number() const
{
    if (m_nType != Atom || m_baValue.isEmpty())
        return -1;
    bool bOk = false;
    const qint64 nValue = m_baValue.toLongLong(&bOk);
    // Signed text is refused: a negative value fails the range check and a leading '+' fails the
    // first-byte check.
    return (bOk && nValue >= 0 && m_baValue.at(0) != '+') ? nValue : -1;
}
