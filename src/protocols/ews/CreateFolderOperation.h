#pragma once
// CreateFolder: one folder of a class (IPF.Note for mail) under a parent.
#include "EwsService.h"
#include "ExchangeFolderInfo.h"

class CCreateFolderOperation
{
public:
    static bool Execute(CEwsService& service, const QString& strParentFolder, const QString& strDisplayName,
                        const QString& strFolderClass, ExchangeFolderInfo& info, CEwsError& error);
};
