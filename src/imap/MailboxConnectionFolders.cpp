// Folder tree of an IMAP source with message counts.
#include "MailboxConnection.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "ImapClient.h"
#include "ImapListingClient.h"
#include "Logs.h"
#include "ModifiedUtf7.h"

#include <QDir>
#include <QFileInfo>
#include <climits>
#include <exception>

namespace
{
// The processed set holds three kinds of keys, each starting with a control
// character no mailbox text contains: the folders that have a row (so that
// "already listed" is a look-up, not a walk over all rows), the folders
// whose children were listed (so that no folder is listed twice), and the
// rows of folders the server marks \Trash. Folders are keyed by their ids,
// the names as the server sent them: two folders are one only when the
// server names them alike.
const QChar kIndexMark(0x1F);
const QChar kListedMark(0x1E);
const QChar kTrashMark(0x1D);

// Folders deeper than this are not listed; the listing reports the cut.
constexpr int kMaxFolderDepth = 64;
// Folders the server may name in one mailbox's listing (MaxImapFolders).
constexpr int kDefaultMaxFolders = 10000;

// The folder an id names: "INBOX/" (a server listing a parent with its
// delimiter) is INBOX.
QString FolderKeyId(const QString& strId, const QString& strDelimiter)
{
    if (!strDelimiter.isEmpty() && strId.size() > strDelimiter.size() && strId.endsWith(strDelimiter))
        return strId.left(strId.size() - strDelimiter.size());
    return strId;
}

QString IndexBuiltKey(const QString& strMailbox)
{
    return QString(kIndexMark) + strMailbox;
}

QString RowKey(const QString& strMailbox, const QString& strId)
{
    return QString(kIndexMark) + strMailbox + kIndexMark + strId;
}

QString ListedKey(const QString& strMailbox, const QString& strId)
{
    return QString(kListedMark) + strMailbox + kIndexMark + strId;
}

QString TrashKey(const QString& strMailbox, const QString& strId)
{
    return QString(kTrashMark) + strMailbox + kIndexMark + strId;
}

void EnsureRowIndex(const QString& strMailbox, const QList<QString>* pstrListSourceMailbox,
                    const QList<QString>* pstrListFolderName, CProcessedFolderSet& state)
{
    if (state.setKeys.contains(IndexBuiltKey(strMailbox)))
        return;
    state.setKeys.insert(IndexBuiltKey(strMailbox));
    const qsizetype nRows = qMin(pstrListSourceMailbox->size(), pstrListFolderName->size());
    for (qsizetype i = 0; i < nRows; ++i)
    {
        if (pstrListSourceMailbox->at(i) == strMailbox)
            state.setKeys.insert(RowKey(strMailbox, pstrListFolderName->at(i)));
    }
}

void AppendError(QString& strError, const QString& strText)
{
    if (!strError.isEmpty())
        strError += "\r\n";
    strError += strText;
}

// The display path of a folder, which is also its destination path: the
// levels of its name (split at the server's delimiter), each decoded, joined
// by "\". A "\" or "/" inside one level becomes its full-width form (U+FF3C,
// U+FF0F): only the server's own levels become levels of the path.
QString ImapFolderDisplayPath(const QString& strId, const QString& strDelimiter)
{
    const QByteArray baWire = MailboxIdToWire(strId);
    const QByteArray baDelimiter = strDelimiter.toUtf8();
    QStringList listLevels;
    qsizetype nStart = 0;
    for (;;)
    {
        const qsizetype nEnd = baDelimiter.isEmpty() ? -1 : baWire.indexOf(baDelimiter, nStart);
        QString strLevel = DecodeModifiedUtf7(baWire.mid(nStart, nEnd < 0 ? -1 : nEnd - nStart));
        strLevel.replace(QLatin1Char('\\'), QChar(0xFF3C)).replace(QLatin1Char('/'), QChar(0xFF0F));
        listLevels.append(strLevel);
        if (nEnd < 0)
            break;
        nStart = nEnd + baDelimiter.size();
    }
    return listLevels.join(QLatin1Char('\\'));
}

QString DisplayName(const QString& strId)
{
    return DecodeModifiedUtf7(MailboxIdToWire(strId));
}

// A row for a listed folder unless the folder has one already (the server
// listing it twice, or a parent again below itself): false then, and the
// folder is not descended into either. A folder whose message count could
// not be read gets no row; the listing's error text names it.
bool AddFolderRow(const QString& strMailbox, const CImapFolderInfo& folder, const QString& strDelimiter,
                  CFolderListingProgress* pProgressDlg, QList<QString>* pstrListSourceMailbox,
                  QList<QString>* pstrListFolderPath, QList<QString>* pstrListFolderName, QList<int>* pnCountItem,
                  CProcessedFolderSet& state, QString& strError)
{
    const QString strId = FolderKeyId(folder.m_strId, strDelimiter);
    const QString strKey = RowKey(strMailbox, strId);
    if (state.setKeys.contains(strKey))
        return false;
    state.setKeys.insert(strKey);
    if (!folder.m_strCountError.isEmpty())
    {
        const QString strText = QString("The folder \"%1\" was left out: its message count could not be read: %2")
                                    .arg(DisplayName(strId), folder.m_strCountError);
        WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strText);
        AppendError(strError, strText);
        return true;
    }
    pstrListSourceMailbox->append(strMailbox);
    pstrListFolderPath->append(ImapFolderDisplayPath(strId, strDelimiter));
    pstrListFolderName->append(strId);
    pnCountItem->append(folder.m_nTotalMessageCount);
    if (folder.m_listAttributes.contains("\\Trash", Qt::CaseInsensitive))
        state.setKeys.insert(TrashKey(strMailbox, strId));
    if (pProgressDlg != nullptr)
        pProgressDlg->SetSecondLine(strMailbox + "-" + folder.m_strName);
    return true;
}

