/*
 * Remembers, for one destination client, the subfolder listings and folder look-ups a run has
 * already made, so that each parent is listed and each address asked only once. Paths are resolved
 * by walking them one segment at a time: each segment is found in its parent's cached listing, and
 * the folder found there becomes the parent of the next segment. A folder that is created is added
 * to its parent's listing, if that listing is cached. A failed creation may instead drop the
 * parent's listing and search a fresh one.
 */
#include "DestinationFolderCache.h"

#include "Globals.h"
#include "IEWSClient.h"

#include <QStringList>

#include <algorithm>

const QList<ExchangeFolderInfo>* CDestinationFolderCache::Children(IEWSClient& client, const QString& strParent,
                                                                   QString& strError)
{
    // A failed listing is not stored, so the next call for that parent asks the client again.
    auto it = m_mapChildren.find(strParent);
    if (it != m_mapChildren.end())
        return &it.value();
    QList<ExchangeFolderInfo> listChildren;
    if (!client.ListChildFolders(strParent, listChildren, strError))
        return nullptr;
    return &m_mapChildren.insert(strParent, listChildren).value();
}

bool CDestinationFolderCache::FindChild(IEWSClient& client, const QString& strParent, const QString& strName,
                                        std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    pInfo.reset();
    const QList<ExchangeFolderInfo>* pChildren = Children(client, strParent, strError);
    if (pChildren == nullptr)
        return false;
    // If two names differ only in case, the first one in the listing wins.
    const auto it = std::find_if(pChildren->begin(), pChildren->end(), [&](const ExchangeFolderInfo& child) {
        return child.DisplayName.compare(strName, Qt::CaseInsensitive) == 0;
    });
    if (it != pChildren->end())
        pInfo = std::make_unique<ExchangeFolderInfo>(*it);
    return true;
}

bool CDestinationFolderCache::FolderExists(IEWSClient& client, const QString& strParent, const QString& strName,
                                           bool& bExists, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                                           QString& strError)
{
    bExists = false;
    pInfo.reset();
    const QChar chSeparator = client.UseSlashAsFolderSeparator() ? QLatin1Char('/') : QLatin1Char('\\');
    // Empty parts are skipped. With a slash-separated client, "A//B/" gives "A" and "B". A name
    // made only of separators leaves bExists false and still succeeds.
    const QStringList listSegments = strName.split(chSeparator, Qt::SkipEmptyParts);
    if (listSegments.isEmpty())
        return true;
    QString strCurrent = strParent;
    for (const QString& strSegment : listSegments) {
        if (!FindChild(client, strCurrent, strSegment, pInfo, strError))
            return false;
        // A missing segment is a successful answer: bExists stays false and pInfo stays empty.
        if (!pInfo)
            return true;
        strCurrent = pInfo->Uri;
    }
    bExists = true;
    return true;
}

bool CDestinationFolderCache::GetFolderInfo(IEWSClient& client, const QString& strAddress,
                                            std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    const auto it = m_mapFolders.constFind(strAddress);
    if (it != m_mapFolders.constEnd()) {
        pInfo = std::make_unique<ExchangeFolderInfo>(*it);
        return true;
    }
    // An answer that holds no folder is not stored, so it is asked for again later.
    if (!client.GetFolderInfo(strAddress, pInfo, strError))
        return false;
    if (pInfo)
        m_mapFolders.insert(strAddress, *pInfo);
    return true;
}

bool CDestinationFolderCache::CreateFolder(IEWSClient& client, const QString& strParent, const QString& strName,
                                           std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    if (!client.CreateFolder(strParent, strName, pInfo, strError))
        return FindAfterFailedCreate(client, strParent, strName, pInfo, strError);
    if (pInfo) {
        auto it = m_mapChildren.find(strParent);
        // If the parent was never listed, nothing is added here; its first listing will include
        // the new folder.
        if (it != m_mapChildren.end())
            it->append(*pInfo);
        // A new folder has no subfolders yet.
        m_mapChildren.insert(pInfo->Uri, {});
    }
    return true;
}

bool CDestinationFolderCache::FindAfterFailedCreate(IEWSClient& client, const QString& strParent,
                                                    const QString& strName,
                                                    std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError)
{
    const CEwsError& error = client.LastError();
    // Only a lost answer or an "exists" refusal is worth a second look; otherwise the client's
    // strError stands.
    if (gbStop.load() || !(error.AnswerLost() || error.strResponseCode == QLatin1String("ErrorFolderExists")))
        return false;
    // The cached listing predates the folder, so it is dropped and FindChild lists the parent
    // afresh.
    m_mapChildren.remove(strParent);
    QString strLookupError;
    if (!FindChild(client, strParent, strName, pInfo, strLookupError)) {
        // The creation error is kept, with the look-up's reason added to it.
        strError += QStringLiteral(" (the folder could not be looked up again: %1)").arg(strLookupError);
        return false;
    }
    // No folder was found: the creation failure stands, with the client's error.
    if (!pInfo)
        return false;
    strError.clear();
    return true;
}
