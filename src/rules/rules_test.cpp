// Each rule on small sources: the findings, in reporting order, with only that rule on
// unless the case says otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "checker/testing.h"
#include "run/run.h"
#include "rules/blank_line.h"

namespace tarn {
namespace {

using Lines = std::vector<std::string>;
using testing::check;
using testing::only;

struct Case {
  std::string_view source;
  Lines want;
};

void expect_cases(Rule rule, std::initializer_list<Case> cases, Settings settings) {
  settings.enabled_rules = RuleSet();
  settings.enabled_rules.insert(rule);
  for (const Case& c : cases) EXPECT_EQ(check(c.source, settings), c.want) << c.source;
}

void expect_cases(Rule rule, std::initializer_list<Case> cases) {
  expect_cases(rule, cases, testing::default_settings());
}

// The rules' quick blank-line test against the Locator's full one, over texts made of
// the bytes that matter: spaces, tabs, CR, LF, form feeds, printable and multi-byte
// white space (U+3000), with and without a final line end.
TEST(BlankLines, QuickTestAgreesWithTheLocator) {
  const std::string pieces[] = {" ", "\t", "\r", "\n", "\f", "x", ")", "\xe3\x80\x80", "\xc3\xa9"};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(rng() % 24);
    for (int i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
    const auto locator = Locator::build(text);
    ASSERT_TRUE(locator);
    for (uint32_t line = 1; line <= locator->line_count(); ++line) {
      EXPECT_EQ(rules::is_blank(*locator, line), locator->is_blank_line(line))
          << ::testing::PrintToString(text) << " " << line;
    }
  }
}

TEST(KeywordArguments, Calls) {
  expect_cases(
      Rule::Tarn001,
      {
          {"os.path.join(a, b)\n", {"1:1: TARN001 use keyword arguments for `join`"}},
          {"make(a)\nmake(a, key=b)\nmake(*args, b)\nmake(*a, *b)\n", {}},
          {"make(a, b)\n", {"1:1: TARN001 use keyword arguments for `make`"}},
          {"make(a, *rest, b)\n", {"1:1: TARN001 use keyword arguments for `make`"}},
          {"Base.__init__(self, a)\ncls.make(cls, a)\n", {}},
          {"Base.__init__(self, a, b)\n", {"1:1: TARN001 use keyword arguments for `__init__`"}},
          {"f(a, self, b)\n", {"1:1: TARN001 use keyword arguments for `f`"}},
          {"isinstance(x, int)\nprint(a, b, c)\nmax(a, b)\nbuiltins.print(a, b)\n"
           "getattr(o, 'x', None)\n",
           {}},
          {"from mathlib import max\nmax(a, b)\n", {"2:1: TARN001 use keyword arguments for `max`"}},
          {"def f(max):\n  max(a, b)\n", {"2:3: TARN001 use keyword arguments for `max`"}},
          {"def max(a, b, /): pass\nmax(a, b)\n", {}},
          {"d.get(k, default)\nqs.filter(a, b)\ns.union(t, u)\nitems.pop(0, None)\n", {}},
          {"np.max(a, b)\n", {"1:1: TARN001 use keyword arguments for `max`"}},
          {"def f(a, b): pass\nf(1, 2)\n", {"2:1: TARN001 use keyword arguments for `f`"}},
          {"def f(a, /, b): pass\nf(1, 2)\nf(1)\n", {"2:1: TARN001 use keyword arguments for `f`"}},
          {"def f(a, b, /): pass\nf(1, 2, 3)\n", {}},
          {"def f(*args): pass\nf(1, 2, 3)\n", {}},
          {"def f(a, *args): pass\nf(1, 2)\n", {"2:1: TARN001 use keyword arguments for `f`"}},
          {"class C:\n  def compute(self, a, b, /): pass\n  def m(self):\n    self.compute(a, b)\n",
           {"4:5: TARN001 use keyword arguments for `compute`"}},
          {"handlers[0](a, b)\n", {"1:1: TARN001 use keyword arguments for `handlers[0]`"}},
          {"factory()(a, b)\n", {"1:1: TARN001 use keyword arguments for `factory()`"}},
          {"(factory(\n    1)\n)(a, b)\n", {"1:1: TARN001 use keyword arguments for `factory( 1)`"}},
          {"f(1, 2, key=3)\n", {"1:1: TARN001 use keyword arguments for `f`"}},
          {"len = 1\ndef g(x=len(a, b)): pass\n", {}},
          {"def f(a, b, /): pass\nwith f(1, 2) as x: pass\n", {"2:6: TARN001 use keyword arguments for `f`"}},
          {"get().post(a, b)\n", {"1:1: TARN001 use keyword arguments for `post`"}},
          {"f(a, b)  # noqa: TARN001\nf(a, b)  # noqa: TARN006\n",
           {"2:1: TARN001 use keyword arguments for `f`"}},
      });
}

// The exemption lists are matched by length and a few words read from the name: every
// listed name is exempt, and a name that differs from one in any single byte, or is one
// byte longer or shorter, is not.
TEST(KeywordArguments, ExemptionListsMatchWholeNames) {
  const std::vector<std::string> builtins = {
      "abs",        "all",        "any",     "bool",   "dict", "filter", "float", "getattr", "hasattr",
      "isinstance", "issubclass", "len",     "list",   "map",  "max",    "min",   "print",   "range",
      "reversed",   "set",        "setattr", "sorted", "str",  "tuple",  "zip"};
  const std::vector<std::string> methods = {"aggregate",
                                            "alias",
                                            "annotate",
                                            "dates",
                                            "datetimes",
                                            "defer",
                                            "difference",
                                            "distinct",
                                            "exclude",
                                            "filter",
                                            "get",
                                            "intersection",
                                            "only",
                                            "order_by",
                                            "pop",
                                            "prefetch_related",
                                            "replace",
                                            "select_for_update",
                                            "select_related",
                                            "setdefault",
                                            "union",
                                            "update",
                                            "values",
                                            "values_list"};
  const auto near_misses = [](const std::string& name) {
    std::vector<std::string> out = {name + "_", name.substr(0, name.size() - 1)};
    for (size_t i = 0; i < name.size(); ++i) {
      std::string changed = name;
      changed[i] = changed[i] == 'Q' ? 'R' : 'Q';
      out.push_back(changed);
    }
    return out;
  };
  const Settings settings = only(Rule::Tarn001);
  for (const std::string& name : builtins) {
    EXPECT_EQ(check(name + "(a, b)\n", settings), Lines{}) << name;
    for (const std::string& other : near_misses(name)) {
      if (other.empty()) continue;
      const std::string source = other + "(a, b)\n";
      const bool listed = std::find(builtins.begin(), builtins.end(), other) != builtins.end();
      EXPECT_EQ(check(source, settings).size(), listed ? 0u : 1u) << source;
    }
  }
  for (const std::string& name : methods) {
    EXPECT_EQ(check("x." + name + "(a, b)\n", settings), Lines{}) << name;
    for (const std::string& other : near_misses(name)) {
      if (other.empty()) continue;
      const std::string source = "x." + other + "(a, b)\n";
      const bool listed = std::find(methods.begin(), methods.end(), other) != methods.end();
      EXPECT_EQ(check(source, settings).size(), listed ? 0u : 1u) << source;
    }
  }
}

TEST(KeywordArguments, IgnoreSet) {
  const std::string_view source = "os.path.join(a, b)\nget().post(a, b)\n";
  struct IgnoreCase {
    std::vector<std::string> ignore;
    Lines want;
  };
  const IgnoreCase cases[] = {
      {{"os.path.join"}, {"2:1: TARN001 use keyword arguments for `post`"}},
      {{"join", "post"}, {}},
      {{"path.join", "Join"},
       {"1:1: TARN001 use keyword arguments for `join`", "2:1: TARN001 use keyword arguments for `post`"}},
  };
  for (const IgnoreCase& c : cases) {
    Settings settings = only(Rule::Tarn001);
    settings.tarn001_ignore.insert(c.ignore.begin(), c.ignore.end());
    EXPECT_EQ(check(source, settings), c.want) << c.ignore[0];
  }
}

TEST(LiteralOrdering, Displays) {
  Settings all = testing::default_settings();
  all.enabled_rules = RuleSet::all();
  all.enabled_rules.erase(Rule::Tarn006);
  all.enabled_rules.erase(Rule::Tarn001);
  const std::string big400 = "1" + std::string(399, '0');
  const Case cases[] = {
      {"[3, 1, 2]\n", {"1:1: TARN003 numeric literals are not sorted: `[3, 1, 2]`"}},
      {"[1, 1, 2]\n[-2, -1.5, 0, True, 2]\n[1, 2.0, 2]\n[2, 2.0]\n", {}},
      {"[3, 2.5]\n", {"1:1: TARN003 numeric literals are not sorted: `[3, 2.5]`"}},
      {"{'b', 'a'}\n", {"1:1: TARN004 word literals are not sorted: `{'b', 'a'}`"}},
      {"['B', 'a']\n", {}},
      {"['a', 'B']\n", {"1:1: TARN004 word literals are not sorted: `['a', 'B']`"}},
      {"x = b, a\n", {"1:5: TARN004 word literals are not sorted: `b, a`"}},
      {"b, a = f()\n", {"1:1: TARN004 word literals are not sorted: `b, a`"}},
      {"a, b = b, a\n", {"1:8: TARN004 word literals are not sorted: `b, a`"}},
      {"if x in ('b', 'a'): pass\n", {"1:9: TARN004 word literals are not sorted: `('b', 'a')`"}},
      {"f(3, 1)\n", {}},
      {"f([3, 1])\n", {"1:3: TARN003 numeric literals are not sorted: `[3, 1]`"}},
      {"['a', 1]\n", {"1:1: TARN002 mixed literals are not sorted (numbers then words): `['a', 1]`"}},
      {"[1, 'a']\n[1, 2.5, 'a', 'b']\n[1, 1.0, 'a']\n", {}},
      {"[2, 1, 'a']\n", {"1:1: TARN002 mixed literals are not sorted (numbers then words): `[2, 1, 'a']`"}},
      {"[1, 'b', 'a']\n",
       {"1:1: TARN002 mixed literals are not sorted (numbers then words): `[1, 'b', 'a']`"}},
      {"[1, None]\n[1, f(x)]\n[b'b', b'a']\n['b', -'a']\n[*a, 1]\n[2, 10**3]\n[1e400, 1]\n"
       "[2, ~1]\n['b', 'a' 'c', f'{x}']\n",
       {}},
      {"[1]\n[]\n()\n", {}},
      {"{'b': 1, 'a': 2}\n", {"1:1: TARN004 word literals are not sorted: `{'b': 1, 'a': 2}`"}},
      {"{'b': 1, **rest, 'a': 2}\n{'a': 2, 'b': 1}\n", {}},
      {"x = [\n    'b',\n    'a  b',\n]\n", {"1:5: TARN004 word literals are not sorted: `[ 'b', 'a b', ]`"}},
      {"['\\x62', 'a']\n['b' 'a', 'bb']\n", {"1:1: TARN004 word literals are not sorted: `['\\x62', 'a']`"}},
      {"[-1, -2]\n[-0.0, 0, -0]\n[+2, 1]\n",
       {"1:1: TARN003 numeric literals are not sorted: `[-1, -2]`",
        "3:1: TARN003 numeric literals are not sorted: `[+2, 1]`"}},
      {"['é', 'z']\n['z', 'é']\n", {"1:1: TARN004 word literals are not sorted: `['é', 'z']`"}},
      {"[[2, 1], [1]]\n", {"1:2: TARN003 numeric literals are not sorted: `[2, 1]`"}},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.source, all), c.want) << c.source;

