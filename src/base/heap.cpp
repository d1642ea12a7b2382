// On a virtual machine a page fault costs microseconds, and a run over a large tree
// touched about 9,000 fresh 4 KiB pages, most of them for the report's diagnostics: a
// fifth of the run's CPU time (2026-12-16, CPython's standard library, 157k findings).
// One heap region per worker, advised for huge pages, takes a fault per 2 MiB instead.
#include "base/heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace tarn {

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
constexpr size_t HugePage = size_t{2} << 20;
constexpr size_t Piece = size_t{4} << 20;
}  // namespace

void tune_heap_for_many_files() {
  // Freed memory stays for the next file instead of going back to the system, and
  // buffers up to 32 MiB (a large file's tokens or tree) come from the heap rather than
  // from mappings of their own that are faulted in afresh each time.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void prepare_thread_heap(size_t bytes) {
  // Pieces small enough to come from the thread's own heap, freed at once: they merge
  // into free space that later requests are cut from.
  std::vector<void*> pieces;
  pieces.reserve(bytes / Piece + 1);
  for (size_t grown = 0; grown < bytes; grown += Piece) {
    void* piece = std::malloc(Piece);
    if (piece == nullptr) break;
    pieces.push_back(piece);
  }
  if (pieces.empty()) return;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (void* piece : pieces) {
    low = std::min(low, reinterpret_cast<uintptr_t>(piece));
    high = std::max(high, reinterpret_cast<uintptr_t>(piece) + Piece);
  }
  for (void* piece : pieces) std::free(piece);
  // The pieces are adjacent in one heap; should they not be, the advice covers some
  // memory the heap does not use, which costs nothing until it is touched. Rounding the
  // start down takes in the heap's own first pages (a thread's heap starts on a 64 MiB
  // boundary); advice on other memory of the process is harmless.
  const uintptr_t start = low & ~uintptr_t(HugePage - 1);
  const uintptr_t end = high & ~uintptr_t(HugePage - 1);
  if (end > start && end - start <= 2 * bytes) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

#else

void share_one_heap() {}
void tune_heap_for_many_files() {}
void prepare_thread_heap(size_t) {}

#endif

}  // namespace tarn
