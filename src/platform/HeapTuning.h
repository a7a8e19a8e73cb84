#pragma once
// The C library's heap, tuned once at start-up for a program that handles one
// message after another: buffers up to 32 MB come from the heap rather than
// fresh mappings, and freed memory is kept for the next message instead of
// being handed back to the system (and faulted in again) every time.
void TuneHeapForMessageBuffers();
