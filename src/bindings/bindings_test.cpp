#include "bindings/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/arena.h"
#include "python/parser/parser.h"

namespace tarn {
namespace {

Bindings bindings_of(std::string_view source) {
  Arena arena;
  auto module = python::parse_module(source, arena);
  EXPECT_TRUE(module.ok()) << source << (module.ok() ? "" : module.error().display());
  if (!module.ok()) return {};
  // The model must not view the tree: the arena dies before the model is inspected.
  return build_bindings(**module);
}

std::set<std::string> names(const Bindings& b, uint32_t scope) {
  const std::vector<std::string> found = b.names(scope);
  return {found.begin(), found.end()};
}

// A call as the queries see it: its callee and its start offset. `at` is the text that
// starts the call, searched in `source` (the `nth` occurrence, from 0).
struct FakeCall {
  ast::Name name;
  ast::Attribute attribute;
  ast::Name object;
  ast::Call call;

  FakeCall(std::string_view source, std::string_view at, std::string_view callee, int nth = 0) {
    size_t offset = source.find(at);
    while (nth-- > 0) offset = source.find(at, offset + 1);
    EXPECT_NE(offset, std::string_view::npos) << at;
    call.kind = ast::ExprKind::Call;
    call.range = {static_cast<TextSize>(offset), static_cast<TextSize>(offset + at.size())};
    if (const size_t dot = callee.find('.'); dot != std::string_view::npos) {
      object.kind = ast::ExprKind::Name;
      object.id = callee.substr(0, dot);
      attribute.kind = ast::ExprKind::Attribute;
      attribute.value = &object;
      attribute.attr = callee.substr(dot + 1);
      call.func = &attribute;
    } else {
      name.kind = ast::ExprKind::Name;
      name.id = callee;
      call.func = &name;
    }
  }
};

TEST(Bindings, ScopesAndWhatBinds) {
  const std::string_view source =
      "import a.b.c, d.e as f\n"
      "from m import x as y, z\n"
      "from n import *\n"
      "g = h = 1\n"
      "i.attr, (j, k) = l[0] = 2\n"
      "n: int = 3\n"
      "o.p: int\n"
      "q += 1\n"
      "for r in s: pass\n"
      "with t() as u: pass\n"
      "try: pass\n"
      "except E as v: pass\n"
      "(w := 1)\n"
      "[aa for bb in cc]\n"
      "lambda dd: dd\n"
      "type TT[UU] = int\n"
      "match x:\n"
      "    case ee: ff = 1\n"
      "def fn[VV](pa, /, pb, *pc, pd, **pe):\n"
      "    global g2\n"
      "    g2 = 1\n"
      "    class Inner:\n"
      "        attr = 1\n"
      "        def method(self): pass\n"
      "async def afn(): pass\n"
      "class C(Base, metaclass=M): pass\n";
  const Bindings b = bindings_of(source);
  ASSERT_EQ(b.scopes.size(), 6u);  // module, fn, Inner, method, afn, C
  EXPECT_EQ(names(b, 0), (std::set<std::string>{"a", "f", "y", "z", "g", "h", "n", "fn", "afn", "C"}));
  EXPECT_FALSE(b.scopes[0].parent);
  EXPECT_EQ(names(b, 1), (std::set<std::string>{"pa", "pb", "pc", "pd", "pe", "g2", "Inner"}));
  EXPECT_EQ(b.scopes[1].parent, 0u);
  EXPECT_EQ(names(b, 2), (std::set<std::string>{"attr", "method"}));
  EXPECT_EQ(b.scopes[2].parent, 1u);
  EXPECT_EQ(names(b, 3), (std::set<std::string>{"self"}));
  EXPECT_EQ(b.scopes[3].parent, 2u);
  EXPECT_EQ(b.scopes[4].parent, 0u);
  EXPECT_EQ(b.scopes[5].parent, 0u);

  EXPECT_EQ(b.function(0, "fn"), (FunctionSignature{1, 1}));
  EXPECT_EQ(b.function(0, "afn"), (FunctionSignature{0, 0}));
  EXPECT_EQ(b.function(2, "method"), (FunctionSignature{0, 1}));
  EXPECT_FALSE(b.function(0, "C"));
  EXPECT_FALSE(b.function(1, "method"));
}

TEST(Bindings, CallScopes) {
  const std::string_view source =
      "a(1)\n"
      "def f(x=b(1), y: c(1) = 0) -> d(1):\n"
      "    e(1)\n"
      "    with g(1) as h: i(1)\n"
      "    j(k=l(1))\n"
      "    [m(1) for n in o(1) if p(1)]\n"
      "    lambda q=r(1): s(1)\n"
      "    match t(1):\n"
      "        case u(): v(1)\n"
      "class C(w(1), metaclass=x(1)):\n"
      "    y(1)(2)\n";
  const Bindings b = bindings_of(source);
  const auto scope_of = [&](std::string_view at) {
    return b.call_scope(static_cast<TextSize>(source.find(at)));
  };
  // Returns and annotations of a def are walked in the enclosing scope, defaults are not.
  for (std::string_view at : {"a(1)", "d(1)", "w(1)"}) EXPECT_EQ(scope_of(at), 0u) << at;
  for (std::string_view at : {"e(1)", "i(1)", "j(k", "m(1)", "s(1)", "t(1)"}) {
    EXPECT_EQ(scope_of(at), 1u) << at;
  }
  EXPECT_EQ(scope_of("y(1)(2)"), 2u);
  for (std::string_view at : {"b(1)", "c(1)", "g(1)", "l(1)", "o(1)", "p(1)", "r(1)", "v(1)", "x(1)"}) {
    EXPECT_FALSE(scope_of(at)) << at;
  }
  EXPECT_EQ(b.call_count(), 10u);  // y(1)(2) and y(1) share one entry
}

TEST(Bindings, ResolveFunction) {
  struct Case {
    std::string_view source;
    std::string_view at;  // the text at the call's start
    std::string_view callee;
    std::optional<uint32_t> args_count;  // none when the call resolves to nothing
    int nth = 0;
  };
  const Case cases[] = {
      {"f(1, 2)\ndef f(a, b): pass\n", "f(1", "f", 2},       // defined later in the file
      {"def f(a): pass\nf = other\nf(x)\n", "f(x", "f", 1},  // a def wins in its scope
      {"f = other\nf(x)\n", "f(x", "f", std::nullopt},
      {"def g(a): pass\ndef g(a, b): pass\ng(1)\n", "g(1", "g", 2},  // the last def wins
      {"class C:\n  def scale(self, x): pass\n  def m(self): scale(1)\n", "scale(1", "scale", 2},
      {"class C:\n  def scale(self, x): pass\n  def m(self): self.scale(1)\n", "self.scale(1", "self.scale",
       std::nullopt},
      {"def outer():\n  def inner(a): pass\n  def mid():\n    inner(1)\n", "inner(1", "inner", 1},
      {"def outer():\n  def inner(a): pass\n  def mid(inner):\n    inner(1)\n", "inner(1", "inner",
       std::nullopt},
      {"def f(a, b): pass\ndef g(x=f(1, 2)): pass\n", "f(1", "f", std::nullopt},  // no entry
      {"def f(a, b): pass\nundefined(1)\n", "undefined(1", "undefined", std::nullopt},
  };
  for (const Case& c : cases) {
    const Bindings b = bindings_of(c.source);
    FakeCall call(c.source, c.at, c.callee, c.nth);
    const auto signature = b.resolve_function(call.call);
    ASSERT_EQ(signature.has_value(), c.args_count.has_value()) << c.source;
    if (signature) {
      EXPECT_EQ(signature->args_count, *c.args_count) << c.source;
    }
  }
}

TEST(Bindings, BuiltinTest) {
  struct Case {
    std::string_view source;
    std::string_view at;
    std::string_view callee;
    std::string_view builtin;
    bool want;
  };
  const Case cases[] = {
      {"len(x)\n", "len(x", "len", "len", true},
      {"len(x)\n", "len(x", "len", "max", false},
      {"len = 3\ndef f():\n  len(x)\n", "len(x", "len", "len", false},
      {"len = 3\ndef f():\n  builtins.len(x)\n", "builtins.len(x", "builtins.len", "len", true},
      {"def f(len):\n  len(x)\ndef g():\n  len(y)\n", "len(x", "len", "len", false},
      {"def f(len):\n  len(x)\ndef g():\n  len(y)\n", "len(y", "len", "len", true},
      {"for len in xs: pass\nwith open(p) as len: pass\ntry: pass\nexcept E as len: pass\nlen(x)\n", "len(x",
       "len", "len", true},
      // Without an entry only the name is examined, whatever the module binds.
      {"len = 3\nwith len(x) as n: pass\n", "len(x", "len", "len", true},
      {"len = 3\ndef f(n=len(x)): pass\n", "len(x", "len", "len", true},
      {"other.len(x)\n", "other.len(x", "other.len", "len", false},
  };
  for (const Case& c : cases) {
    const Bindings b = bindings_of(c.source);
    FakeCall call(c.source, c.at, c.callee);
    EXPECT_EQ(b.is_builtin_call(call.call, c.builtin), c.want) << c.source << " / " << c.builtin;
  }
}

// Enough names and calls to make both tables grow several times; the same name in many
// scopes must stay apart.
TEST(Bindings, TablesGrow) {
  std::string source;
  for (int i = 0; i < 3000; ++i) source += "n" + std::to_string(i) + " = f(" + std::to_string(i) + ")\n";
  for (int i = 0; i < 300; ++i) source += "def g" + std::to_string(i) + "(shared): shared(1)\n";
  const Bindings b = bindings_of(source);
  ASSERT_EQ(b.scopes.size(), 301u);
  EXPECT_EQ(b.call_count(), 3300u);
  for (int i = 0; i < 3000; ++i) EXPECT_TRUE(b.binds(0, "n" + std::to_string(i))) << i;
  EXPECT_FALSE(b.binds(0, "shared"));
  for (uint32_t scope = 1; scope <= 300; ++scope) {
    EXPECT_EQ(b.names(scope), std::vector<std::string>{"shared"});
    EXPECT_EQ(b.function(0, "g" + std::to_string(scope - 1)), (FunctionSignature{0, 1}));
  }
  const size_t last_call = source.rfind("shared(1)");
  EXPECT_EQ(b.call_scope(static_cast<TextSize>(last_call)), 300u);
  EXPECT_EQ(b.call_scope(static_cast<TextSize>(source.find("f(2999)"))), 0u);
  EXPECT_FALSE(b.call_scope(static_cast<TextSize>(source.find("f(2999)") + 1)));
}

// Names are hashed and compared a word at a time: names of every length up to 40 that
// share a prefix, differ only in one byte, or are a prefix of one another must stay
// apart, whether kept in place (up to 16 bytes) or in full beside it.
TEST(Bindings, NamesOfEveryLengthStayApart) {
  std::string source;
  std::vector<std::string> bound;
  for (size_t length = 1; length <= 40; ++length) {
    std::string name(length, 'a');
    bound.push_back(name);
    std::string last = name;
    last.back() = 'b';  // differs in its last byte only
    bound.push_back(last);
    if (length > 2) {
      std::string middle = name;
      middle[length / 2] = 'c';  // differs in a middle byte only
      bound.push_back(middle);
    }
  }
  for (const std::string& name : bound) source += name + " = 1\n";
  source += "def " + std::string(30, 'a') + "(x, y): pass\n";
  const Bindings b = bindings_of(source);
  std::set<std::string> want(bound.begin(), bound.end());
  EXPECT_EQ(names(b, 0), want);
  for (const std::string& name : bound) {
    EXPECT_TRUE(b.binds(0, name)) << name;
    EXPECT_FALSE(b.binds(0, name + "d")) << name;
    EXPECT_FALSE(b.binds(0, "d" + name.substr(1))) << name;
    EXPECT_EQ(b.function(0, name).has_value(), name == std::string(30, 'a')) << name;
  }
  EXPECT_FALSE(b.binds(0, ""));
  EXPECT_FALSE(b.binds(1, "a"));
}

// A model filled by hand, without `clear`, starts from no tables at all.
TEST(Bindings, ModelNeverClearedTakesNamesAndCalls) {
  Bindings model;
  EXPECT_FALSE(model.binds(0, "x"));
  EXPECT_FALSE(model.call_scope(5));
  model.bind(0, "x");
  model.define(0, "f", FunctionSignature{1, 2});
  model.record_call(5, 0);
  EXPECT_TRUE(model.binds(0, "x"));
  EXPECT_EQ(model.function(0, "f"), (FunctionSignature{1, 2}));
  EXPECT_EQ(model.call_scope(5), 0u);
}

// Calls recorded out of the order of the text (the walk meets them in order, a model
// filled by hand need not): the queries answer before and after finish_calls, and the
// call recorded last at an offset wins.
TEST(Bindings, CallsOutOfOrder) {
  Bindings model;
  model.clear(0, 0);
  model.scopes.resize(4);
  const std::pair<TextSize, uint32_t> recorded[] = {{30, 1}, {10, 0}, {30, 2}, {20, 3}, {20, 1}, {40, 0}};
  for (const auto& [start, scope] : recorded) model.record_call(start, scope);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(model.call_scope(10), 0u);
    EXPECT_EQ(model.call_scope(20), 1u);
    EXPECT_EQ(model.call_scope(30), 2u);
    EXPECT_EQ(model.call_scope(40), 0u);
    EXPECT_FALSE(model.call_scope(0));
    EXPECT_FALSE(model.call_scope(25));
    EXPECT_FALSE(model.call_scope(50));
    model.finish_calls();
  }
  EXPECT_EQ(model.call_count(), 4u);
  // Appending in order after a sort keeps the list sorted.
  model.record_call(45, 3);
  model.record_call(45, 2);
  EXPECT_EQ(model.call_scope(45), 2u);
  EXPECT_EQ(model.call_count(), 5u);
}

// A worker builds every module into the same model: nothing of a larger module built
// before may show through in a smaller one built after it.
TEST(Bindings, ReusedModelKeepsNothingOfTheModuleBefore) {
  std::string large;
  for (int i = 0; i < 2000; ++i) large += "n" + std::to_string(i) + " = f(" + std::to_string(i) + ")\n";
  large += "def g(a, b): pass\n";
  const std::string_view small = "m = 1\nh(2)\n";

  Bindings model;
  for (int round = 0; round < 2; ++round) {
    Arena arena;
    auto first = python::parse_module(large, arena);
    ASSERT_TRUE(first.ok());
    build_bindings(**first, model);
    EXPECT_TRUE(model.binds(0, "n1999"));
    EXPECT_EQ(model.function(0, "g"), (FunctionSignature{0, 2}));

    auto second = python::parse_module(small, arena);
    ASSERT_TRUE(second.ok());
    build_bindings(**second, model);
    EXPECT_EQ(names(model, 0), (std::set<std::string>{"m"}));
    EXPECT_FALSE(model.function(0, "g"));
    EXPECT_EQ(model.scopes.size(), 1u);
    EXPECT_EQ(model.call_count(), 1u);
    EXPECT_EQ(model.call_scope(static_cast<TextSize>(small.find("h(2)"))), 0u);
    // Offsets of the large module's calls mean nothing in the small one.
    EXPECT_FALSE(model.call_scope(static_cast<TextSize>(large.find("f(3)"))));
  }
}

}  // namespace
}  // namespace tarn
