// How the C library's heap serves a run that allocates tens of megabytes of findings.
#pragma once

#include <cstddef>

namespace tarn {

// Settings for a run over many files, made once before the worker threads start: the
// heap keeps what it grew between files and serves large buffers itself.
void tune_heap_for_many_files();

// Grows the calling thread's heap by `bytes` at once, backed by transparent huge pages,
// so that its findings take hundreds of page faults instead of thousands. Each worker
// calls it before its first file. Does nothing where the C library or kernel lacks it.
void prepare_thread_heap(size_t bytes);

// All threads allocate from the main thread's heap.
void share_one_heap();

}  // namespace tarn
