#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void TuneHeapForMessageBuffers()
{
#if defined(__GLIBC__)
    // Fixing these also ends glibc's own sliding of the mapping threshold, so
    // all three are set: the threshold at the top of its sliding range, the
    // trim threshold above it, and some spare room at each growth.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
#endif
}

void PreferHugePages(const QByteArray& buffer)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the buffer: the memory around it may
    // belong to other allocations.
    constexpr quintptr kHugePage = quintptr(kHugePageBytes);
    const quintptr nBegin = quintptr(buffer.constData());
    const quintptr nStart = (nBegin + kHugePage - 1) & ~(kHugePage - 1);
    const quintptr nEnd = (nBegin + quintptr(buffer.capacity())) & ~(kHugePage - 1);
    // Advice only: where the system has no huge pages to give, nothing changes.
    if (nEnd > nStart)
        madvise(reinterpret_cast<void*>(nStart), nEnd - nStart, MADV_HUGEPAGE);
#else
    Q_UNUSED(buffer);
#endif
}

qsizetype HugePagePartEnd(const char* pData, qsizetype nAt, qsizetype nSize)
{
    const quintptr nAddress = quintptr(pData + nAt);
    const quintptr nBoundary = (nAddress + quintptr(kHugePageBytes)) & ~quintptr(kHugePageBytes - 1);
    return qsizetype(qMin(nBoundary - quintptr(pData), quintptr(nSize)));
}

qsizetype HugePagePartStart(const char* pData, qsizetype nEnd)
{
    const quintptr nBoundary = quintptr(pData + nEnd - 1) & ~quintptr(kHugePageBytes - 1);
    return nBoundary <= quintptr(pData) ? 0 : qsizetype(nBoundary - quintptr(pData));
}

void ReleaseMemoryPages(char* pData, qsizetype nLength)
{
#if defined(__linux__)
    const quintptr nPage = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr nStart = (quintptr(pData) + nPage - 1) & ~(nPage - 1);
    const quintptr nEnd = (quintptr(pData) + quintptr(nLength)) & ~(nPage - 1);
    if (nEnd > nStart)
        madvise(reinterpret_cast<void*>(nStart), nEnd - nStart, MADV_DONTNEED);
#else
    Q_UNUSED(pData);
    Q_UNUSED(nLength);
#endif
}
