#pragma once
// What the program knows of one Exchange folder.
#include <QList>
#include <QString>

class ExchangeFolderInfo
{
public:
    QString Uri;         // the folder's address (see EwsAddress.h)
    QString DisplayName;
    QString FolderType;  // element name the server used: Folder, CalendarFolder, ...
};
