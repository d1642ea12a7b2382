// Expression parsing: what is refused and where, and inputs whose depth or length could
// break a recursive parser. Tree shapes and ranges are checked against CPython's `ast`
// by the fixture cases under tests/parser (expressions.py, fstring_pieces.py).
#include <gtest/gtest.h>

#include <string>

#include "base/arena.h"
#include "python/parser/parser.h"
#include "python/parser/testing.h"

namespace tarn::python {
namespace {

using test_support::repeat;

TEST(Expressions, RefusedWithDescriptionAndOffset) {
  struct Case {
    std::string_view source;
    std::string_view description;
    TextSize offset;
  };
  const Case cases[] = {
      // Targets: only names, attributes, subscripts, and tuples, lists and starred
      // forms of them; the error names the first token of the offending part.
      {"f() = 1\n", "invalid syntax. Got unexpected token 'f'", 0},
      {"a + 1 = 2\n", "invalid syntax. Got unexpected token 'a'", 0},
      {"(a, [b, f()]) = 1\n", "invalid syntax. Got unexpected token 'f'", 8},
      {"[x for x in y] = 1\n", "invalid syntax. Got unexpected token '['", 0},
      {"x = (yield) = 1\n", "invalid syntax. Got unexpected token 'yield'", 5},
      {"for x + 1 in y: pass\n", "invalid syntax. Got unexpected token '+'", 6},
      {"for (a, b()) in y: pass\n", "invalid syntax. Got unexpected token 'b'", 8},
      {"with a as b(): pass\n", "invalid syntax. Got unexpected token 'b'", 10},
      {"[x for f() in y]\n", "invalid syntax. Got unexpected token 'f'", 7},
      {"del *a\n", "invalid syntax. Got unexpected token '*'", 4},
      {"del (a, *b)\n", "invalid syntax. Got unexpected token '*'", 8},
      {"del a + b\n", "invalid syntax. Got unexpected token '+'", 6},
      {"(a.b := 1)\n", "invalid syntax. Got unexpected token ':='", 5},
      {"x := 1\n", "invalid syntax. Got unexpected token ':='", 2},
      // Call arguments, in the order CPython checks them.
      {"f(a=1, a=2)\n", "keyword argument repeated: a", 7},
      {"class C(a=1, b=2, a=3): pass\n", "keyword argument repeated: a", 18},
      {"f(a=1, b)\n", "positional argument follows keyword argument", 7},
      {"f(**a, b)\n", "positional argument follows keyword argument", 7},
      {"f(**a, *b, c)\n", "iterable argument unpacking follows keyword argument unpacking", 7},
      {"f(a, x for x in y)\n", "invalid syntax. Got unexpected token 'for'", 7},
      {"f(x for x in y, a)\n", "invalid syntax. Got unexpected token ','", 14},
      {"class C(x for x in y): pass\n", "invalid syntax. Got unexpected token 'for'", 10},
      {"f(a.b=1)\n", "invalid syntax. Got unexpected token '='", 5},
      // Starred forms where they cannot stand.
      {"(*a)\n", "invalid syntax. Got unexpected token '*'", 1},
      {"[*a for a in b]\n", "invalid syntax. Got unexpected token '*'", 1},
      {"{**a for a in b}\n", "invalid syntax. Got unexpected token 'for'", 5},
      {"a[*b:c]\n", "invalid syntax. Got unexpected token ':'", 4},
      {"match *a:\n    case _: pass\n", "invalid syntax. Got unexpected token ':'", 8},
      // Operators and keywords.
      {"1 <> 2\n", "invalid syntax. Got unexpected token '<>'", 2},
      {"x = a if b\n", "invalid syntax. Got unexpected token newline", 10},
      {"a not b\n", "invalid syntax. Got unexpected token 'not'", 2},
      {"async def f(): await await x\n", "invalid syntax. Got unexpected token 'await'", 21},
      {"a[]\n", "invalid syntax. Got unexpected token ']'", 2},
      {"{a := 1: 2}\n", "invalid syntax. Got unexpected token ':'", 7},
      // Strings.
      {"x = 'a' b'b'\n", "cannot mix bytes and nonbytes literals", 4},
      {"x = f'{a}' b'b'\n", "cannot mix bytes and nonbytes literals", 4},
      // A run of plain literals is decoded piece by piece: the first bad piece is the error.
      {"x = b'a' 'b'\n", "cannot mix bytes and nonbytes literals", 4},
      {"x = 'a' '\\x4' b'c'\n", "Got unexpected unicode", 9},
      {"x = b'a' b'\xc3\xa9' 'c'\n", "bytes can only contain ASCII literal characters", 11},
      {"f'{x!z}'\n", "f-string: invalid conversion character", 5},
      {"f'{x!rr}'\n", "f-string: invalid conversion character", 5},
      {"f'{x! r}'\n", "f-string: invalid conversion character", 6},
      {"f'{x!}'\n", "f-string: invalid conversion character", 5},
      {"f'{}'\n", "f-string: empty expression not allowed", 3},
      {"f'{=}'\n", "f-string: empty expression not allowed", 3},
      {"f'{x!r=}'\n", "f-string: Expected '}' after conversion flag.", 6},
      {"f'{x=!r=}'\n", "f-string: Expected '}' after conversion flag.", 7},
  };
  for (const auto& c : cases) {
    Arena arena;
    auto result = parse_module(c.source, arena);
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error().description, c.description) << c.source;
    EXPECT_EQ(result.error().offset, c.offset) << c.source;
  }
}

TEST(Expressions, AcceptedWhereCPythonsParserAcceptsThem) {
  // Forms a stricter reading of the grammar would refuse but `ast.parse` takes; the
  // compiler rejects some of them later, which is not the parser's business.
  const std::string_view sources[] = {
      "*a = b\n",
      "x = *a\n",
      "*a\n",
      "__debug__ = 1\n",
      "del ()\n",
      "() = x\n",
      "[] = x\n",
      "'a'.b = 1\n",
      "f().a[b] = 1\n",
      "with a as *b: pass\n",
      "a[x := 1]\n",
      "f(a, *b, c=1, *d, **e, f=2)\n",
      "f(a=1)(a=2)\n",
      "f(**a, **a)\n" /* only named keywords can repeat */,
      "x = 1if 1else 0\n",
      "lambda: (yield)\n",
      "f'{x!r }'\n",
  };
  for (std::string_view source : sources) {
    Arena arena;
    auto result = parse_module(source, arena);
    EXPECT_TRUE(result.ok()) << source << ": " << (result.ok() ? "" : result.error().display());
  }
}

TEST(Expressions, NestingWithinCPythonsLimitsParsesAndDeeperIsRefused) {
  struct Case {
    std::string prefix, middle, suffix;
  };
  // Each form recurses once per level: unary operators, `not`, `**`, conditional
  // expressions, lambdas, and brackets (whose own limit is 200).
  const Case cases[] = {
      {"-", "", ""},        {"not ", "", ""}, {"2 ** ", "", ""}, {"1 if 1 else ", "", ""},
      {"lambda: ", "", ""}, {"-(", "", ")"},
  };
  for (const auto& c : cases) {
    {
      size_t n = c.suffix.empty() ? 1000 : 199;
      std::string source = "x = " + repeat(c.prefix, n) + "1" + repeat(c.suffix, n) + "\n";
      Arena arena;
      auto result = parse_module(source, arena);
      EXPECT_TRUE(result.ok()) << c.prefix << " x" << n << ": " << result.error().display();
    }
    if (c.suffix.empty()) {
      std::string source = "x = " + repeat(c.prefix, 100000) + "1\n";
      Arena arena;
      auto result = parse_module(source, arena);
      ASSERT_FALSE(result.ok()) << c.prefix;
      EXPECT_EQ(result.error().description, "Got unexpected nesting") << c.prefix;
    }
  }
}

TEST(Expressions, LongListsAreFlatAndLongChainsAreBounded) {
  auto statement = [](std::string value) {
    while (value.back() == ' ') value.pop_back();
    return "x = " + value + "\n";
  };
  // Lists of any length: comparisons, boolean operations, tuples and concatenated
  // strings are one node with many children.
  const std::string flat[] = {
      statement("a" + repeat(" < b", 200000)), statement("a" + repeat(" or b", 200000)),
      statement(repeat("1, ", 200000)),        statement(repeat("'a' ", 200000)),
      statement(repeat("f'{a}' ", 100000)),
  };
  for (const auto& source : flat) {
    Arena arena;
    auto result = parse_module(source, arena);
    ASSERT_TRUE(result.ok()) << source.substr(0, 12) << ": " << result.error().display();
    const auto& assign = ast::as<ast::Assign>(*(*result)->body[0]);
    EXPECT_EQ(assign.value->range, (TextRange{4, TextSize(source.size() - 1)})) << source.substr(0, 12);
  }
  // Chains nest one node in the next (`a.b.c` is Attribute(Attribute(a))): every walk
  // of the tree recurses once per link, so like CPython we take a couple of thousand
  // links and refuse a chain deeper than the nesting limit.
  const std::string_view links[] = {".b", "(b)", "[b]", " + b", " * b", " | b"};
  for (std::string_view link : links) {
    {
      std::string source = statement("a" + repeat(link, 2000));
      Arena arena;
      auto result = parse_module(source, arena);
      ASSERT_TRUE(result.ok()) << link << ": " << result.error().display();
      const auto& assign = ast::as<ast::Assign>(*(*result)->body[0]);
      EXPECT_EQ(assign.value->range, (TextRange{4, TextSize(source.size() - 1)})) << link;
    }
    {
      std::string source = statement("a" + repeat(link, 200000));
      Arena arena;
      auto result = parse_module(source, arena);
      ASSERT_FALSE(result.ok()) << link;
      EXPECT_EQ(result.error().description, "Got unexpected nesting") << link;
    }
  }
  // Thousands of keywords: the repeated-keyword check must stay linear.
  std::string call = "f(";
  for (int i = 0; i < 50000; ++i) call += "k" + std::to_string(i) + "=1, ";
  {
    Arena arena;
    auto result = parse_module(call + ")\n", arena);
    ASSERT_TRUE(result.ok()) << result.error().display();
  }
  {
    Arena arena;
    auto result = parse_module(call + "k49999=2)\n", arena);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "keyword argument repeated: k49999");
  }
}

}  // namespace
}  // namespace tarn::python