// One level of the tree, counted against the cap; false when the listing
// ends here (Stop, the cap: state.strEnded says which) or the level's
// listing failed (strError says why).
bool ListLevel(CImapClient& client, const QString& strMailbox, const QString& strParent,
               QList<CImapFolderInfo>& listFolders, CProcessedFolderSet& state, QString& strError)
{
    if (state.pStop != nullptr && state.pStop->load())
        state.strEnded = "The folder listing was stopped.";
    if (!state.strEnded.isEmpty())
        return false;
    QString strListError;
    if (!client.ListFolders(strParent, true, listFolders, strListError))
    {
        const QString strText =
            strParent.isEmpty() ? strListError
                                : QString("Folders below \"%1\" could not be listed: %2").arg(DisplayName(strParent), strListError);
        WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
        AppendError(strError, strText);
        return false;
    }
    state.nFoldersSeen += int(qMin<qsizetype>(listFolders.size(), INT_MAX - state.nFoldersSeen));
    if (state.nFoldersSeen > state.nMaxFolders)
    {
        state.strEnded = QString("The server named more than %1 folders in the mailbox %2; the listing was ended "
                                 "there (the MaxImapFolders setting).")
                             .arg(state.nMaxFolders)
                             .arg(strMailbox);
        WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, state.strEnded);
        return false;
    }
    // Other users' and shared folders are not the mailbox's own.
    listFolders.removeIf([&](const CImapFolderInfo& folder) { return !state.namespaces.IsPersonal(folder.m_strId); });
    return true;
}

// The path without its INBOX segments (whole segments only; the last one
// stays, so that a path never becomes empty): INBOX\A\INBOX\B becomes A\B,
// INBOX\MyINBOX stays MyINBOX.
QString RemoveInboxSegments(const QString& strPath)
{
    QStringList listSegments = strPath.split('\\');
    for (qsizetype i = listSegments.size() - 2; i >= 0; --i)
    {
        if (listSegments.at(i) == "INBOX")
            listSegments.removeAt(i);
    }
    return listSegments.join('\\');
}
} // namespace

