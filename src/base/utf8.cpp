// UTF-8 validation and the White_Space table.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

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

bool is_valid_utf8(std::string_view text) {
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
    if (len == 0) return false;
    i += len;
  }
  return true;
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
