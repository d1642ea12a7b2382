#include "rules/literal_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

namespace tarn::rules {
namespace {

using ast::Constant;
using ast::ConstantKind;

// Owns hand-made constants so the values can view them.
class Values {
 public:
  LiteralValue integer(std::string digits, bool negative = false) {
    Constant& c = node(ConstantKind::Int);
    const bool fits = digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615");
    if (fits) {
      c.int_value = ast::IntValue::of_small(std::stoull(digits));
    } else {
      c.int_value = ast::IntValue::of_big(strings_.emplace_back(std::move(digits)));
    }
    return negate(c, negative);
  }
  LiteralValue real(double value) {
    Constant& c = node(ConstantKind::Float);
    c.float_value = std::fabs(value);
    return negate(c, std::signbit(value));
  }

 private:
  Constant& node(ConstantKind kind) { return constants_.emplace_back(ast::constant_node({}, kind)); }
  LiteralValue negate(const Constant& c, bool negative) {
    if (!negative) return *literal_value(c);
    ast::UnaryOp& op = unaries_.emplace_back();
    op.kind = ast::ExprKind::UnaryOp;
    op.op = ast::UnaryOpKind::USub;
    op.operand = &c;
    return *literal_value(op);
  }
  std::deque<Constant> constants_;
  std::deque<ast::UnaryOp> unaries_;
  std::deque<std::string> strings_;
};

TEST(LiteralValue, NumberOrder) {
  Values v;
  const std::string big400 = "1" + std::string(399, '0');
  struct Case {
    LiteralValue a, b;
    int want;
    const char* what;
  };
  const Case cases[] = {
      {v.integer("2"), v.integer("10"), -1, "small integers"},
      {v.integer("5", true), v.integer("3"), -1, "sign first"},
      {v.integer("5", true), v.integer("3", true), -1, "negatives reverse the magnitude order"},
      {v.integer("0", true), v.integer("0"), 0, "-0 is 0"},
      {v.integer("0"), v.real(-0.0), 0, "-0.0 equals 0"},
      {v.integer("2"), v.real(2.0), 0, "int equals float"},
      {v.integer("3"), v.real(2.5), 1, "int above float"},
      // 2^53 + 1 lies halfway between two doubles; ties go to the even one, 2^53.
      {v.integer("9007199254740993"), v.real(9007199254740992.0), 0, "tie to even, down"},
      // 2^53 + 3 lies halfway between 2^53 + 2 and 2^53 + 4; the even one is 2^53 + 4.
      {v.integer("9007199254740995"), v.real(9007199254740996.0), 0, "tie to even, up"},
      {v.integer("18446744073709551615"), v.real(18446744073709551616.0), 0, "2^64-1 rounds up"},
      {v.integer("18446744073709551617"), v.real(18446744073709551616.0), 0, "big rounds to nearest"},
      {v.integer("18446744073709551616"), v.integer("18446744073709551617"), -1,
       "big integers compare exactly, not through doubles"},
      {v.integer("18446744073709551616"), v.integer("18446744073709551615"), 1, "big above small"},
      {v.integer("99999999999999999999"), v.integer("100000000000000000000"), -1, "digit count"},
      {v.integer("123456789012345678901", true), v.integer("123456789012345678902", true), 1,
       "negative big integers"},
      {v.integer(big400), v.real(1.0), 1, "400 digits above 1.0"},
      {v.integer(big400), v.real(1.7976931348623157e308), 1, "beyond every finite double"},
      {v.integer(big400, true), v.real(-1.7976931348623157e308), -1, "below every finite double"},
      {v.real(1.5), v.real(-2.5), 1, "floats"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_numbers(c.a, c.b), c.want) << c.what;
    EXPECT_EQ(compare_numbers(c.b, c.a), -c.want) << c.what << " (swapped)";
  }
}

TEST(LiteralValue, ElementsWithoutValue) {
  Constant inf = ast::constant_node({}, ConstantKind::Float);
  inf.float_value = HUGE_VAL;
  EXPECT_FALSE(literal_value(inf)) << "1e400";

  Constant word = ast::constant_node({}, ConstantKind::Str);
  word.string_value = "a";
  ast::UnaryOp plus;
  plus.kind = ast::ExprKind::UnaryOp;
  plus.op = ast::UnaryOpKind::UAdd;
  plus.operand = &word;
  ASSERT_TRUE(literal_value(plus)) << "+'a' keeps the word";
  EXPECT_EQ(literal_value(plus)->word, "a");
  ast::UnaryOp minus = plus;
  minus.op = ast::UnaryOpKind::USub;
  minus.operand = &plus;
  EXPECT_FALSE(literal_value(minus)) << "-+'a'";

  for (ConstantKind kind :
       {ConstantKind::None, ConstantKind::Bytes, ConstantKind::Complex, ConstantKind::Ellipsis}) {
    Constant c = ast::constant_node({}, kind);
    EXPECT_FALSE(literal_value(c));
  }
  Constant yes = ast::constant_node({}, ConstantKind::True);
  ast::UnaryOp invert;
  invert.kind = ast::ExprKind::UnaryOp;
  invert.op = ast::UnaryOpKind::Invert;
  invert.operand = &yes;
  EXPECT_FALSE(literal_value(invert)) << "~True";
  ASSERT_TRUE(literal_value(yes));
  EXPECT_EQ(literal_value(yes)->small, 1u);
}

}  // namespace
}  // namespace tarn::rules
