// The tokenizer's scans: each form against a byte-by-byte reference, over random texts
// with the bytes that matter dense and sparse, at every start around the 16- and 64-byte
// steps; the vector forms are run only where they are built.
#include "python/lexer/fast_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tarn::python::lexing {
namespace {

bool name_byte(unsigned char c) {
  return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Texts of `alphabet`'s bytes, padded so that a 64-byte mask may be read from any start.
std::vector<std::string> texts(std::string_view alphabet) {
  std::mt19937 rng(12);
  std::vector<std::string> out;
  for (size_t length : {0, 1, 15, 16, 17, 40, 64, 65, 130}) {
    for (int round = 0; round < 20; ++round) {
      std::string text(length, ' ');
      for (char& c : text) c = alphabet[rng() % alphabet.size()];
      out.push_back(text);
    }
  }
  return out;
}

TEST(FastScan, FindAnyAndSkipSpaces) {
  for (const std::string& text : texts("     aaaaaaaa\"\\\n\r\0x")) {
    const char* d = text.data();
    const auto* s = reinterpret_cast<const unsigned char*>(d);
    const size_t n = text.size();
    for (size_t p = 0; p <= n; ++p) {
      size_t any = p, space = p;
      while (any < n && d[any] != '"' && d[any] != '\\' && d[any] != '\n' && d[any] != '\0') ++any;
      while (space < n && d[space] == ' ') ++space;
      EXPECT_EQ(find_any_plain(d, p, n, '"', '\\', '\n', '\0'), any) << text << " " << p;
      EXPECT_EQ(skip_spaces_plain(s, p, n), space) << p;
#ifdef __SSE2__
      EXPECT_EQ(find_any_sse2(d, p, n, '"', '\\', '\n', '\0'), any) << text << " " << p;
      EXPECT_EQ(skip_spaces_sse2(s, p, n), space) << p;
#endif
    }
  }
}

TEST(FastScan, NamesAndMasks) {
  // Bytes on both sides of every range the vector forms test by arithmetic.
  const std::string alphabet = std::string("aaazAZ_09@[`{/:\x7f \x80\xc3\xff", 21) + "bcdefgh";
  for (std::string text : texts(alphabet)) {
    const size_t n = text.size();
    text.append(64, '.');
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t p = 0; p <= n; ++p) {
      size_t end = p;
      bool want_non_ascii = false;
      while (end < n && name_byte(s[end])) want_non_ascii |= s[end++] >= 0x80;
      uint64_t want_mask = 0;
      for (int i = 0; i < 64; ++i) want_mask |= uint64_t{name_byte(s[p + i]) && s[p + i] < 0x80} << i;
      unsigned want_spaces = 0;
      for (unsigned i = 0; i < 16; ++i) want_spaces |= unsigned{s[p + i] == ' '} << i;

      bool non_ascii = false;
      EXPECT_EQ(scan_name_plain(s, p, n, non_ascii), end) << p;
      EXPECT_EQ(non_ascii, want_non_ascii) << p;
      EXPECT_EQ(ascii_name_mask_plain(s + p), want_mask) << p;
      EXPECT_EQ(space_mask16_plain(s + p), want_spaces) << p;
#ifdef __SSE2__
      non_ascii = false;
      EXPECT_EQ(scan_name_sse2(s, p, n, non_ascii), end) << p;
      EXPECT_EQ(non_ascii, want_non_ascii) << p;
      EXPECT_EQ(ascii_name_mask_sse2(s + p), want_mask) << p;
      EXPECT_EQ(space_mask16_sse2(s + p), want_spaces) << p;
#endif
    }
  }
}

}  // namespace
}  // namespace tarn::python::lexing
