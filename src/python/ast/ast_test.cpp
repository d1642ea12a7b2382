// The compact value types the nodes are made of: they must behave as the standard types
// they replace (std::span, std::string_view, std::optional) everywhere the program uses
// them, and an absent name must never be confused with an empty one.
#include "python/ast/ast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/arena.h"
#include "python/parser/parser.h"

namespace tarn::ast {
namespace {

TEST(Span, ViewsWhatItWasMadeFrom) {
  const int items[] = {3, 1, 4, 1, 5};
  Span<int> span(std::span<const int>(items, 5));
  EXPECT_EQ(span.size(), 5u);
  EXPECT_FALSE(span.empty());
  EXPECT_EQ(span.data(), items);
  EXPECT_EQ(span.front(), 3);
  EXPECT_EQ(span.back(), 5);
  EXPECT_EQ(span[2], 4);
  EXPECT_EQ(std::vector<int>(span.begin(), span.end()), std::vector<int>({3, 1, 4, 1, 5}));
  std::span<const int> back = span;  // what code written for std::span receives
  EXPECT_EQ(back.data(), items);
  EXPECT_EQ(back.size(), 5u);

  Span<int> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_TRUE(std::span<const int>(none).empty());
}

TEST(StringRef, ComparesAndConvertsAsAView) {
  const std::string text = "self.value";
  StringRef self(std::string_view(text).substr(0, 4));
  EXPECT_EQ(self, "self");
  EXPECT_EQ("self", self);
  EXPECT_NE(self, "sel");
  EXPECT_NE(self, std::string("selfish"));
  EXPECT_EQ(self, StringRef("self"));  // two refs compare by content, not by address
  EXPECT_LT(StringRef("a"), StringRef("b"));
  EXPECT_LT(StringRef("ab"), "b");
  EXPECT_GT(StringRef("b"), "ab");

  std::string_view view = self;
  EXPECT_EQ(view.data(), text.data());
  EXPECT_EQ(view.size(), 4u);
  std::string message = "name ";
  message += self;
  EXPECT_EQ(message, "name self");

  StringRef dotted("os.path");
  EXPECT_EQ(dotted.substr(0, dotted.find('.')), "os");
  EXPECT_EQ(dotted.compare("os.path"), 0);
  EXPECT_TRUE(StringRef().empty());

  std::vector<StringRef> names = {"b", "a", "c"};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names[0], "a");
  EXPECT_EQ(names[2], "c");
}

TEST(OptionalIdentifier, AbsentIsNotEmpty) {
  OptionalIdentifier absent;
  EXPECT_FALSE(absent);
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(absent, std::nullopt);
  EXPECT_EQ(OptionalIdentifier(std::nullopt), std::nullopt);
  EXPECT_EQ(absent.value_or("fallback"), "fallback");

  // A default Identifier has a null pointer; made optional it must stay present.
  const Identifier empty_cases[] = {Identifier(), Identifier(std::string_view()), Identifier("")};
  for (Identifier empty : empty_cases) {
    OptionalIdentifier present(empty);
    EXPECT_TRUE(present);
    EXPECT_NE(present, std::nullopt);
    EXPECT_TRUE((*present).empty());
    EXPECT_NE(present, absent);
  }

  OptionalIdentifier name(std::string_view("rest"));
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "rest");
  EXPECT_EQ(name->size(), 4u);
  EXPECT_EQ(name, OptionalIdentifier("rest"));
  EXPECT_NE(name, OptionalIdentifier("other"));
}

TEST(IntValue, SmallAndBigShareStorage) {
  IntValue zero;
  EXPECT_FALSE(zero.is_big());
  EXPECT_EQ(zero.small(), 0u);

  IntValue max = IntValue::of_small(UINT64_MAX);
  EXPECT_FALSE(max.is_big());
  EXPECT_EQ(max.small(), UINT64_MAX);
  EXPECT_TRUE(max.big_digits().empty());

  IntValue big = IntValue::of_big("18446744073709551616");
  EXPECT_TRUE(big.is_big());
  EXPECT_EQ(big.big_digits(), "18446744073709551616");
  EXPECT_EQ(big.small(), 0u);  // never the digits' address read as a number
}

TEST(Layout, SmallFieldsShareTheHeader) {
  // The one-byte fields live in the header's spare bytes; each keeps its own value.
  Name name{{ExprKind::Name, {4, 8}}, ExprContext::Store, "name"};
  EXPECT_EQ(name.kind, ExprKind::Name);
  EXPECT_EQ(name.range, (TextRange{4, 8}));
  EXPECT_EQ(name.ctx, ExprContext::Store);
  EXPECT_EQ(name.id, "name");
  Constant c = constant_node({1, 2}, ConstantKind::Str, /*u_prefix=*/true);
  c.string_value = "s";
  EXPECT_EQ(c.value_kind, ConstantKind::Str);
  EXPECT_TRUE(c.u_prefix);
  EXPECT_EQ(c.string_value, "s");
}

// A Call keeps only the count of its keywords, which the parser stores right after the
// positional arguments; with either list empty the other must still be found.
TEST(Call, KeywordsFollowTheArguments) {
  Arena arena;
  auto module = python::parse_module("f(a, *b, c=1, **d)\ng(x=2)\nh(y)\ni()\n", arena);
  ASSERT_TRUE(module.ok());
  std::vector<std::string> seen;
  for (const Stmt* stmt : (*module)->body) {
    const auto& call = as<Call>(*as<ExprStmt>(*stmt).value);
    std::string line;
    for (const Expr* arg : call.args) line += arg->kind == ExprKind::Starred ? "*," : "p,";
    for (const Keyword* kw : call.keywords()) {
      line += kw->arg ? std::string(*kw->arg) : std::string("**");
      line += "=" + std::to_string(kw->value->range.start) + ",";
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen, std::vector<std::string>({"p,*,c=11,**=16,", "x=23,", "p,", ""}));
}

}  // namespace
}  // namespace tarn::ast
