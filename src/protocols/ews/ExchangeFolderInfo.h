#pragma once
// What the program knows of one Exchange folder.
#include "MfcTypes.h"

class ExchangeFolderInfo
{
public:
    CString Uri;         // the folder's address (see EwsAddress.h)
    CString DisplayName;
    CString FolderType;  // element name the server used: Folder, CalendarFolder, ...
};
