#pragma once
// The folders "Exclude Deleted folder" leaves out of a run.
#include "MfcTypes.h"

// One entry per row of a folder listing (mailbox, backslash path, and
// whether the server marks the folder \Trash): true for the rows to leave
// out. Per mailbox, those are the folders the server marks \Trash or, where
// it marks none, the folders whose last path segment is "Trash", "Deleted
// Items" or "Deleted Messages" (in any letter case); each with every folder
// below it.
QList<bool> FindDeletedItemsFolders(const CList<CString>& listMailbox, const CList<CString>& listPath,
                                    const CList<bool>& listTrash);
