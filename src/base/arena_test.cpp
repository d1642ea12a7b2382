#include "base/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarn {
namespace {

// Allocations keep their alignment, do not overlap, and survive the arena's growth.
void fill_and_check(Arena& arena, size_t count, size_t size) {
  std::vector<std::pair<char*, char>> blocks;
  for (size_t i = 0; i < count; ++i) {
    const size_t align = size_t{1} << (i % 5);  // 1 to 16
    auto* p = static_cast<char*>(arena.allocate(size, align));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    std::memset(p, static_cast<int>(i & 0x7f), size);
    blocks.emplace_back(p, static_cast<char>(i & 0x7f));
  }
  for (const auto& [p, value] : blocks) {
    for (size_t j = 0; j < size; ++j) ASSERT_EQ(p[j], value);
  }
}

TEST(Arena, GrowsAndResetsForTheNextFile) {
  Arena arena(1024);
  fill_and_check(arena, 5000, 24);  // several blocks
  EXPECT_EQ(arena.bytes_allocated(), 5000u * 24);
  // A reset merges the blocks, so the same file again fits in one.
  arena.reset(1024);
  EXPECT_EQ(arena.bytes_allocated(), 0u);
  fill_and_check(arena, 5000, 24);
  const void* first = arena.allocate(1, 1);
  arena.reset(1024);
  fill_and_check(arena, 10, 8);
  // A request larger than any block still gets memory of its own.
  fill_and_check(arena, 2, 1 << 20);
  arena.reset(64);
  EXPECT_NE(arena.allocate(1, 1), nullptr);
  (void)first;
}

// try_allocate never grows: it gives aligned memory from the current block while that
// has room and null (counting nothing) once it has not.
TEST(Arena, TryAllocateStaysInTheCurrentBlock) {
  Arena arena(256);
  EXPECT_EQ(arena.try_allocate(8, 8), nullptr);  // no block yet
  arena.allocate(1, 1);
  size_t served = 0;
  while (void* p = arena.try_allocate(24, 8)) {
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    std::memset(p, 0x5a, 24);
    ++served;
  }
  EXPECT_GE(served, 8u);   // a 256-byte block holds at least this many
  EXPECT_LE(served, 11u);  // and no more than fit in it
  EXPECT_EQ(arena.bytes_allocated(), 1 + served * 24);
  EXPECT_NE(arena.allocate(24, 8), nullptr);  // the ordinary path still grows
}

TEST(Arena, CopiesOutliveTheirSource) {
  Arena arena(16);
  std::string text(100, 'x');
  const std::string_view copy = arena.copy_string(text);
  text.assign(100, 'y');
  EXPECT_EQ(copy, std::string(100, 'x'));
  EXPECT_EQ(arena.copy_string(""), "");
}

}  // namespace
}  // namespace tarn
