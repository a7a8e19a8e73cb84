#pragma once
// Counts what SQLite asks of the disk while an object of this class lives:
// it stands in for SQLite's default file layer (connections opened meanwhile
// go through it) and passes every call on to it. Flushes are the file
// flushes and the folder flushes that come with removing a file; journal
// files are the rollback journals SQLite opens beside a database.
struct sqlite3_file;
struct sqlite3_vfs;

class CSqliteDiskUse
{
public:
    CSqliteDiskUse();
    ~CSqliteDiskUse();
    CSqliteDiskUse(const CSqliteDiskUse&) = delete;
    CSqliteDiskUse& operator=(const CSqliteDiskUse&) = delete;

    int Flushes() const { return m_nFlushes; }
    int JournalFilesOpened() const { return m_nJournalFiles; }

private:
    static int Open(sqlite3_vfs* pVfs, const char* chName, sqlite3_file* pFile, int nFlags, int* pOutFlags);
    static int Delete(sqlite3_vfs* pVfs, const char* chName, int nSyncFolder);

    sqlite3_vfs* m_pDefault = nullptr;
    sqlite3_vfs* m_pCounting = nullptr;
    int m_nFlushes = 0;
    int m_nJournalFiles = 0;
};