  // Integers beyond 64 bits, and beyond every double.
  EXPECT_EQ(check("[" + big400 + ", 1.0]\n", all).size(), 1u);
  EXPECT_EQ(check("[1.0, " + big400 + "]\n", all), Lines{});
  EXPECT_EQ(check("[18446744073709551617, 18446744073709551616]\n", all).size(), 1u);
  EXPECT_EQ(check("[0xffffffffffffffff, 18446744073709551616.0]\n", all), Lines{});
}

TEST(LiteralOrdering, OnlyTheKindsCodeCounts) {
  Settings settings = testing::default_settings();
  settings.enabled_rules = RuleSet();
  settings.enabled_rules.insert(Rule::Tarn003);
  settings.enabled_rules.insert(Rule::Tarn004);
  EXPECT_EQ(check("['a', 1]\n", settings), Lines{});
  settings.enabled_rules = RuleSet();
  settings.enabled_rules.insert(Rule::Tarn002);
  EXPECT_EQ(check("[2, 1]\n['b', 'a']\n", settings), Lines{});
}

TEST(KeywordOnlyOrder, Functions) {
  expect_cases(
      Rule::Tarn005,
      {
          {"def f(*, b, a): ...\n", {"1:1: TARN005 keyword-only parameters `b, a` are not sorted"}},
          {"def f(x, *args, c, a=1, b): ...\n",
           {"1:1: TARN005 keyword-only parameters `c, a, b` are not sorted"}},
          {"def f(*, a, b): ...\ndef f(*, a): ...\ndef f(b, a): ...\ndef f(*, B, a): ...\n", {}},
          {"def f(*, a, B): ...\n", {"1:1: TARN005 keyword-only parameters `a, B` are not sorted"}},
          {"def f(*, a_b, a): ...\n", {"1:1: TARN005 keyword-only parameters `a_b, a` are not sorted"}},
          {"async def f(*, b, a): ...\n", {"1:1: TARN005 keyword-only parameters `b, a` are not sorted"}},
          {"class C:\n    @dec\n    def m(self, *, b, a): ...\n",
           {"3:5: TARN005 keyword-only parameters `b, a` are not sorted"}},
          {"lambda *, b, a: 0\n", {}},
          {"def test_x(*, b, a, c): ...\n",
           {"1:1: TARN005 keyword-only parameters `b, a, c` are not sorted"}},
      });
}

TEST(RestrictedNames, BindingSites) {
  expect_cases(
      Rule::Tarn006,
      {
          {"msg = 1\nMsg = 1\nmessage = 1\n", {"1:1: TARN006 variable name `msg` is restricted"}},
          {"print(msg)\ndel msg\n", {}},
          {"msg += 1\nfor msg in xs: pass\nwith f() as msg: pass\n(msg := 1)\na, *msg = xs\n"
           "msg: int = 0\n",
           {"1:1: TARN006 variable name `msg` is restricted",
            "2:5: TARN006 variable name `msg` is restricted",
            "3:13: TARN006 variable name `msg` is restricted",
            "4:2: TARN006 variable name `msg` is restricted",
            "5:5: TARN006 variable name `msg` is restricted",
            "6:1: TARN006 variable name `msg` is restricted"}},
          {"import msg.sub\nimport sub.msg\nimport os as msg\nfrom os import path as msg\n"
           "from pkg import msg\n",
           {"1:8: TARN006 variable name `msg` is restricted",
            "3:8: TARN006 variable name `msg` is restricted",
            "4:16: TARN006 variable name `msg` is restricted",
            "5:17: TARN006 variable name `msg` is restricted"}},
          {"def f(a, msg=1, *, b, **kw): pass\n", {"1:10: TARN006 variable name `msg` is restricted"}},
          {"def msg(): pass\nclass msg: pass\nglobal msg\nf(msg=1)\ntype T[msg] = int\n", {}},
          {"lambda msg: 0\n", {"1:8: TARN006 variable name `msg` is restricted"}},
          {"try: pass\nexcept ValueError as msg: pass\n", {"2:1: TARN006 variable name `msg` is restricted"}},
          {"match x:\n  case {**msg}: pass\n  case [1, *msg]: pass\n  case msg: pass\n"
           "  case Point() as msg: pass\n",
           {"2:8: TARN006 variable name `msg` is restricted",
            "3:12: TARN006 variable name `msg` is restricted",
            "4:8: TARN006 variable name `msg` is restricted",
            "5:8: TARN006 variable name `msg` is restricted"}},
          {"a, msg = msg, a\n", {"1:4: TARN006 variable name `msg` is restricted"}},
          {"type msg = int\n", {"1:6: TARN006 variable name `msg` is restricted"}},
          {"[msg for msg in xs if (msg := 1)]\n[(msg := 1) for x in xs]\n",
           {"2:3: TARN006 variable name `msg` is restricted"}},
          {"msg = 1  # noqa\nmsg = 1  # noqa: TARN001\n", {"2:1: TARN006 variable name `msg` is restricted"}},
      });

  Settings settings = only(Rule::Tarn006);
  settings.restricted_names = {"data"};
  EXPECT_EQ(check("msg = 1\ndata = 1\n", settings),
            (Lines{"1:1: TARN006 variable name `msg` is restricted",
                   "2:1: TARN006 variable name `data` is restricted"}));
  settings.allow_msg = true;
  EXPECT_EQ(check("msg = 1\ndata = 1\n", settings), Lines{"2:1: TARN006 variable name `data` is restricted"});
  settings.restricted_names = {"*"};
  EXPECT_EQ(check("from m import *\n", settings), Lines{"1:15: TARN006 variable name `*` is restricted"});
  settings.restricted_names = {};
  EXPECT_EQ(check("msg = 1\n", settings), Lines{});
}

TEST(FunctionBlankLines, Bodies) {
  expect_cases(
      Rule::Tarn007,
      {
          {"def f():\n    a = 1\n\n    b = 2\n", {"3:1: TARN007 empty line inside `f`"}},
          {"def f():\n    a = 1\n\n\n    b = 2\n",
           {"3:1: TARN007 empty line inside `f`", "4:1: TARN007 empty line inside `f`"}},
          {"def f():\n\n    a = 1\n", {"2:1: TARN007 empty line inside `f`"}},
          {"\ndef f():\n    a = 1\n\n\ndef g(): return 1\n\n", {}},
          {"def f():\n    '''Doc.\n\n    More.'''\n    x = [\n        1,\n\n    ]\n",
           {"3:1: TARN007 empty line inside `f`", "7:1: TARN007 empty line inside `f`"}},
          {"def f():\n    a = 1\n\n    def g():\n        b = 1\n\n        c = 1\n\n    return g\n",
           {"3:1: TARN007 empty line inside `f`", "8:1: TARN007 empty line inside `f`",
            "6:1: TARN007 empty line inside `g`"}},
          {"def f():\n    class C:\n        def m(self):\n            a = 1\n\n            b = 1\n\n"
           "        def n(self): pass\n",
           {"7:1: TARN007 empty line inside `f`", "5:1: TARN007 empty line inside `m`"}},
          {"def f():\n    if x:\n        def g():\n            a = 1\n\n            b = 1\n"
           "    else:\n        pass\n",
           {"5:1: TARN007 empty line inside `g`"}},
          {"def f():\n    a = 1\n    \t\n    # comment\n    b = 1\n", {"3:1: TARN007 empty line inside `f`"}},
          {"def test_load():\n    a = 1\n\n    def build():\n        b = 1\n\n        c = 1\n",
           {"6:1: TARN007 empty line inside `build`"}},
          {"def test():\n    a = 1\n\n    b = 1\ndef testload():\n    a = 1\n\n    b = 1\n"
           "def Test_load():\n    a = 1\n\n    b = 1\n",
           {"3:1: TARN007 empty line inside `test`", "7:1: TARN007 empty line inside `testload`",
            "11:1: TARN007 empty line inside `Test_load`"}},
          {"@dec\n\ndef f():\n\n    a = 1\n", {"4:1: TARN007 empty line inside `f`"}},
          {"def f():\r\n    a = 1\r\n\r\n    b = 2\r\n", {"3:1: TARN007 empty line inside `f`"}},
          {"def f():\n    try:\n        pass\n    except E:\n        def g():\n            a = 1\n\n"
           "            b = 1\n    else:\n        pass\n\n    c = 1\n",
           {"11:1: TARN007 empty line inside `f`", "7:1: TARN007 empty line inside `g`"}},
          // A handler's function comes before the `else` one in the text.
          {"def f():\n    try:\n        pass\n    except E:\n        def g():\n            a = 1\n\n"
           "            b = 1\n    else:\n        def h():\n            c = 1\n\n            d = 1\n\n"
           "    e = 1\n",
           {"14:1: TARN007 empty line inside `f`", "7:1: TARN007 empty line inside `g`",
            "12:1: TARN007 empty line inside `h`"}},
      });

  Settings settings = only(Rule::Tarn007);
  settings.exclude_tests = false;
  EXPECT_EQ(check("def test_load():\n    a = 1\n\n    b = 1\n", settings),
            Lines{"3:1: TARN007 empty line inside `test_load`"});
}

TEST(ClassAttributeBlankLines, Bodies) {
  expect_cases(
      Rule::Tarn008,
      {
          {"class A:\n    x = 1\n\n    y = 2\n", {"3:1: TARN008 empty line between class attributes in `A`"}},
          {"class A:\n    x = 1\n\n\n    y = 2\n",
           {"3:1: TARN008 empty line between class attributes in `A`",
            "4:1: TARN008 empty line between class attributes in `A`"}},
          {"class A:\n    x = 1\n    # c\n    y = 2\n", {}},
          {"class A:\n    x = 1\n\n    # c\n    y = 2\n",
           {"3:1: TARN008 empty line between class attributes in `A`"}},
          {"class A:\n    x: int\n\n    y: str = ''\n",
           {"3:1: TARN008 empty line between class attributes in `A`"}},
          {"class A:\n    x = 1\n\n    x += 1\n\n    y = 2\n", {}},
          {"class A:\n    x = 1\n\n    def f(self): ...\n\n    y = 2\n", {}},
          {"class A:\n    '''Doc.'''\n\n    x = 1\n", {}},
          {"class A:\n    x = 1\n    class B:\n        y = 1\n\n        z = 1\n\n    w = 1\n"
           "    def m(self):\n        a = 1\n\n        b = 1\n",
           {"5:1: TARN008 empty line between class attributes in `B`"}},
          {"class A:\n    x = [\n        1,\n\n    ]\n\n    y = 2\n",
           {"6:1: TARN008 empty line between class attributes in `A`"}},
          {"class A:\n    x = 1; y = 2\n", {}},
      });
}

TEST(Checker, WalkOrderAndGating) {
  Settings all = testing::default_settings();
  expect_cases(
      Rule::Tarn003,
      {
          {"f(x=[3, 1, 2])\nclass A(metaclass=m([2, 1])): pass\n[x for x in [2, 1] if [2, 1]]\n", {}},
          {"x: Literal[3, 1] = [3, 1]\n", {"1:20: TARN003 numeric literals are not sorted: `[3, 1]`"}},
          {"def f(a: tuple = (3, 1)) -> Literal[3, 1]: pass\n",
           {"1:18: TARN003 numeric literals are not sorted: `(3, 1)`"}},
          {"type T = Literal[3, 1]\ntry: pass\nexcept (2, 1): pass\n", {}},
          {"def f[T: (2, 1)](): pass\n", {"1:10: TARN003 numeric literals are not sorted: `(2, 1)`"}},
          {"@mark.parametrize('n', [3, 1, 2])\ndef f(): pass\ncases.param(2, (2, 1))\n[2, 1]\n",
           {"4:1: TARN003 numeric literals are not sorted: `[2, 1]`"}},
          {"parametrized([2, 1])\nParam([2, 1])\n",
           {"1:14: TARN003 numeric literals are not sorted: `[2, 1]`",
            "2:7: TARN003 numeric literals are not sorted: `[2, 1]`"}},
          {"with f([2, 1]) as (b, a): pass\n", {"1:8: TARN003 numeric literals are not sorted: `[2, 1]`"}},
          {"match x:\n  case [2, 1] if [2, 1]: pass\n",
           {"2:18: TARN003 numeric literals are not sorted: `[2, 1]`"}},
      });
  expect_cases(
      Rule::Tarn001,
      {
          {"f(x=g(1, 2))\n[g(1, 2) for x in h(3, 4) if k(5, 6)]\nclass A(B, metaclass=make(1, 2)): pass\n",
           {"2:2: TARN001 use keyword arguments for `g`"}},
          {"parametrize('n', [f(1, 2)])\n",
           {"1:1: TARN001 use keyword arguments for `parametrize`",
            "1:19: TARN001 use keyword arguments for `f`"}},
      });
  expect_cases(Rule::Tarn006, {
                                  {"[x for msg in xs if (msg := 1)]\n", {}},
                                  // Parameters in order a, b, c, d, then *args, then **kw.
                                  {"def f(msg, b=[msg := 1], *msg2, c, d=(msg := 2), **kw): pass\n",
                                   {"1:7: TARN006 variable name `msg` is restricted",
                                    "1:15: TARN006 variable name `msg` is restricted",
                                    "1:39: TARN006 variable name `msg` is restricted"}},
                              });
  Settings settings = only(Rule::Tarn006);
  settings.restricted_names = {"a", "b", "c", "d", "args", "kw"};
  EXPECT_EQ(
      check("def f(a, b=1, *args, c, d=2, **kw): pass\n", settings),
      (Lines{"1:7: TARN006 variable name `a` is restricted", "1:10: TARN006 variable name `b` is restricted",
             "1:22: TARN006 variable name `c` is restricted", "1:25: TARN006 variable name `d` is restricted",
             "1:16: TARN006 variable name `args` is restricted",
             "1:32: TARN006 variable name `kw` is restricted"}));
  // Body before decorators and return annotation; hooks of a node before its subtree.
  EXPECT_EQ(check("@dec([2, 1])\ndef f(*, b, a) -> g(1, 2):\n    msg = [2, 1]\n", all),
            (Lines{"2:1: TARN005 keyword-only parameters `b, a` are not sorted",
                   "3:5: TARN006 variable name `msg` is restricted",
                   "3:11: TARN003 numeric literals are not sorted: `[2, 1]`",
                   "1:6: TARN003 numeric literals are not sorted: `[2, 1]`",
                   "2:19: TARN001 use keyword arguments for `g`"}));
  EXPECT_EQ(check("", all), Lines{});
}

// Where each rule's finding ends: the end of the node it reports, or of the blank line.
TEST(Checker, FindingEnds) {
  struct Case {
    std::string_view source;
    std::string want;  // "row:column-end_row:end_column CODE"
  };
  const Case cases[] = {
      {"make(a,\n     b)\n", "1:1-2:8 TARN001"},
      {"x = [2, 1]\n", "1:5-1:11 TARN003"},
      {"x = {'b', 'a'}\n", "1:5-1:15 TARN004"},
      {"x = ('a', 1)\n", "1:5-1:13 TARN002"},
      {"def f(*, b, a):\n    pass\n", "1:1-2:9 TARN005"},
      {"msg = 1\n", "1:1-1:4 TARN006"},
      {"import a.b as msg\n", "1:8-1:18 TARN006"},
      {"def f():\n    x = 1\n  \n    return x\n", "3:1-3:3 TARN007"},
      {"class A:\n    x = 1\n\n    y = 2\n", "3:1-3:1 TARN008"},
  };
  for (const Case& c : cases) {
    auto result = check_source("t.py", c.source, RuleSelection{});
    ASSERT_TRUE(result.ok()) << c.source;
    ASSERT_EQ(result->size(), 1u) << c.source;
    const Diagnostic& d = result->front();
    EXPECT_EQ(std::to_string(d.row) + ":" + std::to_string(d.column) + "-" + std::to_string(d.end_row) + ":" +
                  std::to_string(d.end_column) + " " + std::string(d.code.view()),
              c.want)
        << c.source;
  }
}

}  // namespace
}  // namespace tarn
