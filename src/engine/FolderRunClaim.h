#pragma once
// The claim of a run on one folder pair: while it holds it, no other run, in
// this program or in another instance sharing the data folder, migrates
// that pair. Two runs of one pair would each look up a message before the
// other recorded it and both store it, and each would settle the other's
// uploads in flight.
//
// A folder pair is a destination folder (its key) with the duplicate
// database that keeps its history; the claim is a lock on a file beside that
// database (its path, "-", the MD5 text of the folder key, ".lock"), which
// the system gives back when the process ends, however it ends. The file is
// removed when the claim is given up; one left by a killed run is claimed
// again by the next run of the pair.
#include "FileLock.h"

#include <QString>

class CFolderRunClaim
{
public:
    CFolderRunClaim() = default;
    ~CFolderRunClaim() { m_lock.Release(true); }
    CFolderRunClaim(const CFolderRunClaim&) = delete;
    CFolderRunClaim& operator=(const CFolderRunClaim&) = delete;

    // Claims the pair of the duplicate database at strDatabasePath and the
    // destination folder strFolderKey. False with the text for the row when
    // another run holds it, or with the reason when it cannot be claimed.
    bool Take(const QString& strDatabasePath, const QString& strFolderKey, QString& strError);

private:
    CFileLock m_lock;
};
