// Where a source folder path goes in the destination mailbox: below the
// well-known folder its first segment names (in the mailbox's language), or
// below the root. Display names of folder addresses are cached for the whole
// process in gListURI / gListDisplayName; those of the well-known folders
// come with the destination's login, the others are asked for once.
#include "MailboxConnection.h"

#include "Globals.h"
#include "Logs.h"

#include <QHash>

namespace
{
// The well-known folders in the order they are tried.
QString ExchangeMailboxInfo::* const kWellKnownFolders[] = {
    &ExchangeMailboxInfo::CalendarUri, &ExchangeMailboxInfo::ContactsUri, &ExchangeMailboxInfo::DeletedItemsUri,
    &ExchangeMailboxInfo::DraftsUri,   &ExchangeMailboxInfo::InboxUri,    &ExchangeMailboxInfo::JournalUri,
    &ExchangeMailboxInfo::JunkeMailsUri, &ExchangeMailboxInfo::MailboxUri, &ExchangeMailboxInfo::NotesUri,
    &ExchangeMailboxInfo::OutboxUri,   &ExchangeMailboxInfo::SentItemsUri, &ExchangeMailboxInfo::SubmissionUri,
    &ExchangeMailboxInfo::TasksUri,
};

const QChar kBackslash('\\');

// Position of each address in gListURI (its first entry), so that a look-up
// does not walk a cache that grows with every destination mailbox of a run.
// The lists are only ever appended to; an index that no longer matches them
// (they were replaced) is rebuilt.
class CDisplayNameIndex
{
public:
    qsizetype Find(const QString& strUri)
    {
        Sync();
        const auto it = m_hashPositions.constFind(strUri);
        if (it == m_hashPositions.constEnd())
            return -1;
        if (*it >= gListURI.size() || gListURI.at(*it) != strUri)
        {
            Rebuild();
            return m_hashPositions.value(strUri, -1);
        }
        return *it;
    }

private:
    void Sync()
    {
        if (m_nIndexed > gListURI.size())
            Rebuild();
        for (; m_nIndexed < gListURI.size(); ++m_nIndexed)
        {
            if (!m_hashPositions.contains(gListURI.at(m_nIndexed)))
                m_hashPositions.insert(gListURI.at(m_nIndexed), m_nIndexed);
        }
    }
    void Rebuild()
    {
        m_hashPositions.clear();
        m_nIndexed = 0;
        Sync();
    }

    QHash<QString, qsizetype> m_hashPositions;
    qsizetype m_nIndexed = 0;
};

CDisplayNameIndex& DisplayNameIndex()
{
    static CDisplayNameIndex index;
    return index;
}
} // namespace

QString CMailboxConnection::GetUri(QString& strFolderName)
{
    if (!strFolderName.endsWith(kBackslash))
        strFolderName += kBackslash;
    QString strFirst = strFolderName.toLower();
    const qsizetype nSlash = strFolderName.indexOf(kBackslash);
    if (nSlash > 0)
        strFirst = strFolderName.left(nSlash).toLower();

    if (m_mailboxInfo)
    {
        for (QString ExchangeMailboxInfo::*pMember : kWellKnownFolders)
        {
            const QString strUri = (*m_mailboxInfo).*pMember;
            if (ResolveAndReturn(strUri, strFirst, strFolderName))
                return strUri;
        }
    }
    if (strFolderName.endsWith(kBackslash))
        strFolderName.chop(1);
    return m_mailboxInfo ? m_mailboxInfo->RootUri : QString();
}

bool CMailboxConnection::ResolveAndReturn(QString strUri, QString strLowerName, QString& strFolderName)
{
    const QString strName = GetFolderNameFromUri(strUri);
    if (strName.isEmpty() || strName.toLower() != strLowerName)
        return false;
    const qsizetype nSlash = strFolderName.indexOf(kBackslash);
    if (nSlash > 0)
    {
        strFolderName = strFolderName.mid(nSlash + 1);
        if (!strFolderName.isEmpty() && strFolderName.endsWith(kBackslash))
            strFolderName.chop(1);
    }
    return true;
}

QString CMailboxConnection::GetFolderNameFromUri(QString str)
{
    if (str.isEmpty())
        return QString();
    const qsizetype nAt = DisplayNameIndex().Find(str);
    if (nAt >= 0 && nAt < gListDisplayName.size())
        return gListDisplayName.at(nAt);

    QString strName;
    if (m_mailboxInfo && m_mailboxInfo->DisplayNames.contains(str))
    {
        // The well-known folders' names came with the login.
        strName = m_mailboxInfo->DisplayNames.value(str);
    }
    else
    {
        if (!m_client)
            return QString();
        std::unique_ptr<ExchangeFolderInfo> pInfo;
        QString strError;
        if (!m_client->GetFolderInfo(str, pInfo, strError))
        {
            WriteDeepErrorLogs("CCommonAsposeManager::GetFolderNameFromUri", __LINE__, __FILE__, strError);
            return QString();
        }
        if (!pInfo)
            return QString();
        strName = pInfo->DisplayName;
    }
    // Appended in step, so that the two lists keep one entry per position.
    gListURI.append(str);
    gListDisplayName.append(strName);
    return strName;
}

void CMailboxConnection::GetSeparatedFolderList(QString strFolderName, QList<QString>& strListFolderName)
{
    // Empty segments (a doubled, leading or trailing backslash) name no
    // folder and are passed over.
    strListFolderName.append(strFolderName.split(kBackslash, Qt::SkipEmptyParts));
}
