#pragma once
// The program's one rule for matching mailbox addresses: an exact match
// first, else one that differs only in the letter case of ASCII letters.
// Mapping grids, the mapping CSV, the run and the review all look addresses
// up through this class, so a row matched in one place is matched in all.

#include <QHash>
#include <QList>
#include <QString>

class CMailboxAddressIndex
{
public:
    CMailboxAddressIndex() = default;
    explicit CMailboxAddressIndex(const QList<QString>& listAddresses);

    // Adds the address at the next position (the first of equal addresses wins).
    void Append(const QString& strAddress);
    // Position of the address, or -1.
    qsizetype Find(const QString& strAddress) const;
    bool Contains(const QString& strAddress) const { return Find(strAddress) >= 0; }
    qsizetype Count() const { return m_nCount; }

    static bool IsSameMailbox(const QString& strFirst, const QString& strSecond);
    // The address with ASCII letters lowered; other characters unchanged.
    static QString FoldAsciiCase(const QString& strAddress);

private:
    QHash<QString, qsizetype> m_mapExact;
    QHash<QString, qsizetype> m_mapFolded;
    qsizetype m_nCount = 0;
};
