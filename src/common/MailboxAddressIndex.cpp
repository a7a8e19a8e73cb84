/*
 * Keeps two hash tables from address to position, one keyed by the exact text and one by the
 * ASCII-lowered text, both filled in insertion order. Find tries the exact table first, so an
 * exact match wins over an earlier match that differs only in case.
 */
#include "MailboxAddressIndex.h"

CMailboxAddressIndex::CMailboxAddressIndex(const QList<QString>& listAddresses)
{
    m_mapExact.reserve(listAddresses.size());
    m_mapFolded.reserve(listAddresses.size());
    for (const QString& strAddress : listAddresses)
        Append(strAddress);
}

void CMailboxAddressIndex::Append(const QString& strAddress)
{
    // A repeated address keeps its first position, but the count still grows, so positions stay
    // aligned with the input list.
    if (!m_mapExact.contains(strAddress))
        m_mapExact.insert(strAddress, m_nCount);
    const QString strFolded = FoldAsciiCase(strAddress);
    if (!m_mapFolded.contains(strFolded))
        m_mapFolded.insert(strFolded, m_nCount);
    ++m_nCount;
}

qsizetype CMailboxAddressIndex::Find(const QString& strAddress) const
{
    const auto exact = m_mapExact.constFind(strAddress);
    if (exact != m_mapExact.constEnd())
        return exact.value();
    // Example: with 'Ann@x' at 0 and 'ann@x' at 1, 'ann@x' finds 1 exactly, while 'ANN@X' finds 0
    // through the folded table.
    return m_mapFolded.value(FoldAsciiCase(strAddress), -1);
}

bool CMailboxAddressIndex::IsSameMailbox(const QString& strFirst, const QString& strSecond)
{
    return strFirst == strSecond || FoldAsciiCase(strFirst) == FoldAsciiCase(strSecond);
}

QString CMailboxAddressIndex::FoldAsciiCase(const QString& strAddress)
{
    QString strFolded = strAddress;
    for (QChar& ch : strFolded) {
        // Only A to Z are lowered, so the result never depends on locale; 'É' stays unchanged.
        if (ch.unicode() >= u'A' && ch.unicode() <= u'Z')
            ch = QChar(char16_t(ch.unicode() + (u'a' - u'A')));
    }
    return strFolded;
}
