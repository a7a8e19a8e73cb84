#pragma once
// Where the program keeps the files it writes "beside the executable".
// All folder texts end with a '/'.
#include <QString>

// Folder of the running executable.
QString GetExecutableFolder();
// The DataFolder setting when set, otherwise the executable's folder.
QString GetDataFolder();
// The MarkerFolder setting when set, otherwise the data folder. The marker
// paths (SpecialCaseInbox, SpecialCaseInboxIT, SpecialCaseFolder,
// RemovePrefix) are looked up inside it.
QString GetMarkerFolder();
// GetMarkerFolder() + strName: the place of one marker path.
QString GetMarkerPath(const QString& strName);
