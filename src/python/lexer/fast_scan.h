// The tokenizer's fast scans over runs of bytes (strings, comments, indentation, names).
// Each comes in a plain form, which any target runs and which says what the scan means,
// and, where the machine has SSE2 (all of x86-64), a `_sse2` form sixteen bytes at a time
// that must give the same answer. The tokenizer calls the unsuffixed name, which picks the
// vector form when it is built and TARN_SIMD_SCANS is not 0; the tests run both forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python/lexer/byte_class.h"

#ifndef TARN_SIMD_SCANS
#ifdef __SSE2__
#define TARN_SIMD_SCANS 1
#else
#define TARN_SIMD_SCANS 0
#endif
#endif

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tarn::python::lexing {

// ---- plain forms -------------------------------------------------------------------------

// The offset of the first byte in [p, n) equal to one of `needles`; n if there is none.
template <typename... Needles>
inline size_t find_any_plain(const char* data, size_t p, size_t n, Needles... needles) {
  while (p < n && ((data[p] != needles) && ...)) {
    ++p;
  }
  return p;
}

// The first byte from `p` on that is not a space.
inline size_t skip_spaces_plain(const unsigned char* s, size_t p, size_t n) {
  while (p < n && s[p] == ' ') {
    ++p;
  }
  return p;
}

// The end of the run of name bytes (letters, digits, `_`, any non-ASCII byte) from `p`;
// `non_ascii` is set if the run holds a non-ASCII byte.
inline size_t scan_name_plain(const unsigned char* s, size_t p, size_t n, bool& non_ascii) {
  while (p < n) {
    uint8_t traits = ByteTraits[s[p]];
    if (!(traits & IdentByte)) {
      break;
    }
    non_ascii |= (traits & NonAsciiByte) != 0;
    ++p;
  }
  return p;
}

// Which of the 64 bytes from `s` are ASCII letters, digits or `_`, one bit per byte (bit
// i for byte i).
[[gnu::always_inline]] inline uint64_t ascii_name_mask_plain(const unsigned char* s) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    mask |= uint64_t{(ByteTraits[s[i]] & (IdentByte | NonAsciiByte)) == IdentByte} << i;
  }
  return mask;
}

// Which of the 16 bytes from `s` are spaces, one bit per byte (bit i for byte i).
[[gnu::always_inline]] inline unsigned space_mask16_plain(const unsigned char* s) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    mask |= unsigned{s[i] == ' '} << i;
  }
  return mask;
}

// ---- SSE2 forms --------------------------------------------------------------------------
#ifdef __SSE2__

// Strings and comments are the long runs of a source file; sixteen bytes at a time makes
// them cheap.
template <typename... Needles>
inline size_t find_any_sse2(const char* data, size_t p, size_t n, Needles... needles) {
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    __m128i hit = (_mm_cmpeq_epi8(v, _mm_set1_epi8(needles)) | ...);
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    p += 16;
  }
  return find_any_plain(data, p, n, needles...);
}

inline size_t skip_spaces_sse2(const unsigned char* s, size_t p, size_t n) {
  const __m128i space = _mm_set1_epi8(' ');
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & 0xFFFFu;
    if (other != 0) {
      return p + static_cast<size_t>(__builtin_ctz(other));
    }
    p += 16;
  }
  return skip_spaces_plain(s, p, n);
}

// 0xFF in each byte of `v` that is an ASCII letter, digit or `_`. A byte is in a range
// [lo, lo + k) when byte + (0x80 - lo), wrapping, is below 0x80 + k as a signed byte: one
// add and one compare per range (no byte from 0x80 up passes either).
[[gnu::always_inline]] inline __m128i ascii_name_bytes(__m128i v) {
  const __m128i letter = _mm_cmplt_epi8(
      _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
      _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                       _mm_set1_epi8(static_cast<char>(0x80 + 10)));
  return _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}

// The same with every non-ASCII byte, which the sign bits of `v` mark: the bytes that may
// continue a name.
inline __m128i name_bytes(__m128i v) { return _mm_or_si128(ascii_name_bytes(v), v); }

// Names average about six bytes, so one sixteen-byte step usually settles one, without a
// loop exit the branch predictor could only guess.
inline size_t scan_name_sse2(const unsigned char* s, size_t p, size_t n, bool& non_ascii) {
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(name_bytes(v)));
    unsigned length = static_cast<unsigned>(__builtin_ctz(stop));
    if (length < 16) {
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      non_ascii |= (high & ((1u << length) - 1)) != 0;
      return p + length;
    }
    non_ascii |= _mm_movemask_epi8(v) != 0;
    p += 16;
  }
  return scan_name_plain(s, p, n, non_ascii);
}

[[gnu::always_inline]] inline uint64_t ascii_name_mask_sse2(const unsigned char* s) {
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(ascii_name_bytes(v)))} << (16 * i);
  }
  return mask;
}

[[gnu::always_inline]] inline unsigned space_mask16_sse2(const unsigned char* s) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
}

#endif  // __SSE2__

// ---- the forms the tokenizer calls ---------------------------------------------------------
#if TARN_SIMD_SCANS
#define TARN_SCAN_FORM(name) name##_sse2
#else
#define TARN_SCAN_FORM(name) name##_plain
#endif

template <typename... Needles>
inline size_t find_any(const char* data, size_t p, size_t n, Needles... needles) {
  return TARN_SCAN_FORM(find_any)(data, p, n, needles...);
}
inline size_t skip_spaces(const unsigned char* s, size_t p, size_t n) {
  return TARN_SCAN_FORM(skip_spaces)(s, p, n);
}
inline size_t scan_name(const unsigned char* s, size_t p, size_t n, bool& non_ascii) {
  return TARN_SCAN_FORM(scan_name)(s, p, n, non_ascii);
}
// A name's end is then a shift and a count of trailing zeros away from its start, rather
// than a vector scan the next token would wait for. The masks are forced inline: the core
// loop is past the compiler's inlining budget, and a call there cost 0.3% of the check's
// instructions.
[[gnu::always_inline]] inline uint64_t ascii_name_mask(const unsigned char* s) {
  return TARN_SCAN_FORM(ascii_name_mask)(s);
}
[[gnu::always_inline]] inline unsigned space_mask16(const unsigned char* s) {
  return TARN_SCAN_FORM(space_mask16)(s);
}

#undef TARN_SCAN_FORM

}  // namespace tarn::python::lexing
