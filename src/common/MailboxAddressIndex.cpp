#include "MailboxAddressIndex.h"

CMailboxAddressIndex::CMailboxAddressIndex(const QList<CString>& listAddresses)
{
    m_mapExact.reserve(listAddresses.size());
    m_mapFolded.reserve(listAddresses.size());
    for (const CString& strAddress : listAddresses)
        Append(strAddress);
}

void CMailboxAddressIndex::Append(const CString& strAddress)
{
    if (!m_mapExact.contains(strAddress))
        m_mapExact.insert(strAddress, m_nCount);
    const CString strFolded = FoldAsciiCase(strAddress);
    if (!m_mapFolded.contains(strFolded))
        m_mapFolded.insert(strFolded, m_nCount);
    ++m_nCount;
}

qsizetype CMailboxAddressIndex::Find(const CString& strAddress) const
{
    const auto exact = m_mapExact.constFind(strAddress);
    if (exact != m_mapExact.constEnd())
        return exact.value();
    return m_mapFolded.value(FoldAsciiCase(strAddress), -1);
}

bool CMailboxAddressIndex::IsSameMailbox(const CString& strFirst, const CString& strSecond)
{
    return strFirst == strSecond || FoldAsciiCase(strFirst) == FoldAsciiCase(strSecond);
}

CString CMailboxAddressIndex::FoldAsciiCase(const CString& strAddress)
{
    CString strFolded = strAddress;
    for (QChar& ch : strFolded) {
        if (ch.unicode() >= u'A' && ch.unicode() <= u'Z')
            ch = QChar(char16_t(ch.unicode() + (u'a' - u'A')));
    }
    return strFolded;
}
