#include "base/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The vector paths against a plain loop, over lengths around the 16- and 64-byte blocks
// and the 255-chunk sums, and texts where every byte matches.
TEST(Scan, AgreesWithAPlainLoop) {
  std::mt19937 rng(7);
  for (size_t length : {0, 1, 15, 16, 17, 31, 33, 63, 64, 65, 127, 4079, 4080, 4081, 4096, 10000}) {
    for (int density : {0, 1, 10, 30, 100}) {
      std::string text(length, 'a');
      for (char& c : text) {
        if (density == 100 || static_cast<int>(rng() % 100) < density) c = '\n';
      }
      std::vector<size_t> want;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') want.push_back(i);
      }
      EXPECT_EQ(count_byte(text, '\n'), want.size()) << length << " " << density;
      // write_offsets may use its slack but must end exactly after the last offset.
      std::vector<uint32_t> offsets(want.size() + OffsetSlack, 0xdeadbeef);
      const uint32_t* end = write_offsets(text, '\n', 3, offsets.data());
      ASSERT_EQ(end - offsets.data(), static_cast<ptrdiff_t>(want.size())) << length << " " << density;
      for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(offsets[k], want[k] + 3) << length << " " << k;
    }
  }
  EXPECT_EQ(count_byte("\xff\xff\x80", '\xff'), 2u);
}

// The word in every case mix at every offset around the 16-byte blocks and the scalar
// tail, and near misses: bytes that fold onto a letter only when their high bit is
// ignored, a letter missing or out of order, the word cut by the end.
TEST(Scan, FoldedWordAtEveryOffset) {
  for (size_t length : {4, 5, 16, 18, 19, 20, 35, 36, 64, 100}) {
    for (size_t at = 0; at + 4 <= length; ++at) {
      for (const char* word : {"noqa", "NOQA", "nOqA", "NoQa"}) {
        std::string text(length, 'x');
        text.replace(at, 4, word);
        EXPECT_TRUE(contains_folded_word4(text, "noqa")) << length << " " << at << " " << word;
      }
      for (const char* miss : {"noq ", "nqoa", "\xce\xcf\xd1\xc1", "\x0e\x0f\x11\x01", "no\nqa"}) {
        std::string text(length, 'x');
        text.replace(at, 4, std::string(miss).substr(0, 4));
        EXPECT_FALSE(contains_folded_word4(text, "noqa")) << length << " " << at;
      }
    }
    std::string cut(length, 'x');
    cut.replace(length - 3, 3, "noq");
    EXPECT_FALSE(contains_folded_word4(cut, "noqa")) << length;
  }
  EXPECT_FALSE(contains_folded_word4("", "noqa"));
}

// Every byte value as the first stop, at every offset around the 16-byte blocks.
TEST(Scan, EndOfPrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool printable = byte > 0x20 && byte < 0x7f;
    for (size_t length : {1, 15, 16, 17, 33, 40}) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        for (size_t from : {size_t{0}, at}) {
          const size_t want = printable ? length : std::max(at, from);
          EXPECT_EQ(end_of_printable_ascii(text, from), want) << byte << " " << length << " " << at;
        }
      }
    }
  }
  EXPECT_EQ(end_of_printable_ascii("", 0), 0u);
}

#ifdef __SSE2__
// Every byte of a short text lands in the register: a marker at any place of any length
// below 16 is seen, and zero padding never passes for it.
TEST(Scan, ShortLoadCoversEveryByte) {
  for (size_t size = 0; size < 16; ++size) {
    const std::string plain(size, 'a');
    const auto has = [](__m128i v, char byte) {
      return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(byte))) != 0;
    };
    EXPECT_FALSE(has(load_short_for_any(plain.data(), size), '\\')) << size;
    for (size_t at = 0; at < size; ++at) {
      std::string text = plain;
      text[at] = '\\';
      EXPECT_TRUE(has(load_short_for_any(text.data(), size), '\\')) << size << " " << at;
    }
  }
}
#endif

}  // namespace
}  // namespace tarn
