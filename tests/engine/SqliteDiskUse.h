#pragma once
// Counts what SQLite asks of the disk while an object of this class lives:
// it stands in for SQLite's default file layer (connections opened meanwhile
// go through it) and passes every call on to it. Flushes are the file
// flushes and the folder flushes that come with removing a file; writes are
// the writes and truncations of every file SQLite opens (databases and their
// rollback journals).
//
// Given nKillAfterWrite, the process kills itself with SIGKILL right after
// that write (counted from 1) reached the file, as a kill -9 at that point
// would leave it; meant for a child process of a test.
struct sqlite3_file;
struct sqlite3_vfs;

class CSqliteDiskUse
{
public:
    explicit CSqliteDiskUse(int nKillAfterWrite = 0);
    ~CSqliteDiskUse();
    CSqliteDiskUse(const CSqliteDiskUse&) = delete;
    CSqliteDiskUse& operator=(const CSqliteDiskUse&) = delete;

    int Flushes() const { return m_counts.nFlushes; }
    int Writes() const { return m_counts.nWrites; }

    // What the files of the layer count into.
    struct Counts
    {
        int nFlushes = 0;
        int nWrites = 0;
        int nKillAfterWrite = 0;
    };

private:
    static int Open(sqlite3_vfs* pVfs, const char* chName, sqlite3_file* pFile, int nFlags, int* pOutFlags);
    static int Delete(sqlite3_vfs* pVfs, const char* chName, int nSyncFolder);

    sqlite3_vfs* m_pDefault = nullptr;
    sqlite3_vfs* m_pCounting = nullptr;
    Counts m_counts;
};
