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
