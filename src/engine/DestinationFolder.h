#pragma once
// The destination folder of a folder run: the folder of the same path in the
// destination mailbox, its archive or the public folders, created segment by
// segment when missing, or the mailbox's Inbox under the group option.
#include "MfcTypes.h"

#include <memory>

class CCommonAsposeManager;
class ExchangeFolderInfo;
class QFile;

// strWorkingPath: prefix + source folder path with '\' separators; changed
// by the localised Inbox switches and the well-known folder resolution.
// source: the object the driver runs on (history file, duplicate database);
// destination: the logged-in destination object. True with pFolder set;
// false with strError, the records and any history line written.
bool FindDestinationFolder(CCommonAsposeManager& source, CCommonAsposeManager& destination, CString& strWorkingPath,
                           bool gbArchive, bool bPublicFolder, const CString& strIp, QFile* pfp,
                           std::unique_ptr<ExchangeFolderInfo>& pFolder, CString& strError);