bool CMailboxConnection::ListSourceFolders(QString strDestinationMailBox, QString strLoginId, QString strPassword,
                                           QList<QString>* pstrListSourceMailbox, QList<QString>* pstrListFolderPath,
                                           QList<QString>* pstrListFolderName, QList<int>* pnCountItem,
                                           QString& strError, CFolderListingProgress* pProgressDlg,
                                           QString strServer, bool gSourceArchiveFolder, bool gPublicFolderSource,
                                           int nPortNumber, bool bUseSSL, QString strProxyServer,
                                           int nPortNumberProxy, QList<bool>* pbListTrash)
{
    Q_UNUSED(gSourceArchiveFolder);
    Q_UNUSED(gPublicFolderSource);
    try
    {
        CProcessedFolderSet strListProcessedItem;
        strListProcessedItem.nMaxFolders = qMax(1, CAppSettings::IntValue("MaxImapFolders", kDefaultMaxFolders));
        strListProcessedItem.pStop = pProgressDlg != nullptr ? pProgressDlg->GetCancelFlag() : nullptr;
        const ST_IMAP_LISTING_OPTIONS options{strServer,      nPortNumber,      strLoginId, strPassword,
                                              bUseSSL,        strProxyServer,   nPortNumberProxy, 600000,
                                              strListProcessedItem.pStop};
        QString strFailure;
        std::unique_ptr<CImapClient> pClient = OpenImapListingClient(options, strFailure);
        QList<CImapFolderInfo> listFolders;
        QString strDelimiter;
        const bool bAllNamespaces = CAppSettings::IntValue("ListOtherImapNamespaces", 0) != 0;
        if (pClient == nullptr || !pClient->GetDelimiter(strDelimiter, strFailure) ||
            (!bAllNamespaces && !pClient->GetNamespaces(strListProcessedItem.namespaces, strFailure)) ||
            !ListLevel(*pClient, strDestinationMailBox, QString(), listFolders, strListProcessedItem, strFailure))
        {
            if (!strListProcessedItem.strEnded.isEmpty())
                strFailure = strListProcessedItem.strEnded;
            WriteDeepErrorLogs("CCommonAsposeManager::GetAll365Folders", __LINE__, __FILE__, strFailure);
            strError = strFailure;
            return false;
        }
        EnsureRowIndex(strDestinationMailBox, pstrListSourceMailbox, pstrListFolderName, strListProcessedItem);
        const qsizetype nFirstRow = pstrListFolderName->size();

        QString strSubTreeErrors;
        for (const CImapFolderInfo& folder : listFolders)
        {
            if (!strListProcessedItem.strEnded.isEmpty())
                break;
            if (folder.m_bSelectable &&
                !AddFolderRow(strDestinationMailBox, folder, strDelimiter, pProgressDlg, pstrListSourceMailbox,
                              pstrListFolderPath, pstrListFolderName, pnCountItem, strListProcessedItem,
                              strSubTreeErrors))
                continue;
            ListSourceSubFolders(strDestinationMailBox, pClient.get(), FolderKeyId(folder.m_strId, strDelimiter),
                                 pProgressDlg, pstrListSourceMailbox, pstrListFolderPath, pstrListFolderName,
                                 pnCountItem, strListProcessedItem, strSubTreeErrors);
        }
        if (!strListProcessedItem.strEnded.isEmpty())
            AppendError(strSubTreeErrors, strListProcessedItem.strEnded);
        if (pbListTrash != nullptr)
        {
            for (qsizetype i = pbListTrash->size(); i < pstrListFolderName->size(); ++i)
                pbListTrash->append(i >= nFirstRow && strListProcessedItem.setKeys.contains(TrashKey(
                                                          strDestinationMailBox, pstrListFolderName->at(i))));
        }

        if (QFileInfo(GetMarkerPath("RemovePrefix")).isDir())
        {
            for (QString& strPath : *pstrListFolderPath)
            {
                if (strPath != "INBOX\\" && strPath.startsWith("INBOX\\"))
                    strPath = RemoveInboxSegments(strPath);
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

// Walks the tree below the top-level folder strParent (a folder id) depth
// first, without recursion: a stack holds the folders still to visit on
// each level. No folder is listed twice, and the walk stops at
// kMaxFolderDepth levels with an error naming where the tree was cut, and
// at the listing's cap or Stop (strListProcessedItem.strEnded).
void CMailboxConnection::ListSourceSubFolders(QString strDestinationMailBox, CImapClient* client, QString strParent,
                                              CFolderListingProgress* pProgressDlg, QList<QString>* pstrListSourceMailbox,
                                              QList<QString>* pstrListFolderPath,
                                              QList<QString>* pstrListFolderName, QList<int>* pnCountItem,
                                              CProcessedFolderSet& strListProcessedItem, QString& strError)
{
    struct CLevel
    {
        QList<CImapFolderInfo> listFolders;
        qsizetype nNext = 0;
    };
    try
    {
        EnsureRowIndex(strDestinationMailBox, pstrListSourceMailbox, pstrListFolderName, strListProcessedItem);
        QString strDelimiter;
        QString strFailure;
        if (client == nullptr || !client->GetDelimiter(strDelimiter, strFailure))
        {
            if (client == nullptr)
                strFailure = "No IMAP connection.";
            const QString strText =
                QString("Folders below \"%1\" could not be listed: %2").arg(DisplayName(strParent), strFailure);
            WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
            AppendError(strError, strText);
            return;
        }

        // The children of one folder, or false when it was listed before,
        // its listing failed (reported) or the listing ends.
        auto listChildren = [&](const QString& strId, QList<CImapFolderInfo>& listFolders) {
            const QString strKey = ListedKey(strDestinationMailBox, strId);
            if (strListProcessedItem.setKeys.contains(strKey))
                return false;
            strListProcessedItem.setKeys.insert(strKey);
            return ListLevel(*client, strDestinationMailBox, strId, listFolders, strListProcessedItem, strError);
        };

        std::vector<CLevel> stackLevels(1);
        if (!listChildren(strParent, stackLevels.back().listFolders))
            return;
        while (!stackLevels.empty() && strListProcessedItem.strEnded.isEmpty())
        {
            CLevel& level = stackLevels.back();
            if (level.nNext >= level.listFolders.size())
            {
                stackLevels.pop_back();
                continue;
            }
            const CImapFolderInfo folder = level.listFolders.at(level.nNext++);
            // A folder that has a row already gets no second row and no descent.
            if (folder.m_bSelectable &&
                !AddFolderRow(strDestinationMailBox, folder, strDelimiter, pProgressDlg, pstrListSourceMailbox,
                              pstrListFolderPath, pstrListFolderName, pnCountItem, strListProcessedItem,
                              strError))
                continue;
            CLevel child;
            if (!listChildren(FolderKeyId(folder.m_strId, strDelimiter), child.listFolders) ||
                child.listFolders.isEmpty())
                continue;
            // strParent is on level 1, the folders of stackLevels[i] on level i + 2.
            if (int(stackLevels.size()) + 2 > kMaxFolderDepth)
            {
                const QString strText =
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
        const QString strText = QString::fromLocal8Bit(e.what());
        WriteDeepErrorLogs("CCommonAsposeManager::ListSubFoldersIMAP", __LINE__, __FILE__, strText);
        AppendError(strError, strText);
    }
}
