// Folder tree of an IMAP source with message counts.
#include "CommonAsposeManager.h"

#include "AppPaths.h"
#include "ImapClient.h"
#include "ImapListingClient.h"
#include "Logs.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace
{
// Besides the keys of the folders met (mailbox + name, value true), the
// processed set carries an index of the paths that have a row, so that the
// "already listed" test is a look-up instead of a walk over all rows. Index
// keys start with a unit separator, which no mailbox text contains, and
// have the value false.
const QChar kIndexMark(0x1F);

CString IndexBuiltKey(const CString& strMailbox)
{
    return CString(kIndexMark) + strMailbox;
}

CString RowPathKey(const CString& strMailbox, const CString& strPath)
{
    return CString(kIndexMark) + strMailbox + kIndexMark + strPath;
}

void EnsureRowIndex(const CString& strMailbox, const CList<CString>* pstrListPstFiles,
                    const CList<CString>* pstrListPstFolderPath, CProcessedFolderSet& strListProcessedItem)
{
    if (strListProcessedItem.contains(IndexBuiltKey(strMailbox)))
        return;
    strListProcessedItem.insert(IndexBuiltKey(strMailbox), false);
    const qsizetype nRows = qMin(pstrListPstFiles->size(), pstrListPstFolderPath->size());
    for (qsizetype i = 0; i < nRows; ++i)
    {
        if (pstrListPstFiles->at(i) == strMailbox)
            strListProcessedItem.insert(RowPathKey(strMailbox, pstrListPstFolderPath->at(i)), false);
    }
}

bool HasRowPath(const CString& strMailbox, const CString& strPath, const CProcessedFolderSet& strListProcessedItem)
{
    return strListProcessedItem.contains(RowPathKey(strMailbox, strPath));
}

CString ToBackslashPath(const CString& strName, const CString& strDelimiter)
{
    CString strPath = strName;
    if (!strDelimiter.isEmpty())
        strPath.replace(strDelimiter, "\\");
    return strPath;
}

void AppendRow(const CString& strMailbox, const CString& strPath, const CImapFolderInfo& folder,
               CFolderListingProgress* pProgressDlg, CList<CString>* pstrListPstFiles,
               CList<CString>* pstrListPstFolderPath, CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
               CProcessedFolderSet& strListProcessedItem)
{
    pstrListPstFiles->append(strMailbox);
    pstrListPstFolderPath->append(strPath);
    pstrListPstFolderURI->append(folder.m_strName);
    pnCountItem->append(folder.m_nTotalMessageCount);
    strListProcessedItem.insert(RowPathKey(strMailbox, strPath), false);
    if (pProgressDlg != nullptr)
        pProgressDlg->SetMessage2(strMailbox + "-" + folder.m_strName);
}

void AppendError(CString& strError, const CString& strText)
{
    if (!strError.isEmpty())
        strError += "\r\n";
    strError += strText;
}
} // namespace

