#include "HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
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
