#pragma once
// The destination folders a run has met: for each folder it has listed or
// created, its direct subfolders, and the folders it has looked up by name or
// address (the archive or public-folder root, the Inbox). A parent is listed
// and a folder looked up once per login of the destination instead of once
// per folder run, so a folder run costs the same whether the run is at its
// tenth folder or its thousandth.
#include "ExchangeFolderInfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class IEWSClient;

class CDestinationFolderCache
{
public:
    // Walks strName's segments below strParent (split as the client's
    // FolderExists splits them; names compared ignoring case). bExists false
    // and pInfo empty when a segment is missing.
    bool FolderExists(IEWSClient& client, const QString& strParent, const QString& strName, bool& bExists,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);
    // The client's GetFolderInfo, asked once for each address or
    // distinguished name; an answer without a folder is asked again.
    bool GetFolderInfo(IEWSClient& client, const QString& strAddress, std::unique_ptr<ExchangeFolderInfo>& pInfo,
                       QString& strError);
    // Creates a mail folder below strParent and notes it. A creation whose
    // answer was lost may have been carried out, and one refused because the
    // folder exists met a folder that another run made after the parent was
    // listed: either way the parent is listed again, and the folder of that
    // name found there is the one created. Only when there is none does the
    // creation fail. After Stop its failure stands: the folder run ends
    // stopped, and the next one finds the folder.
    bool CreateFolder(IEWSClient& client, const QString& strParent, const QString& strName,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);

private:
    // The subfolders of strParent, listed on first use.
    const QList<ExchangeFolderInfo>* Children(IEWSClient& client, const QString& strParent, QString& strError);
    // The subfolder of strParent named strName (ignoring case); pInfo empty
    // when there is none.
    bool FindChild(IEWSClient& client, const QString& strParent, const QString& strName,
                   std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);
    // CreateFolder's look-up after the client's CreateFolder failed with strError.
    bool FindAfterFailedCreate(IEWSClient& client, const QString& strParent, const QString& strName,
                               std::unique_ptr<ExchangeFolderInfo>& pInfo, QString& strError);

    QMap<QString, QList<ExchangeFolderInfo>> m_mapChildren; // by parent address
    QMap<QString, ExchangeFolderInfo> m_mapFolders;         // by the address or name looked up
};