bool CCommonAsposeManager::GetAll365Folders(CString strDestinationMailBox, CString strLoginId, CString strPassword,
                                            CList<CString>* pstrListPstFiles, CList<CString>* pstrListPstFolderPath,
                                            CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
                                            CString& strError, CFolderListingProgress* pProgressDlg,
                                            CString strServer, bool gSourceArchiveFolder, bool gPublicFolderSource,
                                            int nPortNumber, bool bUseSSL, CString strProxyServer,
                                            int nPortNUmberProxy)
{
    Q_UNUSED(gSourceArchiveFolder);
    Q_UNUSED(gPublicFolderSource);
    try
    {
        CProcessedFolderSet strListProcessedItem;
        const ST_IMAP_LISTING_OPTIONS options{strServer,      nPortNumber,      strLoginId, strPassword,
                                              bUseSSL,        strProxyServer,   nPortNUmberProxy, 600000,
                                              pProgressDlg != nullptr ? pProgressDlg->GetCancelFlag() : nullptr};
        CString strFailure;
        std::unique_ptr<CImapClient> pClient = OpenImapListingClient(options, strFailure);
        QList<CImapFolderInfo> listFolders;
        CString strDelimiter;
        if (pClient == nullptr || !pClient->ListFolders(CString(), true, listFolders, strFailure) ||
            !pClient->GetDelimiter(strDelimiter, strFailure))
        {
            WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strFailure);
            strError = strFailure;
            return false;
        }
        EnsureRowIndex(strDestinationMailBox, pstrListPstFiles, pstrListPstFolderPath, strListProcessedItem);

        CString strSubTreeErrors;
        for (const CImapFolderInfo& folder : listFolders)
        {
            if (folder.m_bSelectable)
            {
                const CString strPath = ToBackslashPath(folder.m_strName, strDelimiter);
                if (!strListProcessedItem.contains(strDestinationMailBox + strPath))
                    AppendRow(strDestinationMailBox, strPath, folder, pProgressDlg, pstrListPstFiles,
                              pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem);
            }
            ListSubFoldersIMAP(strDestinationMailBox, pClient.get(), folder.m_strName, pProgressDlg, pstrListPstFiles,
                               pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem,
                               strSubTreeErrors);
        }

        if (QFileInfo(GetMarkerPath("RemovePrefix")).isDir())
        {
            for (CString& strPath : *pstrListPstFolderPath)
            {
                if (strPath != "INBOX\\" && strPath.startsWith("INBOX\\"))
                    strPath.remove("INBOX\\");
            }
        }
        pClient->Disconnect();
        if (!strSubTreeErrors.isEmpty())
        {
            AppendError(strError, strSubTreeErrors);
            return false;
        }
        return true;
    }
    catch (const std::exception& e)
    {
        strError = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strError);
        return false;
    }
}

void CCommonAsposeManager::ListSubFoldersIMAP(CString strDestinationMailBox, CImapClient* client, CString strParent,
                                              CFolderListingProgress* pProgressDlg, CList<CString>* pstrListPstFiles,
                                              CList<CString>* pstrListPstFolderPath,
                                              CList<CString>* pstrListPstFolderURI, CList<int>* pnCountItem,
                                              CProcessedFolderSet& strListProcessedItem, CString& strError)
{
    try
    {
        if (strListProcessedItem.contains(strDestinationMailBox + strParent))
            return;
        strListProcessedItem.insert(strDestinationMailBox + strParent, true);
        EnsureRowIndex(strDestinationMailBox, pstrListPstFiles, pstrListPstFolderPath, strListProcessedItem);

        QList<CImapFolderInfo> listFolders;
        CString strDelimiter;
        CString strFailure;
        if (client == nullptr || !client->GetDelimiter(strDelimiter, strFailure) ||
            !client->ListFolders(strParent, true, listFolders, strFailure))
        {
            if (client == nullptr)
                strFailure = "No IMAP connection.";
            const CString strText = QString("Folders below \"%1\" could not be listed: %2").arg(strParent, strFailure);
            WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
            AppendError(strError, strText);
            return;
        }
        for (const CImapFolderInfo& folder : listFolders)
        {
            if (!folder.m_bSelectable)
            {
                ListSubFoldersIMAP(strDestinationMailBox, client, folder.m_strName, pProgressDlg, pstrListPstFiles,
                                   pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem,
                                   strError);
                continue;
            }
            const CString strPath = ToBackslashPath(folder.m_strName, strDelimiter);
            // A folder whose path already has a row (the server listing a
            // parent again below itself) gets no row and no descent.
            if (HasRowPath(strDestinationMailBox, strPath, strListProcessedItem) ||
                HasRowPath(strDestinationMailBox, strPath + "\\", strListProcessedItem) ||
                (strPath.endsWith('\\') &&
                 HasRowPath(strDestinationMailBox, strPath.left(strPath.size() - 1), strListProcessedItem)))
                continue;
            if (!strListProcessedItem.contains(strDestinationMailBox + strPath))
                AppendRow(strDestinationMailBox, strPath, folder, pProgressDlg, pstrListPstFiles, pstrListPstFolderPath,
                          pstrListPstFolderURI, pnCountItem, strListProcessedItem);
            ListSubFoldersIMAP(strDestinationMailBox, client, folder.m_strName, pProgressDlg, pstrListPstFiles,
                               pstrListPstFolderPath, pstrListPstFolderURI, pnCountItem, strListProcessedItem, strError);
        }
    }
    catch (const std::exception& e)
    {
        const CString strText = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
        AppendError(strError, strText);
    }
}
