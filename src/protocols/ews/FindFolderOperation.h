#pragma once
// FindFolder, shallow: the direct subfolders of one folder, read page by
// page until the server reports the last one.
#include "EwsService.h"
#include "ExchangeFolderInfo.h"

class CFindFolderOperation
{
public:
    static constexpr int DefaultPageSize = 100;
    // A listing that has not ended after this many pages fails: no folder
    // of a real mailbox has that many subfolders.
    static constexpr int MaxPages = 1000;
    static bool Execute(CEwsService& service, const QString& strParentFolder, QList<ExchangeFolderInfo>& listFolders,
                        CEwsError& error, int nPageSize = DefaultPageSize);
};
