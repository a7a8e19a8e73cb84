#pragma once
// The destination folders a run has met: for each folder it has listed or
// created, its direct subfolders. A parent is listed once per login of the
// destination instead of once per folder run, so a folder run costs the same
// whether the run is at its tenth folder or its thousandth.
#include "ExchangeFolderInfo.h"
#include "MfcTypes.h"

#include <QMap>
#include <memory>

class IEWSClient;

class CDestinationFolderCache
{
public:
    // Walks strName's segments below strParent (split as the client's
    // FolderExists splits them; names compared ignoring case). bExists false
    // and pInfo empty when a segment is missing.
    bool FolderExists(IEWSClient& client, const CString& strParent, const CString& strName, bool& bExists,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, CString& strError);
    // Creates a mail folder below strParent and notes it.
    bool CreateFolder(IEWSClient& client, const CString& strParent, const CString& strName,
                      std::unique_ptr<ExchangeFolderInfo>& pInfo, CString& strError);

private:
    // The subfolders of strParent, listed on first use.
    const QList<ExchangeFolderInfo>* Children(IEWSClient& client, const CString& strParent, CString& strError);

    QMap<CString, QList<ExchangeFolderInfo>> m_mapChildren; // by parent address
};
