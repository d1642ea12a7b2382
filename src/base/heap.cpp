// On a virtual machine a page fault costs microseconds, and a run over a large tree
// touched about 9,000 fresh 4 KiB pages, most of them for the report's diagnostics: a
// fifth of the run's CPU time (2026-12-16, CPython's standard library, 157k findings).
// One heap region per worker, advised for huge pages, takes a fault per 2 MiB instead.
// Measured 2026-12-16 (whole stdlib check, 15 interleaved pairs): with the three calls
// below made no-ops the check took 37.6% more CPU time (median 454 against 330 ms) for
// the same instruction count; the difference is all page faults.
#include "base/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace tarn {

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
constexpr size_t HugePage = size_t{2} << 20;
// Linux 6.1's synchronous collapse into a huge page; the C library's headers may predate
// it, and an older kernel refuses the advice harmlessly.
constexpr int AdviseCollapse = 25;
}  // namespace

void tune_heap_for_many_files() {
  // Freed memory stays for the next file instead of going back to the system, and
  // buffers up to 32 MiB (a large file's tokens or tree) come from the heap rather than
  // from mappings of their own that are faulted in afresh each time.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void prepare_thread_heap(size_t bytes) {
  // One block just under the size the heap would map on its own, freed at once: the
  // heap keeps the space as its top chunk, and of all those pages only the heap's own
  // header, the block's header and the new top's header are written. A 2 MiB range
  // that already has a page gets no huge page when it is touched, so the first range,
  // which the heap hands out first, is collapsed into one on the spot (where the kernel
  // can) and the last is left alone.
  const size_t size = std::min(bytes, size_t{32} << 20) - (size_t{64} << 10);
  void* block = std::malloc(size);
  if (block == nullptr) return;
  const uintptr_t low = reinterpret_cast<uintptr_t>(block);
  const uintptr_t start = low & ~uintptr_t(HugePage - 1);
  const uintptr_t end = (low + size) & ~uintptr_t(HugePage - 1);
  if (end > start + HugePage) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(start), HugePage, AdviseCollapse);
  }
  std::free(block);
}

void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

#else

void share_one_heap() {}
void tune_heap_for_many_files() {}
void prepare_thread_heap(size_t) {}

#endif

}  // namespace tarn
