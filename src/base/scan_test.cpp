#include "base/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarn {
namespace {

// The vector paths against a plain loop, over lengths around the 16-byte chunks and the
// 255-chunk sums, and texts where every byte matches.
TEST(Scan, AgreesWithAPlainLoop) {
  std::mt19937 rng(7);
  for (size_t length : {0, 1, 15, 16, 17, 31, 33, 4079, 4080, 4081, 4096, 10000}) {
    for (int density : {0, 1, 10, 100}) {
      std::string text(length, 'a');
      for (char& c : text) {
        if (density == 100 || static_cast<int>(rng() % 100) < density) c = '\n';
      }
      std::vector<size_t> want;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') want.push_back(i);
      }
      std::vector<size_t> got;
      for_each_byte(text, '\n', [&](size_t at) { got.push_back(at); });
      EXPECT_EQ(got, want) << length << " " << density;
      EXPECT_EQ(count_byte(text, '\n'), want.size()) << length << " " << density;
    }
  }
  EXPECT_EQ(count_byte("\xff\xff\x80", '\xff'), 2u);
}

}  // namespace
}  // namespace tarn
