// On a virtual machine a page fault costs microseconds, and a run over a large tree
// touched about 9,000 fresh 4 KiB pages, most of them for the report's diagnostics: a
// fifth of the run's CPU time (2026-12-16, CPython's standard library, 157k findings).
// One heap region advised for huge pages takes a fault per 2 MiB instead.
#include "base/heap.h"

#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tarn {

void prepare_heap(size_t expected_bytes) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t HugePage = size_t{2} << 20;
  const size_t size = (expected_bytes + HugePage - 1) / HugePage * HugePage;
  if (size == 0) return;
  // One arena for all threads: per-thread arenas would each grow their own heap page by
  // page. The workers allocate little besides findings, so the shared lock is cheap.
  mallopt(M_ARENA_MAX, 1);
  // Keep the region once grown: neither trim it between files nor serve big blocks from
  // separate mappings.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(size * 2, size_t{INT_MAX})));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Grow the heap by `size` in pieces small enough to come from it (larger ones would
  // get mappings of their own), then hand them back: freed, they merge into the heap's
  // top, from which later requests are cut.
  constexpr size_t Piece = size_t{8} << 20;
  const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  std::vector<void*> pieces;
  pieces.reserve(size / Piece + 1);
  for (size_t grown = 0; grown < size; grown += Piece) {
    void* piece = std::malloc(Piece);
    if (piece == nullptr) break;
    pieces.push_back(piece);
  }
  const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  for (void* piece : pieces) std::free(piece);
  const uintptr_t start = (before + HugePage - 1) & ~uintptr_t(HugePage - 1);
  if (after > start + HugePage) {
    madvise(reinterpret_cast<void*>(start), (after - start) & ~uintptr_t(HugePage - 1), MADV_HUGEPAGE);
  }
#else
  (void)expected_bytes;
#endif
}

}  // namespace tarn
