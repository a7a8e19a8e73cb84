#pragma once
// The program's one rule for matching mailbox addresses: an exact match
// first, else one that differs only in the letter case of ASCII letters.
// Mapping grids, the mapping CSV, the run and the review all look addresses
// up through this class, so a row matched in one place is matched in all.
#include "MfcTypes.h"

#include <QHash>

class CMailboxAddressIndex
{
public:
    CMailboxAddressIndex() = default;
    explicit CMailboxAddressIndex(const QList<CString>& listAddresses);

    // Adds the address at the next position (the first of equal addresses wins).
    void Append(const CString& strAddress);
    // Position of the address, or -1.
    qsizetype Find(const CString& strAddress) const;
    bool Contains(const CString& strAddress) const { return Find(strAddress) >= 0; }
    qsizetype Count() const { return m_nCount; }

    static bool IsSameMailbox(const CString& strFirst, const CString& strSecond);
    // The address with ASCII letters lowered; other characters unchanged.
    static CString FoldAsciiCase(const CString& strAddress);

private:
    QHash<CString, qsizetype> m_mapExact;
    QHash<CString, qsizetype> m_mapFolded;
    qsizetype m_nCount = 0;
};
