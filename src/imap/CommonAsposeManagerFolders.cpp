// Folder tree of an IMAP source with message counts.
#include "CommonAsposeManager.h"

#include "AppPaths.h"
#include "ImapClient.h"
#include "ImapListingClient.h"
#include "Logs.h"
#include "ModifiedUtf7.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace
{
// The processed set of one listing holds three kinds of keys, each starting
// with a control character no mailbox text contains: the paths that have a
// row (so that "already listed" is a look-up, not a walk over all rows), the
// folders whose children were listed (so that no folder is listed twice),
// and the rows of folders the server marks \Trash.
const QChar kIndexMark(0x1F);
// Each kind of key starts with its own mark, so a listed key, a trash key and a row key never
// match one another, even for the same mailbox and text.
const QChar kListedMark(0x1E);
const QChar kTrashMark(0x1D);

// Folders deeper than this are not listed; the listing reports the cut.
constexpr int kMaxFolderDepth = 64;

// The mailbox after a single mark records that its earlier rows were indexed. A row key always has
// a second mark and mailbox text has none, so the two never collide.
CString IndexBuiltKey(const CString& strMailbox)
{
    return CString(kIndexMark) + strMailbox;
}

CString RowPathKey(const CString& strMailbox, const CString& strPath)
{
    return CString(kIndexMark) + strMailbox + kIndexMark + strPath;
}

// Indexes the rows this mailbox already has in the lists, once per processed set and mailbox, so
// AddFolderRow refuses those paths too. The built key is set first, so a second call returns at
// once.
void EnsureRowIndex(const CString& strMailbox, const CList<CString>* pstrListPstFiles,
                    const CList<CString>* pstrListPstFolderPath, CProcessedFolderSet& strListProcessedItem)
{
    if (strListProcessedItem.contains(IndexBuiltKey(strMailbox)))
        return;
    strListProcessedItem.insert(IndexBuiltKey(strMailbox), false);
    // Lists of unequal length are read only up to the shorter one; rows past it are not indexed.
    const qsizetype nRows = qMin(pstrListPstFiles->size(), pstrListPstFolderPath->size());
    for (qsizetype i = 0; i < nRows; ++i)
    {
        if (pstrListPstFiles->at(i) == strMailbox)
            strListProcessedItem.insert(RowPathKey(strMailbox, pstrListPstFolderPath->at(i)), false);
    }
}

CString ListedKey(const CString& strMailbox, const CString& strId)
{
    return CString(kListedMark) + strMailbox + kIndexMark + strId;
}

CString TrashKey(const CString& strMailbox, const CString& strPath)
{
    return CString(kTrashMark) + strMailbox + kIndexMark + strPath;
}

bool HasRowPath(const CString& strMailbox, const CString& strPath, const CProcessedFolderSet& strListProcessedItem)
{
    return strListProcessedItem.contains(RowPathKey(strMailbox, strPath));
}

// With delimiter "/" the name A/B becomes A\B; an empty delimiter leaves the name as it is.
CString ToBackslashPath(const CString& strName, const CString& strDelimiter)
{
    CString strPath = strName;
    if (!strDelimiter.isEmpty())
        strPath.replace(strDelimiter, "\\");
    return strPath;
}

// Appends one entry to each of the four lists, so a row has the same index in all of them. It also
// records the row's path, and its \Trash mark, in the processed set for later duplicate checks and
// trash flags.
void AppendRow(const CString& strMailbox, const CString& strPath, const CImapFolderInfo& folder,
               CFolderListingProgress* pProgressDlg, CList<CString>* pstrListPstFiles,
               CList<CString>* pstrListPstFolderPath, CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
               CProcessedFolderSet& strListProcessedItem)
{
    pstrListPstFiles->append(strMailbox);
    pstrListPstFolderPath->append(strPath);
    pstrListPstFolderURI->append(folder.m_strId);
    pnCountItem->append(folder.m_nTotalMessageCount);
    strListProcessedItem.insert(RowPathKey(strMailbox, strPath), false);
    if (folder.m_listAttributes.contains("\\Trash", Qt::CaseInsensitive))
        strListProcessedItem.insert(TrashKey(strMailbox, strPath), false);
    if (pProgressDlg != nullptr)
        pProgressDlg->SetMessage2(strMailbox + "-" + folder.m_strName);
}

// A row for the folder unless its path has one already (the server listing
// a folder twice, or a parent again below itself); false when it has one.
bool AddFolderRow(const CString& strMailbox, const CImapFolderInfo& folder, const CString& strDelimiter,
                  CFolderListingProgress* pProgressDlg, CList<CString>* pstrListPstFiles,
                  CList<CString>* pstrListPstFolderPath, CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
                  CProcessedFolderSet& strListProcessedItem)
{
    const CString strPath = ToBackslashPath(folder.m_strName, strDelimiter);
    if (HasRowPath(strMailbox, strPath, strListProcessedItem) ||
        HasRowPath(strMailbox, strPath + "\\", strListProcessedItem) ||
        (strPath.endsWith('\\') && HasRowPath(strMailbox, strPath.left(strPath.size() - 1), strListProcessedItem)))
        return false;
    AppendRow(strMailbox, strPath, folder, pProgressDlg, pstrListPstFiles, pstrListPstFolderPath, pstrListPstFolderURI,
              pnCountItem, strListProcessedItem);
    return true;
}

void AppendError(CString& strError, const CString& strText)
{
    if (!strError.isEmpty())
        strError += "\r\n";
    strError += strText;
}

// The path without its INBOX segments (whole segments only; the last one
// stays, so that a path never becomes empty): INBOX\A\INBOX\B becomes A\B,
// INBOX\MyINBOX stays MyINBOX.
CString RemoveInboxSegments(const CString& strPath)
{
    QStringList listSegments = strPath.split('\\');
    // Walks from the second-last segment down, so the last one is never removed and each removal
    // leaves the indices still to visit unchanged. INBOX\A\INBOX\B splits into INBOX, A, INBOX, B;
    // index 2 and then index 0 are removed, leaving A\B.
    for (qsizetype i = listSegments.size() - 2; i >= 0; --i)
    {
        // The comparison is case-sensitive, so a segment spelled inbox is kept.
        if (listSegments.at(i) == "INBOX")
            listSegments.removeAt(i);
    }
    return listSegments.join('\\');
}
} // namespace

