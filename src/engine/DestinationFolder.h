#pragma once
// The destination folder of a folder run: the folder of the same path in the
// destination mailbox, its archive or the public folders, created segment by
// segment when missing, or the mailbox's Inbox under the group option.

#include <memory>

#include <QString>

class CMailboxConnection;
class ExchangeFolderInfo;
class QFile;

// strWorkingPath: prefix + source folder path with '\' separators; changed
// by the localised Inbox switches and the well-known folder resolution.
// source: the object the driver runs on (history file, duplicate database);
// destination: the logged-in destination object. True with pFolder set;
// false with strError, the records and any history line written.
bool FindDestinationFolder(CMailboxConnection& source, CMailboxConnection& destination, QString& strWorkingPath,
                           bool gbArchive, bool bPublicFolder, const QString& strIp, QFile* pfp,
                           std::unique_ptr<ExchangeFolderInfo>& pFolder, QString& strError);
