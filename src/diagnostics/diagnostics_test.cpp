#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tarn {
namespace {

std::string shown(const Diagnostic& d) {
  std::string out;
  append_display(out, d);
  return out;
}

TEST(Diagnostics, DisplayForm) {
  EXPECT_EQ(shown({"./a.py", "variable name `msg` is restricted", "TARN006", 3, 5}),
            "./a.py:3:5: TARN006 - variable name `msg` is restricted");
  EXPECT_EQ(shown({"a\xff.py", "m", "TARN001", 10, 120}), "a\xEF\xBF\xBD.py:10:120: TARN001 - m");
  EXPECT_EQ(shown({"a.py", "", "TARN007", 4294967295u, 1}), "a.py:4294967295:1: TARN007 - ");
  // A path is shown with its control characters escaped, so that it cannot drive the
  // terminal or split the line. (Messages hold none: `quote` escapes what it takes from a
  // file.)
  EXPECT_EQ(shown({"a\x1b[2J\n.py", "`x`", "TARN004", 1, 5}), "a\\x1b[2J\\n.py:1:5: TARN004 - `x`");
}

// Messages up to the inline size and past it keep their exact text through copies,
// moves, assignments and sorting.
TEST(Diagnostics, SortKeepsEachMessageWithItsFinding) {
  std::vector<Diagnostic> ds;
  for (int i = 0; i < 100; ++i) {
    ds.push_back(
        {"a.py", std::string(i, 'm') + std::to_string(i), "TARN001", static_cast<uint32_t>(100 - i), 1});
  }
  std::stable_sort(ds.begin(), ds.end(), position_less);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ds[i].message, std::string(99 - i, 'm') + std::to_string(99 - i));
}

TEST(Diagnostics, StableOrder) {
  // Report order within equal keys is the message's digit.
  std::vector<Diagnostic> ds = {
      {"pkg.py", "0", "TARN001", 1, 1},   {"pkg/mod.py", "1", "TARN001", 1, 1},
      {"a.py", "2", "TARN002", 2, 1},     {"a.py", "3", "TARN001", 2, 1},
      {"a.py", "4", "TARN001", 2, 1},     {"a.py", "5", "TARN001", 1, 10},
      {"a.py", "6", "TARN001", 1, 9},     {"a.py", "7", "TARN001", 10, 1},
      {"a\xff.py", "8", "TARN001", 1, 1}, {"a\xfe.py", "9", "TARN001", 1, 1},
  };
  std::stable_sort(ds.begin(), ds.end(), diagnostic_less);
  std::string order;
  for (const auto& d : ds) order += d.message;
  // a.py: (1,9) (1,10) (2,TARN001 in report order) (2,TARN002) (10); then a\xfe before
  // a\xff by bytes even though both display alike; pkg/mod.py before pkg.py.
  EXPECT_EQ(order, "6534279810");
}

// One block shared by all copies: it must survive until the last holder goes, whatever
// the order, and moves and assignments must neither leak nor free it early (ASan runs
// of this test catch either).
}  // namespace
}  // namespace tarn