bool CCommonAsposeManager::GetAll365Folders(CString strDestinationMailBox, CString strLoginId, CString strPassword,
                                            CList<CString>* pstrListPstFiles, CList<CString>* pstrListPstFolderPath,
                                            CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
                                            CString& strError, CFolderListingProgress* pProgressDlg,
                                            CString strServer, bool gSourceArchiveFolder, bool gPublicFolderSource,
                                            int nPortNumber, bool bUseSSL, CString strProxyServer,
                                            int nPortNUmberProxy, CList<bool>* pbListTrash)
{
    Q_UNUSED(gSourceArchiveFolder);
    Q_UNUSED(gPublicFolderSource);
    try
    {
        // The processed set lives only for this call; rows from earlier calls reach it through
        // EnsureRowIndex.
        CProcessedFolderSet strListProcessedItem;
        // The read time-out is 600000 ms, which is ten minutes. When there is a progress dialog,
        // its cancel flag ends the client's waits.
        const ST_IMAP_LISTING_OPTIONS options{strServer,      nPortNumber,      strLoginId, strPassword,
                                              bUseSSL,        strProxyServer,   nPortNUmberProxy, 600000,
                                              pProgressDlg != nullptr ? pProgressDlg->GetCancelFlag() : nullptr};
        CString strFailure;
        std::unique_ptr<CImapClient> pClient = OpenImapListingClient(options, strFailure);
        QList<CImapFolderInfo> listFolders;
        CString strDelimiter;
        // A failed connection, top-level listing or delimiter query returns before any row is
        // added.
        if (pClient == nullptr || !pClient->ListFolders(CString(), true, listFolders, strFailure) ||
            !pClient->GetDelimiter(strDelimiter, strFailure))
        {
            WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strFailure);
            strError = strFailure;
            return false;
        }
        EnsureRowIndex(strDestinationMailBox, pstrListPstFiles, pstrListPstFolderPath, strListProcessedItem);
        // Rows below this index were in the lists before this call.
        const qsizetype nFirstRow = pstrListPstFolderPath->size();

        CString strSubTreeErrors;
        for (const CImapFolderInfo& folder : listFolders)
        {
            // A folder that cannot be selected gets no row, but its children are still walked. A
            // selectable folder whose path already has a row is passed over together with its
            // whole subtree.
            if (folder.m_bSelectable &&
                !AddFolderRow(strDestinationMailBox, folder, strDelimiter, pProgressDlg, pstrListPstFiles,
                              pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem))
                continue;
            // Errors from one subtree are gathered, and the loop goes on with the next top-level
            // folder.
            ListSubFoldersIMAP(strDestinationMailBox, pClient.get(), folder.m_strId, pProgressDlg, pstrListPstFiles,
                               pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem,
                               strSubTreeErrors);
        }
        if (pbListTrash != nullptr)
        {
            // Filling starts at the flag list's own length, so flags already there stay, and older
            // rows the list lacks get false. Example: with 3 flags, 5 rows before and 8 after,
            // rows 3 and 4 get false and rows 5 to 7 get the trash keys' answer.
            for (qsizetype i = pbListTrash->size(); i < pstrListPstFolderPath->size(); ++i)
                pbListTrash->append(i >= nFirstRow && strListProcessedItem.contains(TrashKey(
                                                          strDestinationMailBox, pstrListPstFolderPath->at(i))));
        }

        // The rewrite runs only when the RemovePrefix marker path is an existing directory. It
        // comes after the trash flags, because the trash keys hold the paths as listed, and it
        // rewrites every row, including rows from earlier calls.
        if (QFileInfo(GetMarkerPath("RemovePrefix")).isDir())
        {
            for (CString& strPath : *pstrListPstFolderPath)
            {
                if (strPath != "INBOX\\" && strPath.startsWith("INBOX\\"))
                    strPath = RemoveInboxSegments(strPath);
            }
        }
        pClient->Disconnect();
        // Errors below some folders fail the call, but the rows already appended stay in the
        // lists.
        if (!strSubTreeErrors.isEmpty())
        {
            AppendError(strError, strSubTreeErrors);
            return false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        // An exception becomes the error text; rows appended before the throw stay in the lists.
        strError = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strError);
        return false;
    }
}

