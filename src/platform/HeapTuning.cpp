#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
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
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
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
