// Every parse-error description the lexer and parser raise, with the offset it points at.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/arena.h"
#include "python/parser/parser.h"

namespace tarn::python {
namespace {

struct Case {
  std::string_view source;
  std::string_view description;
  TextSize offset;
};

void expect_errors(std::span<const Case> cases) {
  for (const Case& c : cases) {
    Arena arena;
    auto result = parse_module(c.source, arena);
    if (result.ok()) {
      ADD_FAILURE() << "accepted: " << c.source;
      continue;
    }
    EXPECT_EQ(result.error().description, c.description) << c.source;
    EXPECT_EQ(result.error().offset, c.offset) << c.source;
  }
}

TEST(ParseError, GrammarDescriptions) {
  const Case cases[] = {
      // The grammar needs more input where the text ends.
      {"try:\n    pass\n", "Got unexpected EOF", 14},
      {"@decorator\n", "Got unexpected EOF", 11},
      // A statement cannot start with this token: the module is complete before it.
      {"x = 1\nelse:\n    pass\n", "Got extraneous token: 'else'", 6},
      {"; x\n", "Got extraneous token: ';'", 0},
      {"x\n  y\n", "unexpected indent", 2},
      {"if x:\npass\n", "expected an indented block", 6},
      {"if x:\n", "expected an indented block", 6},
      {"class C:\n\ndef f(): pass\n", "expected an indented block", 10},
      {"match x:\ncase 1: pass\n", "expected an indented block", 9},
      // The display form: the token's text quoted, or a plain word for layout tokens.
      {"x = = 1\n", "invalid syntax. Got unexpected token '='", 4},
      {"if x\n", "invalid syntax. Got unexpected token newline", 4},
      {"if x:\n    try:\n        pass\n", "invalid syntax. Got unexpected token dedent", 28},
      {"for x in 'a' 'b' y: pass\n", "invalid syntax. Got unexpected token 'y'", 17},
      {"try:\n    pass\nelse:\n    pass\n", "invalid syntax. Got unexpected token 'else'", 14},
      {"if x:\n    pass\n    else: pass\n", "invalid syntax. Got unexpected token 'else'", 19},
      // Parameters: defaults, duplicates (which CPython's compiler rejects).
      {"def f(a=1, b): pass\n", "non-default argument follows default argument", 11},
      {"def f(a=1, /, b): pass\n", "non-default argument follows default argument", 14},
      {"lambda a=1, b: 0\n", "non-default argument follows default argument", 12},
      {"def f(a, b, *, a): pass\n", "duplicate argument 'a' in function definition", 15},
      {"def f(a, *a): pass\n", "duplicate argument 'a' in function definition", 10},
      {"lambda a, **a: 0\n", "duplicate argument 'a' in function definition", 12},
      // Call arguments.
      {"f(a=1, b)\n", "positional argument follows keyword argument", 7},
      {"f(**a, *b)\n", "iterable argument unpacking follows keyword argument unpacking", 7},
      {"f(a=1, a=2)\n", "keyword argument repeated: a", 7},
      {"class C(a=1, a=2): pass\n", "keyword argument repeated: a", 13},
  };
  expect_errors(cases);
}

TEST(ParseError, LexicalDescriptions) {
  const Case cases[] = {
      {"x = $\n", "Got invalid token", 4},
      {"x = '''abc\n", "Got unexpected string", 4},
      {"x = (1\n", "Got unexpected nesting", 4},
      {"x = (1]\n", "Got unexpected nesting", 6},
      {"if x:\n    a\n  b\n", "unindent does not match any outer indentation level", 14},
      {"if x:\n\ta\n        b\n", "inconsistent use of tabs and spaces in indentation", 17},
      {"x = 1 \\ 2\n", "unexpected character after line continuation character", 7},
      {"x = 1 \\", "unexpected EOF while parsing", 7},
      {"x = \"abc\n", "EOL while scanning string literal", 4},
      {"x = 1a\n", "Invalid decimal literal", 4},
      {"x = 0x\n", "invalid hexadecimal literal", 5},
      {"x = \xe2\x82\xac\n", "invalid character '\xe2\x82\xac' (U+20AC)", 4},
      {std::string_view("x = \0\n", 6), "source code cannot contain null bytes", 4},
      // f-string errors carry the "f-string: " prefix.
      {"f\"{x\"\n", "f-string: expecting '}'", 4},
      {"f\"}\"\n", "f-string: single '}' is not allowed", 2},
      {"f\"{x!z}\"\n", "f-string: invalid conversion character", 5},
      {"f'{x!r x}'\n", "f-string: Expected '}' after conversion flag.", 7},
      {"f\"{}\"\n", "f-string: empty expression not allowed", 3},
      {"f\"{x(}\"\n", "f-string: closing parenthesis '}' does not match opening parenthesis '('", 5},
      {"f\"{)}\"\n", "f-string: unmatched ')'", 3},
      {"f\"abc\n", "f-string: unterminated string", 0},
  };
  expect_errors(cases);
}

// A syntax error before the point where lexing failed wins: the parser reads tokens in
// order and reports the first problem it meets.
TEST(ParseError, EarlierSyntaxErrorBeforeLexicalError) {
  const Case cases[] = {
      {"x = = 1\ny = $\n", "invalid syntax. Got unexpected token '='", 4},
      {"x = 1\ny = $\n", "Got invalid token", 10},
  };
  expect_errors(cases);
}

TEST(ParseError, DisplayForm) {
  ParseError error{"unexpected indent", 12};
  EXPECT_EQ(error.display(), "unexpected indent at byte offset 12");
}

}  // namespace
}  // namespace tarn::python
