// Byte scans over a whole text, sixteen bytes at a time where the machine allows it.
// Every file is scanned for its line ends several times (line index, suppression
// comments), and a call of memchr per line cost more than the scans themselves.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarn {

// Room that write_offsets may use past the last offset it writes.
inline constexpr size_t OffsetSlack = 4;

// Writes `bias` + the offset of each occurrence of `byte` in `text`, in increasing order,
// from `out` on, and returns the end of the offsets written. `out` needs room for all of
// them and OffsetSlack more, which may be overwritten. Every 64-byte block is handled
// without a branch on how many occurrences it holds (up to four), since for line ends
// that number follows no pattern a branch predictor could learn.
inline uint32_t* write_offsets(std::string_view text, char byte, uint32_t bias, uint32_t* out) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = 0;
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(byte);
  for (; i + 64 <= size; i += 64) {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16 * part));
      const auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
      mask |= static_cast<uint64_t>(bits) << (16 * part);
    }
    const auto base = static_cast<uint32_t>(i) + bias;
    for (int step = 0; step < 4; ++step) {
      *out = base + static_cast<uint32_t>(std::countr_zero(mask));
      out += mask != 0;
      mask &= mask - 1;
    }
    while (mask != 0) {
      *out++ = base + static_cast<uint32_t>(std::countr_zero(mask));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < size; ++i) {
    if (data[i] == byte) *out++ = static_cast<uint32_t>(i) + bias;
  }
  return out;
}

// The number of occurrences of `byte` in `text`.
inline size_t count_byte(std::string_view text, char byte) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t count = 0;
  size_t i = 0;
#ifdef __SSE2__
  // Matches count down in byte lanes (a match is -1), summed before a lane can wrap; no
  // population-count instruction is needed, which the baseline x86-64 target lacks.
  const __m128i wanted = _mm_set1_epi8(byte);
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i lanes = zero;
    const size_t stop = std::min(size - 15, i + 255 * 16);
    for (; i < stop; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < size; ++i) count += data[i] == byte;
  return count;
}

// Whether `text` holds the four lower-case ASCII letters `word` in any mix of case. One
// pass of vector compares over the whole text costs far less than looking at each line,
// and for a word that few files hold it settles most files at once. Only the third
// letter is compared block by block (for "noqa" the rarest in code); a block that holds
// it checks the other three letters around each hit.
inline bool contains_folded_word4(std::string_view text, const char (&word)[5]) {
  const char* const data = text.data();
  const size_t size = text.size();
  // Setting bit 5 folds only the upper-case form of a letter onto the lower-case one.
  const auto folded = [&](size_t at, size_t k) { return (data[at + k] | 0x20) == word[k]; };
  size_t i = 0;
#ifdef __SSE2__
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i third = _mm_set1_epi8(word[2]);
  for (; i + 19 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
    auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunk, fold), third)));
    while (hits != 0) {
      const size_t at = i + static_cast<size_t>(std::countr_zero(hits));
      if (folded(at, 0) && folded(at, 1) && folded(at, 3)) return true;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + 4 <= size; ++i) {
    if (folded(i, 0) && folded(i, 1) && folded(i, 2) && folded(i, 3)) return true;
  }
  return false;
}

// The offset of the first byte at or after `from` that is not printable ASCII (a space,
// a control byte, DEL or any byte of a multi-byte character), or the text's size.
inline size_t end_of_printable_ascii(std::string_view text, size_t from) {
  const char* const data = text.data();
  const size_t size = text.size();
  size_t i = from;
#ifdef __SSE2__
  // As signed bytes, the printable ones are those above the space, except DEL.
  const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7f);
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(chunk, del), _mm_cmpgt_epi8(chunk, space));
    const auto stops = static_cast<uint32_t>(~_mm_movemask_epi8(printable)) & 0xffffu;
    if (stops != 0) return i + static_cast<size_t>(std::countr_zero(stops));
  }
#endif
  for (; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte <= 0x20 || byte >= 0x7f) return i;
  }
  return size;
}

#ifdef __SSE2__
// The bytes of a text shorter than 16 bytes in one register, for a test of whether any of
// them matches: overlapping loads cover them all (some twice), and the rest of the
// register is zero bytes. No byte past the text is read.
inline __m128i load_short_for_any(const char* data, size_t size) {
  uint64_t low = 0;
  uint64_t high = 0;
  if (size >= 8) {
    std::memcpy(&low, data, 8);
    std::memcpy(&high, data + size - 8, 8);
  } else if (size >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, data, 4);
    std::memcpy(&last, data + size - 4, 4);
    low = first;
    high = last;
  } else if (size > 0) {
    const auto byte = [data](size_t k) { return static_cast<uint64_t>(static_cast<unsigned char>(data[k])); };
    low = byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
  }
  return _mm_set_epi64x(static_cast<int64_t>(high), static_cast<int64_t>(low));
}
#endif

}  // namespace tarn
