#pragma once
// The folders "Exclude Deleted folder" leaves out of a run.
#include <QList>
#include <QString>

// One entry per row of a folder listing (mailbox, backslash path, and
// whether the server marks the folder \Trash): true for the rows to leave
// out. Per mailbox, those are the folders the server marks \Trash or, where
// it marks none, the folders whose last path segment is "Trash", "Deleted
// Items" or "Deleted Messages" (in any letter case); each with every folder
// below it.
QList<bool> FindDeletedItemsFolders(const QList<QString>& listMailbox, const QList<QString>& listPath,
                                    const QList<bool>& listTrash);
