// UTF-8 validation and the White_Space table.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace tarn {

namespace {

// The range a second byte may take after a lead byte, per the well-formed table of
// Unicode (chapter 3, table 3-7); excluding overlongs and surrogates here keeps the
// later bytes a plain 0x80..0xBF test.
struct LeadInfo {
  uint8_t length;  // 0 for a byte that cannot start a sequence
  uint8_t second_low;
  uint8_t second_high;
};

constexpr LeadInfo lead_info(uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

size_t utf8_sequence_length(std::string_view text, size_t pos) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  const LeadInfo info = lead_info(s[pos]);
  if (info.length <= 1) return info.length;
  if (pos + info.length > n) return 0;
  if (s[pos + 1] < info.second_low || s[pos + 1] > info.second_high) return 0;
  for (size_t i = 2; i < info.length; ++i) {
    if ((s[pos + i] & 0xC0) != 0x80) return 0;
  }
  return info.length;
}

bool is_valid_utf8(std::string_view text) { return utf8_valid_prefix(text) == text.size(); }

size_t utf8_valid_prefix(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Source files are nearly all ASCII: skip whole blocks of it before decoding.
    while (i + 32 <= n) {
      uint64_t words[4];
      std::memcpy(words, s + i, 32);
      if ((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) break;
      i += 32;
    }
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_length(text, i);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

size_t white_space_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data()) + pos;
  const size_t left = text.size() - pos;
  const uint8_t b = s[0];
  if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) return 1;
  if (b < 0xC2) return 0;
  if (b == 0xC2) {
    // U+0085 NEXT LINE, U+00A0 NO-BREAK SPACE
    return left >= 2 && (s[1] == 0x85 || s[1] == 0xA0) ? 2 : 0;
  }
  if (left < 3) return 0;
  if (b == 0xE1) return s[1] == 0x9A && s[2] == 0x80 ? 3 : 0;  // U+1680
  if (b == 0xE3) return s[1] == 0x80 && s[2] == 0x80 ? 3 : 0;  // U+3000
  if (b != 0xE2) return 0;
  if (s[1] == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F
    const uint8_t c = s[2];
    return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
  }
  if (s[1] == 0x81) return s[2] == 0x9F ? 3 : 0;  // U+205F
  return 0;
}

size_t white_space_length_before(std::string_view text, size_t end) {
  // Every White_Space character is one, two or three bytes long, and each form starts
  // with a lead byte, which never passes for a continuation byte: at most one length fits.
  for (size_t len = 1; len <= 3; ++len) {
    if (end < len) break;
    if (white_space_length(text.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

}  // namespace tarn

namespace tarn {

namespace {

// Bytes taken by the control character at `s[i]`: 1 for a C0 control or DEL, 2 for a C1
// control, 0 for anything else.
inline size_t control_length(const uint8_t* s, size_t n, size_t i) {
  const uint8_t b = s[i];
  if (b < 0x20 || b == 0x7F) return 1;
  if (b == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F) return 2;
  return 0;
}

// Whether some byte of `x` is below 0x20, 0x7F or 0xC2 (a C1 control's lead): the
// classic test for a byte below n, and for a zero byte after an xor.
inline bool may_hold_control(uint64_t x) {
  constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
  const uint64_t low = (x - Ones * 0x20) & ~x;
  const uint64_t del = x ^ (Ones * 0x7F), lead = x ^ (Ones * 0xC2);
  return ((low | ((del - Ones) & ~del) | ((lead - Ones) & ~lead)) & Highs) != 0;
}

// The same for sixteen bytes at `p`.
inline bool may_hold_control16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F));
  const __m128i lead = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2)));
  return _mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(del, lead))) != 0;
}

// The exact search, once the quick test found a candidate.
bool find_control(const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (control_length(s, n, i) != 0) return true;
  }
  return false;
}

constexpr char HexDigits[] = "0123456789abcdef";

// Writes the escape of the control character at `s[i]` (of `length` bytes) at `out`.
inline char* write_escape(char* out, const uint8_t* s, size_t i, size_t length) {
  const unsigned code = length == 1 ? s[i] : s[i + 1];  // C2 80..9F is U+0080..U+009F
  *out++ = '\\';
  switch (code) {
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    default:
      *out++ = 'x';
      *out++ = HexDigits[code >> 4];
      *out++ = HexDigits[code & 0xF];
  }
  return out;
}

}  // namespace

bool has_control_characters(std::string_view text) {
  // Every message of a report passes here: sixteen bytes at a time, the last block
  // overlapping the one before, and most messages take two or three blocks.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  bool candidate = false;
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 < n; i += 16) candidate |= may_hold_control16(s + i);
    candidate |= may_hold_control16(s + n - 16);
  } else if (n >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    candidate = may_hold_control(head) || may_hold_control(tail);
  } else {
    return find_control(s, n);
  }
  return candidate && find_control(s, n);
}

void append_escaped(std::string& out, std::string_view text, bool keep_newlines) {
  if (!has_control_characters(text)) {
    out.append(text);
    return;
  }
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t length = control_length(s, n, i);
    if (length == 0 || (keep_newlines && s[i] == '\n')) {
      out += static_cast<char>(s[i++]);
      continue;
    }
    char escape[4];
    out.append(escape, static_cast<size_t>(write_escape(escape, s, i, length) - escape));
    i += length;
  }
}

std::string escape_control_characters(std::string_view text, bool keep_newlines) {
  std::string out;
  append_escaped(out, text, keep_newlines);
  return out;
}

std::string excerpt(std::string_view text, size_t max_characters) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < max_characters; ++count) {
    // A byte that starts no well-formed sequence counts as one character of its own.
    const size_t length = utf8_sequence_length(text, i);
    i += length == 0 ? 1 : length;
  }
  if (i >= text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out += "...";
  return out;
}

}  // namespace tarn
