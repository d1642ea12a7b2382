// The branch-free search against std::upper_bound, and ASCII case folding.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "base/search.h"

namespace tarn {
namespace {

TEST(Search, LastNotAboveAgreesWithUpperBound) {
  const auto same = [](int v) { return v; };
  for (const std::vector<int>& values :
       {std::vector<int>{5}, {1, 3}, {0, 0, 2, 2, 2, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}}) {
    for (int key = -1; key <= 14; ++key) {
      const int* found = last_not_above(values.data(), values.size(), key, same);
      const auto bound = std::upper_bound(values.begin(), values.end(), key);
      if (bound == values.begin()) {
        EXPECT_EQ(found, values.data()) << key;  // none at or below: the first, above the key
        EXPECT_GT(*found, key);
      } else {
        EXPECT_EQ(found, &*(bound - 1)) << key;
      }
    }
  }
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_upper('a'), 'A');
  EXPECT_EQ(ascii_upper('z'), 'Z');
  EXPECT_EQ(ascii_upper('A'), 'A');
  EXPECT_EQ(ascii_upper('{'), '{');
  EXPECT_EQ(ascii_upper('\xe9'), '\xe9');
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower('@'), '@');
}

}  // namespace
}  // namespace tarn
