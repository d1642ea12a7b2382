// `Expr::contains`: the walks skip whatever subtree holds none of the nodes they act at,
// so a bit missing anywhere would silently lose findings. Every node of the parser's
// fixture files and of the cases below is checked against bits recomputed from the
// leaves up, and a few roots against their expected bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/arena.h"
#include "python/parser/parser.h"
#include "python/parser/testing.h"

namespace tarn::python {
namespace {

using test_support::ContainsCheck;
namespace bits = ast::contains;

TEST(Contains, EveryNodeOfTheFixtureFiles) {
  const std::filesystem::path dir = std::filesystem::path(TARN_SOURCE_DIR) / "tests/parser/cases";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".py") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    Arena arena;
    auto module = parse_module(source, arena);
    ASSERT_TRUE(module.ok()) << entry.path();
    EXPECT_EQ(ContainsCheck().run(**module), std::nullopt) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 10);
}

// The bits of the value of `x = <expr>` (or of the first target, for targets), and every
// node of the module checked.
TEST(Contains, RootsAndTargets) {
  struct Case {
    std::string_view source;
    bool target;  // the first target of the first statement, else the value
    uint8_t expected;
  };
  const Case cases[] = {
      {"x = a.b + c[1] * -d\n", false, 0},
      {"x = a if b else 'c'\n", false, 0},
      {"x = f'{a!r:>{w}}'\n", false, 0},
      {"x = a.b(c)\n", false, bits::Call},
      {"x = f(a, b)\n", false, bits::Call | bits::MultiPositionalCall},
      {"x = f(*a, b, k=c)\n", false, bits::Call | bits::MultiPositionalCall},
      {"x = f(a, k=g(b, c))\n", false, bits::Call | bits::MultiPositionalCall},
      {"x = f(a, k=b)(c)\n", false, bits::Call},
      {"x = a[f()]\n", false, bits::Call},
      {"x = g(k=f())\n", false, bits::Call},
      {"x = [1, 2]\n", false, bits::Display},
      {"x = {1: 2}\n", false, bits::Display},
      {"x = {1}\n", false, bits::Display},
      {"x = 1, 2\n", false, bits::Display},
      {"x = (a for a in f())\n", false, bits::Call | bits::StoreName},
      {"x = f(a for a in b)\n", false, bits::Call | bits::StoreName},
      {"x = [a for a in b if c]\n", false, bits::StoreName},
      {"x = {a: b for a, b in c}\n", false, bits::StoreName | bits::Display},
      {"x = lambda a=f(): 0\n", false, bits::Lambda | bits::Call},
      {"x = lambda: f(1, 2)\n", false, bits::Lambda | bits::Call | bits::MultiPositionalCall},
      {"x = (y := 1)\n", false, bits::StoreName},
      {"x = f'{g()}'\n", false, bits::Call},
      {"x = a[1:f():2]\n", false, bits::Call},
      {"x = not a or b and c < d\n", false, 0},
      {"x = await a\n", false, 0},
      {"a.b = 1\n", true, 0},
      {"a[i] = 1\n", true, 0},
      {"a = 1\n", true, bits::StoreName},
      {"a, b = 1\n", true, bits::Display | bits::StoreName},
      {"[a, *b] = 1\n", true, bits::Display | bits::StoreName},
      {"(a.b, c[d]) = 1\n", true, bits::Display},
      {"a[f()] = 1\n", true, bits::Call},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Arena arena;
    std::string source(c.source);
    // `await` only parses inside an async function.
    const bool wrap = source.find("await") != std::string::npos;
    if (wrap) source = "async def f():\n    " + source;
    auto module = parse_module(source, arena);
    ASSERT_TRUE(module.ok());
    EXPECT_EQ(ContainsCheck().run(**module), std::nullopt);
    const ast::Stmt* stmt = (*module)->body[0];
    if (wrap) stmt = ast::as<ast::FunctionDef>(*stmt).body[0];
    const auto& assign = ast::as<ast::Assign>(*stmt);
    const ast::Expr* root = c.target ? assign.targets[0] : assign.value;
    EXPECT_EQ(root->contains, c.expected);
  }
}

TEST(Contains, OtherTargetsAndBindingForms) {
  const char* sources[] = {
      "for a, (b, *c) in d: pass\n",
      "with f() as (a, b), g() as [c]: pass\n",
      "del a, (b, c), d[e]\n",
      "a += f()\n",
      "a: int = [1]\n",
      "a.b: int\n",
      "[x for x in y for z in x if (w := z)]\n",
      "match p:\n    case [a, {1: b}, C(d, e=f)] if g(): pass\n",
      "def f[T: (int, str)](a=[1], *, b={2}) -> g(): pass\n",
      "class C(B, metaclass=f()): pass\n",
      "type T[U] = dict[U, f()]\n",
      "try: pass\nexcept (A, B) as e: pass\n",
      "f(*a, **{'k': v}, k=lambda: [1])\n",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    Arena arena;
    auto module = parse_module(source, arena);
    ASSERT_TRUE(module.ok());
    EXPECT_EQ(ContainsCheck().run(**module), std::nullopt);
  }
}

}  // namespace
}  // namespace tarn::python
