// Byte offsets and ranges into one file's UTF-8 source text.
#pragma once

#include <cstdint>

namespace tarn {

using TextSize = uint32_t;  // byte offset into the file's UTF-8 text

// [start, end) in bytes; end exclusive. Every syntax node carries one.
struct TextRange {
  TextSize start = 0;
  TextSize end = 0;

  constexpr TextSize length() const { return end - start; }
  constexpr bool contains(TextSize offset) const { return start <= offset && offset < end; }
  friend constexpr bool operator==(TextRange, TextRange) = default;
};
static_assert(sizeof(TextRange) == 8);

}  // namespace tarn
