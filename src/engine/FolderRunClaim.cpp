/*
 * Claims a folder pair by taking an exclusive lock on a file named from the database path and the
 * MD5 text of the folder key.
 */
#include "FolderRunClaim.h"

#include "Hashing.h"

bool CFolderRunClaim::Take(const QString& strDatabasePath, const QString& strFolderKey, QString& strError)
{
    const QString strPath =
        strDatabasePath + QLatin1Char('-') + GetMD5HashOfText(strFolderKey) + QStringLiteral(".lock");
    const FileLockResult result =
        m_lock.Lock(strPath, CFileLock::Opening::OpenOrCreate, CFileLock::Mode::Exclusive, 0, strError);
    // Only a lock held by another run gets this text; any other failure keeps the reason Lock
    // gave.
    if (result == FileLockResult::HeldElsewhere)
        strError = QStringLiteral("Another run is migrating this folder into the same destination folder.");
    return result == FileLockResult::Locked;
}
