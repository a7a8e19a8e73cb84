#pragma once
// CreateFolder: one folder of a class (IPF.Note for mail) under a parent.
#include "EwsService.h"
#include "ExchangeFolderInfo.h"

class CCreateFolderOperation
{
public:
    static bool Execute(CEwsService& service, const CString& strParentFolder, const CString& strDisplayName,
                        const CString& strFolderClass, ExchangeFolderInfo& info, CEwsError& error);
};
