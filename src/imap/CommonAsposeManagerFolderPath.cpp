// Where a source folder path goes in the destination mailbox: below the
// well-known folder its first segment names (in the mailbox's language), or
// below the root. Display names of folder addresses are cached for the whole
// process in gListURI / gListDisplayName.
#include "CommonAsposeManager.h"

#include "Globals.h"
#include "Logs.h"

#include <QHash>

namespace
{
// The well-known folders in the order they are tried.
CString ExchangeMailboxInfo::* const kWellKnownFolders[] = {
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
    qsizetype Find(const CString& strUri)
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

    QHash<CString, qsizetype> m_hashPositions;
    qsizetype m_nIndexed = 0;
};

CDisplayNameIndex& DisplayNameIndex()
{
    static CDisplayNameIndex index;
    return index;
}
} // namespace

CString CCommonAsposeManager::GetUri(CString& strFolderName)
{
    if (!strFolderName.endsWith(kBackslash))
        strFolderName += kBackslash;
    CString strFirst = strFolderName.toLower();
    const qsizetype nSlash = strFolderName.indexOf(kBackslash);
    if (nSlash > 0)
        strFirst = strFolderName.left(nSlash).toLower();

    if (m_mailboxInfo)
    {
        for (CString ExchangeMailboxInfo::*pMember : kWellKnownFolders)
        {
            const CString strUri = (*m_mailboxInfo).*pMember;
            if (ResolveAndReturn(strUri, strFirst, strFolderName))
                return strUri;
        }
    }
    if (strFolderName.endsWith(kBackslash))
        strFolderName.chop(1);
    return m_mailboxInfo ? m_mailboxInfo->RootUri : CString();
}

bool CCommonAsposeManager::ResolveAndReturn(CString strUri, CString strTemp1, CString& strFolderName)
{
    const CString strName = GetFolderNameFromUri(strUri);
    if (strName.isEmpty() || strName.toLower() != strTemp1)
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

CString CCommonAsposeManager::GetFolderNameFromUri(CString str)
{
    if (str.isEmpty())
        return CString();
    const qsizetype nAt = DisplayNameIndex().Find(str);
    if (nAt >= 0 && nAt < gListDisplayName.size())
        return gListDisplayName.at(nAt);
    if (!m_client)
        return CString();

    std::unique_ptr<ExchangeFolderInfo> pInfo;
    CString strError;
    if (!m_client->GetFolderInfo(str, pInfo, strError))
    {
        WriteDeepErrorLogs("CCommonAsposeManager::GetFolderNameFromUri", __LINE__, __FILE__, strError);
        return CString();
    }
    if (!pInfo)
        return CString();
    // Appended in step, so that the two lists keep one entry per position.
    gListURI.append(str);
    gListDisplayName.append(pInfo->DisplayName);
    return pInfo->DisplayName;
}

void CCommonAsposeManager::GetSapratedFolderList(CString strFolderName, CList<CString>& strListFolderName)
{
    // Empty segments (a doubled, leading or trailing backslash) name no
    // folder and are passed over.
    strListFolderName.append(strFolderName.split(kBackslash, Qt::SkipEmptyParts));
}
