// Statement parsing on inputs whose size or shape could break a recursive parser: long
// chains, many parameters, deep bodies. Tree shapes and ranges are checked against
// CPython by the fixture cases under tests/parser.
#include <gtest/gtest.h>

#include <string>

#include "base/arena.h"
#include "python/parser/parser.h"
#include "python/parser/testing.h"

namespace tarn::python {
namespace {

using test_support::repeat;

// The depth of the If chain hanging off the first statement's orelse.
size_t elif_depth(const ast::Module& module) {
  size_t depth = 0;
  const ast::Stmt* stmt = module.body[0];
  while (const auto* node = ast::dyn_as<ast::If>(stmt)) {
    ++depth;
    stmt = node->orelse.empty() ? nullptr : node->orelse[0];
  }
  return depth;
}

TEST(Statements, ElifChainsAreBoundedLikeOtherNesting) {
  // CPython builds each elif as an If inside the previous one and refuses a chain of a
  // few thousand; ours is refused by the same depth limit instead of by the stack.
  {
    std::string source = "if a: pass\n" + repeat("elif a: pass\n", 2000) + "else: pass\n";
    Arena arena;
    auto result = parse_module(source, arena);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(elif_depth(**result), 2001u);
    // Every If of the chain ends where the whole chain ends.
    const auto& first = ast::as<ast::If>(*(*result)->body[0]);
    EXPECT_EQ(first.range.end, source.size() - 1);
  }
  {
    std::string source = "if a: pass\n" + repeat("elif a: pass\n", 100000);
    Arena arena;
    auto result = parse_module(source, arena);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "Got unexpected nesting");
  }
}

TEST(Statements, LongFlatSequences) {
  struct Case {
    std::string source;
    size_t statements;
  };
  const Case cases[] = {
      {repeat("x = 1\n", 100000), 100000},
      {repeat("@d\n", 20000) + "def f(): pass\n", 1},
      {"with " + repeat("a, ", 20000) + "b: pass\n", 1},
      {"with (" + repeat("a, ", 20000) + "b): pass\n", 1},
      {"import " + repeat("a.b, ", 20000) + "c\n", 1},
      {"match x:\n" + repeat("    case [1, (2 | 3), {'k': C(a=4)}]: pass\n", 5000), 1},
  };
  for (const auto& c : cases) {
    Arena arena;
    auto result = parse_module(c.source, arena);
    ASSERT_TRUE(result.ok()) << result.error().display() << " in " << c.source.substr(0, 40);
    EXPECT_EQ((*result)->body.size(), c.statements) << c.source.substr(0, 40);
  }
}

TEST(Statements, WithFormsAndTheirErrors) {
  // `with (` opens either a parenthesised item list or the first item's expression; the
  // two forms are tried in an order that depends on what follows the `)`, and a failed
  // statement reports the further of the two forms' errors whichever went first.
  struct Case {
    const char* source;
    size_t items;            // when it parses
    const char* unexpected;  // when it does not: the token reported
    size_t offset;
  };
  const Case cases[] = {
      {"with (a, b):\n    pass\n", 2, nullptr, 0},
      {"with (a as b, c as d,):\n    pass\n", 2, nullptr, 0},
      {"with (a, b) as c:\n    pass\n", 1, nullptr, 0},
      {"with (a) as b, (c) as d:\n    pass\n", 2, nullptr, 0},
      {"with (a)(b) as c:\n    pass\n", 1, nullptr, 0},
      {"with (a as b) as c:\n    pass\n", 0, "'as'", 14},
      {"with (a as b) + 1:\n    pass\n", 0, "'+'", 14},
      {"with (a as b).c:\n    pass\n", 0, "'.'", 13},
      {"with (a, b) c:\n    pass\n", 0, "'c'", 12},
      {"with (a as b\n", 0, "'as'", 8},
  };
  for (const auto& c : cases) {
    Arena arena;
    auto result = parse_module(c.source, arena);
    if (c.unexpected == nullptr) {
      ASSERT_TRUE(result.ok()) << c.source << ": " << result.error().display();
      EXPECT_EQ(ast::as<ast::With>(*(*result)->body[0]).items.size(), c.items) << c.source;
    } else {
      ASSERT_FALSE(result.ok()) << c.source;
      EXPECT_EQ(result.error().description,
                std::string("invalid syntax. Got unexpected token ") + c.unexpected)
          << c.source;
      EXPECT_EQ(result.error().offset, c.offset) << c.source;
    }
  }
}

TEST(Statements, ManyParameters) {
  // Long parameter lists take another path through the duplicate check.
  std::string params;
  for (int i = 0; i < 300; ++i) params += "p" + std::to_string(i) + ", ";
  {
    std::string source = "def f(" + params + "*args, k, **kw): pass\n";
    Arena arena;
    auto result = parse_module(source, arena);
    ASSERT_TRUE(result.ok()) << result.error().display();
    const auto& def = ast::as<ast::FunctionDef>(*(*result)->body[0]);
    EXPECT_EQ(def.args->args.size(), 300u);
    EXPECT_EQ(def.args->kwonlyargs.size(), 1u);
  }
  {
    // The reported duplicate is the first repeated name in source order.
    std::string source = "def f(" + params + "p7, p3): pass\n";
    Arena arena;
    auto result = parse_module(source, arena);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "duplicate argument 'p7' in function definition");
    EXPECT_EQ(result.error().offset, source.find("p7, p3"));
  }
}

TEST(Statements, ParametersKeepTheirDefaults) {
  Arena arena;
  auto result = parse_module("def f(a, b=1, /, c=2, *d, e, f=3, **g): pass\n", arena);
  ASSERT_TRUE(result.ok()) << result.error().display();
  const ast::Arguments& args = *ast::as<ast::FunctionDef>(*(*result)->body[0]).args;
  ASSERT_EQ(args.posonlyargs.size(), 2u);
  ASSERT_EQ(args.args.size(), 1u);
  ASSERT_EQ(args.kwonlyargs.size(), 2u);
  EXPECT_EQ(args.posonlyargs[0]->default_value, nullptr);
  EXPECT_NE(args.posonlyargs[1]->default_value, nullptr);
  EXPECT_NE(args.args[0]->default_value, nullptr);
  EXPECT_EQ(args.vararg->arg, "d");
  EXPECT_EQ(args.kwonlyargs[0]->default_value, nullptr);
  EXPECT_NE(args.kwonlyargs[1]->default_value, nullptr);
  EXPECT_EQ(args.kwarg->arg, "g");
}

}  // namespace
}  // namespace tarn::python
