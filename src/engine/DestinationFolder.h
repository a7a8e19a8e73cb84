#pragma once
// The destination folder of a folder run: the folder of the same path in the
// destination mailbox, its archive or the public folders, created segment by
// segment when missing, or the mailbox's Inbox under the group option.

#include <memory>

#include <QString>

class CMailboxConnection;
class ExchangeFolderInfo;

// strWorkingPath: prefix + source folder path with '\' separators; changed
// by the localised Inbox switches and the well-known folder resolution.
// source: the object the driver runs on (duplicate database);
// destination: the logged-in destination object. True with pFolder set;
// false with strError and the records written. bHistoryLine: the failure
// belongs in the run's history file, as "Migrating : " + source mailbox +
// " Folder : " + working path + " - " + strError (the stage's own failures;
// not an error of the Inbox look-up or of the whole-path test). The caller
// writes it, unless the failure was the stop.
bool FindDestinationFolder(CMailboxConnection& source, CMailboxConnection& destination, QString& strWorkingPath,
                           bool gbArchive, bool bPublicFolder, std::unique_ptr<ExchangeFolderInfo>& pFolder,
                           QString& strError, bool& bHistoryLine);