// Walks the tree below the top-level folder strParent (a folder id) depth
// first, without recursion: a stack holds the folders still to visit on
// each level. No folder is listed twice, and the walk stops at
// kMaxFolderDepth levels with an error naming where the tree was cut.
void CCommonAsposeManager::ListSubFoldersIMAP(CString strDestinationMailBox, CImapClient* client, CString strParent,
                                              CFolderListingProgress* pProgressDlg, CList<CString>* pstrListPstFiles,
                                              CList<CString>* pstrListPstFolderPath,
                                              CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
                                              CProcessedFolderSet& strListProcessedItem, CString& strError)
{
    // One level of the walk: the folders listed on it and the position of the next one to visit.
    struct CLevel
    {
        QList<CImapFolderInfo> listFolders;
        qsizetype nNext = 0;
    };
    try
    {
        // Done here too, so a call that does not come through GetAll365Folders still sees the
        // mailbox's earlier rows.
        EnsureRowIndex(strDestinationMailBox, pstrListPstFiles, pstrListPstFolderPath, strListProcessedItem);
        CString strDelimiter;
        CString strFailure;
        // Without a client or a delimiter nothing is listed; the reason goes to strError and the
        // walk of this subtree ends.
        if (client == nullptr || !client->GetDelimiter(strDelimiter, strFailure))
        {
            if (client == nullptr)
                strFailure = "No IMAP connection.";
            const CString strText = QString("Folders below \"%1\" could not be listed: %2")
                                        .arg(DecodeModifiedUtf7(MailboxIdToWire(strParent)), strFailure);
            WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
            AppendError(strError, strText);
            return;
        }

        // The children of one folder, or false when it was listed before or
        // its listing failed (reported).
        auto listChildren = [&](const CString& strId, QList<CImapFolderInfo>& listFolders) {
            // The key is set before listing, so a folder whose listing failed is not tried again
            // either.
            const CString strKey = ListedKey(strDestinationMailBox, strId);
            if (strListProcessedItem.contains(strKey))
                return false;
            strListProcessedItem.insert(strKey, false);
            CString strListError;
            if (client->ListFolders(strId, true, listFolders, strListError))
                return true;
            const CString strText = QString("Folders below \"%1\" could not be listed: %2")
                                        .arg(DecodeModifiedUtf7(MailboxIdToWire(strId)), strListError);
            WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
            AppendError(strError, strText);
            return false;
        };

        std::vector<CLevel> stackLevels(1);
        if (!listChildren(strParent, stackLevels.back().listFolders))
            return;
        while (!stackLevels.empty())
        {
            CLevel& level = stackLevels.back();
            // A finished level is dropped, and the walk ends when the stack is empty.
            if (level.nNext >= level.listFolders.size())
            {
                stackLevels.pop_back();
                continue;
            }
            // nNext advances before the folder is handled, so every continue below moves on to the
            // next sibling.
            const CImapFolderInfo folder = level.listFolders.at(level.nNext++);
            // A folder whose path already has a row gets no row and no descent.
            if (folder.m_bSelectable &&
                !AddFolderRow(strDestinationMailBox, folder, strDelimiter, pProgressDlg, pstrListPstFiles,
                              pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem))
                continue;
            CLevel child;
            // A folder is not descended into when it has no children, or when its children were
            // listed before or could not be listed.
            if (!listChildren(folder.m_strId, child.listFolders) || child.listFolders.isEmpty())
                continue;
            // strParent is on level 1, the folders of stackLevels[i] on level i + 2.
            if (int(stackLevels.size()) + 2 > kMaxFolderDepth)
            {
                // With 63 levels on the stack, a child level would sit on level 65 and is dropped.
                // The folder keeps its row, but its children, already fetched and marked listed,
                // get none.
                const CString strText =
                    QString("The folder tree below \"%1\" is deeper than %2 levels; its deeper folders were not listed.")
                        .arg(folder.m_strName)
                        .arg(kMaxFolderDepth);
                WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
                AppendError(strError, strText);
                continue;
            }
            stackLevels.push_back(std::move(child));
        }
    }
    catch (const std::exception& e)
    {
        // An exception ends the whole walk below strParent; rows appended before it stay.
        const CString strText = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
        AppendError(strError, strText);
    }
}
