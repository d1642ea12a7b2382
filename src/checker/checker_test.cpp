// The walk's own choices: which hooks it skips when their rules are off, and the order
// of findings where it follows a node's last child in a loop rather than a call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/testing.h"

namespace tarn {
namespace {

using Lines = std::vector<std::string>;
using testing::check;
using testing::only;

// The ordering hooks are skipped when none of the three ordering rules is on; each of
// them alone must still be reached.
TEST(Checker, EachOrderingRuleAloneReachesItsDisplays) {
  const std::string source = "x = ['a', 1]\ny = (2, 1)\nz = {'b', 'a'}\n";
  EXPECT_EQ(check(source, only(Rule::Tarn002)).size(), 1u);
  EXPECT_EQ(check(source, only(Rule::Tarn003)).size(), 1u);
  EXPECT_EQ(check(source, only(Rule::Tarn004)).size(), 1u);
  EXPECT_EQ(check(source, only(Rule::Tarn001)), Lines{});
}

// Findings in the last child of a node, and in the node after it, keep walk order.
TEST(Checker, LastChildrenInWalkOrder) {
  struct Case {
    std::string_view source;
    Lines want;
  };
  const Case cases[] = {
      // IfExp: test, body, orelse; then the next statement.
      {"a = f(1, 2) if g(1, 2) else h(1, 2)\nk(1, 2)\n",
       {"1:16: TARN001 use keyword arguments for `g`", "1:5: TARN001 use keyword arguments for `f`",
        "1:29: TARN001 use keyword arguments for `h`", "2:1: TARN001 use keyword arguments for `k`"}},
      // Subscript value then slice; Slice lower, upper, step; a call's last argument.
      {"x[f(1, 2)][g(1, 2):h(1, 2):k(1, 2)]\nm(1, n(1, 2))\n",
       {"1:3: TARN001 use keyword arguments for `f`", "1:12: TARN001 use keyword arguments for `g`",
        "1:20: TARN001 use keyword arguments for `h`", "1:28: TARN001 use keyword arguments for `k`",
        "2:1: TARN001 use keyword arguments for `m`", "2:6: TARN001 use keyword arguments for `n`"}},
      // BinOp, UnaryOp, Await, Starred, attribute chains on a call, NamedExpr.
      {"async def c():\n    -f(1, 2) + await g(1, 2).a.b\n    p(0, *h(1, 2), (y := k(1, 2)))\n",
       {"2:6: TARN001 use keyword arguments for `f`", "2:22: TARN001 use keyword arguments for `g`",
        "3:5: TARN001 use keyword arguments for `p`", "3:11: TARN001 use keyword arguments for `h`",
        "3:26: TARN001 use keyword arguments for `k`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.source, only(Rule::Tarn001)), c.want) << c.source;
}

}  // namespace
}  // namespace tarn
