#include "SqliteDiskUse.h"

#include <csignal>
#include <sqlite3.h>

namespace {
// A file of the counting layer; the default layer's own file follows it in
// the same allocation.
struct CCountedFile
{
    sqlite3_file base;
    CSqliteDiskUse::Counts* pCounts;
    sqlite3_file* pReal;
};

sqlite3_file* Real(sqlite3_file* pFile)
{
    return reinterpret_cast<CCountedFile*>(pFile)->pReal;
}

// Counts a write or truncation that returned nResult and dies after the one
// it was told to.
int Wrote(sqlite3_file* pFile, int nResult)
{
    CSqliteDiskUse::Counts* pCounts = reinterpret_cast<CCountedFile*>(pFile)->pCounts;
    if (++pCounts->nWrites == pCounts->nKillAfterWrite)
        std::raise(SIGKILL);
    return nResult;
}

// Version 1: neither shared memory nor memory-mapped reads, which the
// rollback journal modes do without.
const sqlite3_io_methods gCountedMethods = {
    1,
    [](sqlite3_file* p) { return Real(p)->pMethods->xClose(Real(p)); },
    [](sqlite3_file* p, void* pData, int n, sqlite3_int64 nAt) {
        return Real(p)->pMethods->xRead(Real(p), pData, n, nAt);
    },
    [](sqlite3_file* p, const void* pData, int n, sqlite3_int64 nAt) {
        return Wrote(p, Real(p)->pMethods->xWrite(Real(p), pData, n, nAt));
    },
    [](sqlite3_file* p, sqlite3_int64 nSize) { return Wrote(p, Real(p)->pMethods->xTruncate(Real(p), nSize)); },
    [](sqlite3_file* p, int nFlags) {
        ++reinterpret_cast<CCountedFile*>(p)->pCounts->nFlushes;
        return Real(p)->pMethods->xSync(Real(p), nFlags);
    },
    [](sqlite3_file* p, sqlite3_int64* pSize) { return Real(p)->pMethods->xFileSize(Real(p), pSize); },
    [](sqlite3_file* p, int nLock) { return Real(p)->pMethods->xLock(Real(p), nLock); },
    [](sqlite3_file* p, int nLock) { return Real(p)->pMethods->xUnlock(Real(p), nLock); },
    [](sqlite3_file* p, int* pResult) { return Real(p)->pMethods->xCheckReservedLock(Real(p), pResult); },
    [](sqlite3_file* p, int nOp, void* pArg) { return Real(p)->pMethods->xFileControl(Real(p), nOp, pArg); },
    [](sqlite3_file* p) { return Real(p)->pMethods->xSectorSize(Real(p)); },
    [](sqlite3_file* p) { return Real(p)->pMethods->xDeviceCharacteristics(Real(p)); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
} // namespace

CSqliteDiskUse::CSqliteDiskUse(int nKillAfterWrite)
{
    m_counts.nKillAfterWrite = nKillAfterWrite;
    m_pDefault = sqlite3_vfs_find(nullptr);
    // The default layer's other calls do not look at the layer they are
    // given; opening and removing a file are passed on to it by name.
    m_pCounting = new sqlite3_vfs(*m_pDefault);
    m_pCounting->szOsFile = int(sizeof(CCountedFile)) + m_pDefault->szOsFile;
    m_pCounting->pNext = nullptr;
    m_pCounting->zName = "counting-disk-use";
    m_pCounting->pAppData = this;
    m_pCounting->xOpen = Open;
    m_pCounting->xDelete = Delete;
    sqlite3_vfs_register(m_pCounting, 1);
}

CSqliteDiskUse::~CSqliteDiskUse()
{
    sqlite3_vfs_unregister(m_pCounting);
    sqlite3_vfs_register(m_pDefault, 1);
    delete m_pCounting;
}

int CSqliteDiskUse::Open(sqlite3_vfs* pVfs, const char* chName, sqlite3_file* pFile, int nFlags, int* pOutFlags)
{
    auto* pThis = static_cast<CSqliteDiskUse*>(pVfs->pAppData);
    auto* pCounted = reinterpret_cast<CCountedFile*>(pFile);
    pCounted->base.pMethods = nullptr;
    pCounted->pCounts = &pThis->m_counts;
    pCounted->pReal = reinterpret_cast<sqlite3_file*>(pCounted + 1);
    const int nResult = pThis->m_pDefault->xOpen(pThis->m_pDefault, chName, pCounted->pReal, nFlags, pOutFlags);
    if (nResult != SQLITE_OK)
        return nResult;
    pCounted->base.pMethods = &gCountedMethods;
    return SQLITE_OK;
}

int CSqliteDiskUse::Delete(sqlite3_vfs* pVfs, const char* chName, int nSyncFolder)
{
    auto* pThis = static_cast<CSqliteDiskUse*>(pVfs->pAppData);
    if (nSyncFolder)
        ++pThis->m_counts.nFlushes;
    return pThis->m_pDefault->xDelete(pThis->m_pDefault, chName, nSyncFolder);
}
