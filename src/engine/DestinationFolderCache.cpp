#include "DestinationFolderCache.h"

#include "IEWSClient.h"

#include <QStringList>

#include <algorithm>

const QList<ExchangeFolderInfo>* CDestinationFolderCache::Children(IEWSClient& client, const QString& strParent,
                                                                   QString& strError)
{
    auto it = m_mapChildren.find(strParent);
    if (it != m_mapChildren.end())
        return &it.value();
    QList<ExchangeFolderInfo> listChildren;
    if (!client.ListChildFolders(strParent, listChildren, strError))
        return nullptr;
    return &m_mapChildren.insert(strParent, listChildren).value();
}

bool CDestinationFolderCache::FolderExists(IEWSClient& client, const QString& strParent, const QString& strName,
                                           bool& bExists, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                                           QString& strError)
{
    bExists = false;
    pInfo.reset();
    const QChar chSeparator = client.UseSlashAsFolderSeparator() ? QLatin1Char('/') : QLatin1Char('\\');
    const QStringList listSegments = strName.split(chSeparator, Qt::SkipEmptyParts);
    if (listSegments.isEmpty())
        return true;
    ExchangeFolderInfo current;
    current.Uri = strParent;
    for (const QString& strSegment : listSegments) {
        const QList<ExchangeFolderInfo>* pChildren = Children(client, current.Uri, strError);
        if (pChildren == nullptr)
            return false;
        const auto it = std::find_if(pChildren->begin(), pChildren->end(), [&](const ExchangeFolderInfo& child) {
            return child.DisplayName.compare(strSegment, Qt::CaseInsensitive) == 0;
        });
        if (it == pChildren->end())
            return true;
        current = *it;
    }
    bExists = true;
    pInfo = std::make_unique<ExchangeFolderInfo>(current);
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
        return false;
    if (pInfo) {
        auto it = m_mapChildren.find(strParent);
        if (it != m_mapChildren.end())
            it->append(*pInfo);
        // A new folder has no subfolders yet.
        m_mapChildren.insert(pInfo->Uri, {});
    }
    return true;
}
