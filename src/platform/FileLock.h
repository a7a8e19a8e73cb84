#pragma once
// A lock on a file that the system gives back when the process ends, however
// it ends (a crash, a kill): nobody has to guess whether a lock left on disk
// is stale. Many hold a file's lock shared, or one holds it exclusive; two
// locks exclude each other within one process as well.
//
// A holder removes its file only while it holds the lock exclusive. A lock
// taken on a file that was removed meanwhile is given up and taken again on
// the file now at the path, so two holders never lock two files of one name.
#include <QString>

enum class FileLockResult
{
    Locked,
    HeldElsewhere, // another holder's lock is in the way
    Failed,        // the file cannot be opened or locked (strError)
};

class CFileLock
{
public:
    enum class Opening
    {
        CreateNew,    // the file must not be there yet; made with mode 0600
        OpenOrCreate, // made with mode 0600 when missing
        OpenExisting, // a regular file that is there
    };
    enum class Mode
    {
        Shared,
        Exclusive,
    };

    CFileLock() = default;
    ~CFileLock() { Release(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Opens strPath (never through a link) and locks it, waiting up to
    // nWaitMs for the holders in the way. Whatever this object held before
    // is given up first.
    FileLockResult Lock(const QString& strPath, Opening opening, Mode mode, int nWaitMs, QString& strError);
    // A shared lock becomes exclusive when nobody else holds the file. False
    // otherwise, and the lock is then given up altogether (the system drops
    // a lock before it converts it).
    bool TryMakeExclusive();
    // Gives the lock up; bRemoveFile removes the file first, which only an
    // exclusive holder may do.
    void Release(bool bRemoveFile = false);

    bool IsHeld() const { return m_fd >= 0; }
    // The open file, for writing through it; -1 when nothing is held.
    int Descriptor() const { return m_fd; }
    const QString& Path() const { return m_strPath; }

private:
    int m_fd = -1;
    QString m_strPath;
};
