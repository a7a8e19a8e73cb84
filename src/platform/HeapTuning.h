#pragma once
#include <QByteArray>

// The C library's heap, tuned once at start-up for a program that handles one
// message after another: buffers up to 32 MB come from the heap rather than
// fresh mappings, and freed memory is kept for the next message instead of
// being handed back to the system (and faulted in again) every time.
void TuneHeapForMessageBuffers();

// Asks the system to back the reserved room of a large, still unfilled buffer
// with huge pages. Filling tens of megabytes of fresh memory page by page
// costs a page fault every 4 KB, and writing such a buffer to a file is
// slower as well; with huge pages it is one fault every 2 MB. Call it after
// reserve() and before the bytes go in.
void PreferHugePages(const QByteArray& buffer);

// The size of a huge page; the parts in which a large buffer's memory is
// handed back (ReleaseMemoryPages) end on its multiples, counted in memory
// addresses, so that whole huge pages go back and come back.
constexpr qsizetype kHugePageBytes = 2 * 1024 * 1024;

// Where the part of the buffer at pData that holds byte nAt ends: the next
// huge-page boundary of the memory after it, or nSize.
qsizetype HugePagePartEnd(const char* pData, qsizetype nAt, qsizetype nSize);
// Where the part of the buffer at pData that holds byte nEnd - 1 starts: the
// last huge-page boundary of the memory before nEnd, or 0.
qsizetype HugePagePartStart(const char* pData, qsizetype nEnd);

// Hands the memory of the whole pages inside [pData, pData + nLength) back
// to the system, which gives it to whatever needs memory next (the pages of
// the file the bytes have just been written to, say) instead of memory it
// has not used before; on a virtual machine, memory never used before costs
// far more to take than memory just given back. The buffer keeps its size
// and its room: the pages read as zeros until they are written again.
// Nothing is released where the system offers no such call.
void ReleaseMemoryPages(char* pData, qsizetype nLength);
