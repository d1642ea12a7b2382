// Byte scans over a whole text, sixteen bytes at a time where the machine allows it.
// Every file is scanned for its line ends several times (line index, suppression
// comments), and a call of memchr per line cost more than the scans themselves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarn {

// Calls `found(offset)` for each occurrence of `byte` in `text`, in increasing order.
template <typename F>
void for_each_byte(std::string_view text, char byte, F&& found) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = 0;
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    while (mask != 0) {
      found(i + static_cast<size_t>(std::countr_zero(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == byte) found(i);
  }
}

// The number of occurrences of `byte` in `text`.
inline size_t count_byte(std::string_view text, char byte) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t count = 0;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    count += static_cast<size_t>(
        std::popcount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)))));
  }
#endif
  for (; i < size; ++i) count += data[i] == byte;
  return count;
}

}  // namespace tarn
