/*
 * Holds the program name and the mailbox mapping as four parallel lists that AddToMapList extends
 * together and ResetMapping clears together, so index i always describes one pair. Kinds are
 * stored as MailboxType codes, and every lookup falls back to the primary kind when nothing
 * matches.
 */
#include "Fenwarp.h"

#include "MailboxAddressIndex.h"
#include "MessageBox.h"

namespace {
const QString kApplicationName = QStringLiteral("Quenmarsh IMAP to Office 365");
const QString kVersionSuffix = QStringLiteral(" ver 24.2");

// A negative index from Find means no match, and an index past the end of the types list also
// yields the primary kind.
int FindType(const QList<QString>& listNames, const QList<int>& listTypes, const QString& str)
{
    const qsizetype nIndex = CMailboxAddressIndex(listNames).Find(str);
    return nIndex < 0 ? MailboxTypePrimary : listTypes.value(nIndex, MailboxTypePrimary);
}
} // namespace

CFenwarpApp theApp;

void CFenwarpApp::UpdateSoftwareName()
{
    m_bShowGroupOption = false;
    m_pszAppName = kApplicationName;
    SetAfxAppName(m_pszAppName);
}

QString CFenwarpApp::GetSoftwareName() const
{
    return m_pszAppName + kVersionSuffix;
}

void CFenwarpApp::ResetMapping()
{
    m_ListSourceMailbox.clear();
    m_ListSourceType.clear();
    m_ListDestMailbox.clear();
    m_ListDestType.clear();
}

void CFenwarpApp::AddToMapList(QString strSourceMailbox, QString strSourceKind, QString strDestinationMailbox,
                               QString strDestinationKind)
{
    m_ListSourceMailbox.append(strSourceMailbox);
    m_ListSourceType.append(GetType(strSourceKind));
    m_ListDestMailbox.append(strDestinationMailbox);
    m_ListDestType.append(GetType(strDestinationKind));
}

// Matching is exact and case-sensitive; any other text, including an empty one, counts as primary.
int CFenwarpApp::GetType(const QString& str)
{
    if (str == QLatin1String("Archive Mailbox"))
        return MailboxTypeArchive;
    if (str == QLatin1String("Public Folder"))
        return MailboxTypePublicFolder;
    return MailboxTypePrimary;
}

int CFenwarpApp::GetSourceType(const QString& str) const
{
    return FindType(m_ListSourceMailbox, m_ListSourceType, str);
}

// An exact match of both names wins and stops the search. Otherwise the first pair whose names
// both count as the same mailbox is used: with sources [a, A] and destinations [x, x], a query for
// (A, x) finds the exact match at index 1 even though index 0 matched loosely first.
int CFenwarpApp::GetDestType(const QString& strSource, const QString& strDestination) const
{
    qsizetype nFound = -1;
    // Only indexes present in both lists are checked.
    for (qsizetype i = 0; i < m_ListDestMailbox.size() && i < m_ListSourceMailbox.size(); ++i)
    {
        if (m_ListSourceMailbox[i] == strSource && m_ListDestMailbox[i] == strDestination)
        {
            nFound = i;
            break;
        }
        if (nFound < 0 && CMailboxAddressIndex::IsSameMailbox(m_ListSourceMailbox[i], strSource) &&
            CMailboxAddressIndex::IsSameMailbox(m_ListDestMailbox[i], strDestination))
            nFound = i;
    }
    return nFound < 0 ? MailboxTypePrimary : m_ListDestType.value(nFound, MailboxTypePrimary);
}
