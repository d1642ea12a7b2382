// The dump must print exactly what the CPython side prints for the same tree, so its
// value forms are checked against Python's own repr results.
#include "python/ast/dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/arena.h"

namespace tarn::ast {
namespace {

TEST(Dump, FloatReprMatchesPython) {
  struct Case {
    double value;
    std::string_view want;
  };  // want: Python 3.12 repr()
  const Case cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {100000.0, "100000.0"},        // to_chars alone would say 1e+05
      {1e15, "1000000000000000.0"},  // the last exponent printed in fixed form
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.25e-7, "1.25e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {0.30000000000000004, "0.30000000000000004"},
      {2.5e100, "2.5e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(repr_float(c.value), c.want) << c.want;
}

TEST(Dump, StringReprEscapesByCodePoint) {
  struct Case {
    std::string_view utf8;
    std::string_view want;
  };
  const Case cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\x22b\x5cc")"},
      {std::string_view("\0\n\x7f", 3), R"("\x00\x0a\x7f")"},
      {"\xc3\xa9", R"("\xe9")"},  // U+00E9 is one code point, not two bytes
      {"\xe2\x82\xac", R"("\u20ac")"},
      {"\xf0\x9f\x90\x8d", R"("\U0001f40d")"},
      {"\xed\xa0\x80", R"("\ud800")"},  // a lone surrogate from "\ud800"
      {"\xff", R"("\?ff")"},            // never valid: shown, not guessed
  };
  for (const auto& c : cases) EXPECT_EQ(repr_str(c.utf8), c.want) << c.want;
  EXPECT_EQ(repr_bytes(std::string_view("a\0\"\xff", 4)), R"(b"a\x00\x22\xff")");
}

// A hand-built tree for `@d\ndef f(a, b=1.5, *, c: int = 2) -> None:\n    return {**m, 'k': -x}`
// covering arguments with their defaults, absent optionals, lists with None entries and
// constants of several kinds.
TEST(Dump, TreeLayout) {
  Arena arena;
  auto name = [&](std::string_view id, TextSize s, ExprContext ctx = ExprContext::Load) {
    auto* n = arena.make<Name>();
    n->kind = ExprKind::Name;
    n->range = {s, static_cast<TextSize>(s + id.size())};
    n->id = id;
    n->ctx = ctx;
    return n;
  };
  auto constant = [&](ConstantKind k, TextRange r) {
    auto* c = arena.make<Constant>();
    c->kind = ExprKind::Constant;
    c->range = r;
    c->value_kind = k;
    return c;
  };
  auto* one_five = constant(ConstantKind::Float, {14, 17});
  one_five->float_value = 1.5;
  auto* two = constant(ConstantKind::Int, {31, 32});
  two->int_value = IntValue::of_small(2);
  auto* key = constant(ConstantKind::Str, {64, 67});
  key->string_value = "k";
  key->u_prefix = true;

  auto* a = arena.make<Arg>(Arg{{9, 10}, "a"});
  auto* b = arena.make<Arg>(Arg{{12, 13}, "b", nullptr, one_five});
  auto* c = arena.make<Arg>(Arg{{22, 28}, "c", name("int", 25), two});
  const Arg* pos[] = {a, b};
  const Arg* kwonly[] = {c};
  auto* args = arena.make<Arguments>();
  args->args = arena.copy(std::span<const Arg* const>(pos));
  args->kwonlyargs = arena.copy(std::span<const Arg* const>(kwonly));

  auto* neg = arena.make<UnaryOp>();
  neg->kind = ExprKind::UnaryOp;
  neg->range = {69, 71};
  neg->op = UnaryOpKind::USub;
  neg->operand = name("x", 70);
  auto* dict = arena.make<Dict>();
  dict->kind = ExprKind::Dict;
  dict->range = {58, 72};
  const Expr* keys[] = {nullptr, key};
  const Expr* values[] = {name("m", 61), neg};
  dict->keys = arena.copy(std::span<const Expr* const>(keys));
  dict->values = arena.copy(std::span<const Expr* const>(values));
  auto* ret = arena.make<Return>();
  ret->kind = StmtKind::Return;
  ret->range = {51, 72};
  ret->value = dict;

  auto* def = arena.make<FunctionDef>();
  def->kind = StmtKind::FunctionDef;
  def->range = {3, 72};
  def->name = "f";
  def->args = args;
  const Stmt* body[] = {ret};
  def->body = arena.copy(std::span<const Stmt* const>(body));
  const Expr* decorators[] = {name("d", 1)};
  def->decorator_list = arena.copy(std::span<const Expr* const>(decorators));
  def->returns = constant(ConstantKind::None, {40, 44});
  const Stmt* top[] = {def};
  Module module{arena.copy(std::span<const Stmt* const>(top))};

  EXPECT_EQ(dump_module(module), R"(Module
  body: [1]
    FunctionDef [3,72) name="f"
      args: arguments
        posonlyargs: [0]
        args: [2]
          arg [9,10) arg="a"
            annotation: None
            default_value: None
          arg [12,13) arg="b"
            annotation: None
            default_value: Constant [14,17) value=float:1.5 kind=None
        vararg: None
        kwonlyargs: [1]
          arg [22,28) arg="c"
            annotation: Name [25,28) id="int" ctx=Load
            default_value: Constant [31,32) value=int:2 kind=None
        kwarg: None
      body: [1]
        Return [51,72)
          value: Dict [58,72)
            keys: [2]
              None
              Constant [64,67) value=str:"k" kind="u"
            values: [2]
              Name [61,62) id="m" ctx=Load
              UnaryOp [69,71) op=USub
                operand: Name [70,71) id="x" ctx=Load
      decorator_list: [1]
        Name [1,2) id="d" ctx=Load
      returns: Constant [40,44) value=None kind=None
      type_params: [0]
)");
}

// Deep trees switch to numbered depths: a chain of 100,000 operators must not print
// 100,000 lines of up to 200,000 blanks each.
TEST(Dump, DeepTreesStayLinear) {
  Arena arena;
  auto* name = arena.make<Name>();
  name->kind = ExprKind::Name;
  name->range = {60, 61};
  name->id = "x";
  const Expr* chain = name;
  for (int i = 0; i < 60; ++i) {
    auto* op = arena.make<UnaryOp>();
    op->kind = ExprKind::UnaryOp;
    op->range = {static_cast<TextSize>(59 - i), 61};
    op->op = UnaryOpKind::USub;
    op->operand = chain;
    chain = op;
  }
  auto* stmt = arena.make<ExprStmt>();
  stmt->kind = StmtKind::Expr;
  stmt->range = {0, 61};
  stmt->value = chain;
  const Stmt* top[] = {stmt};
  std::string out = dump_module(Module{arena.copy(std::span<const Stmt* const>(top))});
  // Module, body at 1, Expr at 2, the outermost UnaryOp at 3: depth 49 is the last indented.
  EXPECT_NE(out.find("\n" + std::string(98, ' ') +
                     "operand: UnaryOp [46,61) op=USub\n"
                     "@50 operand: UnaryOp [47,61) op=USub\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n@63 operand: Name [60,61) id=\"x\" ctx=Load\n"), std::string::npos);
}

}  // namespace
}  // namespace tarn::ast
