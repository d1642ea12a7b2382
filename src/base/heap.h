// How the C library's heap serves a run that allocates tens of megabytes of findings.
#pragma once

#include <cstddef>

namespace tarn {

// Makes the heap grow in one large step backed by transparent huge pages, shared by all
// threads, so that a large run takes hundreds of page faults instead of thousands. Call
// before the worker threads start; it does nothing where the C library or the kernel
// does not offer it.
void prepare_heap(size_t expected_bytes);

}  // namespace tarn
