// Unit tests of the tokenizer: token kinds and byte ranges for each lexical rule, and the
// description and offset of each lexical error. The stdlib-wide comparison with CPython's
// tokenizer lives in scripts/lexer_compare.py and scripts/lexer_errors.py.
#include "python/lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarn::python {
namespace {

// "Kind start-end" per token, space separated; "!description@offset" on error.
std::string dump(std::string_view text) {
  LexOutput out = tokenize(text);
  std::string s;
  for (const Token& token : out.tokens) {
    if (!s.empty()) {
      s += ' ';
    }
    s += token_kind_name(token.kind);
    s += ' ' + std::to_string(token.range.start) + '-' + std::to_string(token.range.end);
  }
  if (out.error) {
    s += " !" + out.error->description + "@" + std::to_string(out.error->offset);
  }
  return s;
}

// Just the kinds, for cases where the ranges add nothing.
std::string kinds(std::string_view text) {
  LexOutput out = tokenize(text);
  std::string s;
  for (const Token& token : out.tokens) {
    if (!s.empty()) {
      s += ' ';
    }
    s += token_kind_name(token.kind);
  }
  return s;
}

struct Case {
  std::string_view text;
  std::string_view want;
};

TEST(Lexer, LogicalLines) {
  const Case cases[] = {
      {"", "EndOfFile 0-0"},
      {"x", "Name 0-1 Newline 1-1 EndOfFile 1-1"},  // the newline CPython implies
      {"x\n", "Name 0-1 Newline 1-2 EndOfFile 2-2"},
      {"x\r\ny\r", "Name 0-1 Newline 1-3 Name 3-4 Newline 4-5 EndOfFile 5-5"},
      {"x\ry", "Name 0-1 Newline 1-2 Name 2-3 Newline 3-3 EndOfFile 3-3"},  // a lone CR ends a line
      {"\n  # c\n\n\t\nx # d", "Name 10-11 Newline 15-15 EndOfFile 15-15"},
      {"x\n# c", "Name 0-1 Newline 1-2 EndOfFile 5-5"},  // no Newline for a last comment line
      {"(a,\n\n b)\n", "LeftParen 0-1 Name 1-2 Comma 2-3 Name 6-7 RightParen 7-8 Newline 8-9 EndOfFile 9-9"},
      {"a = 1 + \\\n  2\n",
       "Name 0-1 Equal 2-3 Number 4-5 Plus 6-7 Number 12-13 Newline 13-14 EndOfFile 14-14"},
      {"a \\\r\n b", "Name 0-1 Name 6-7 Newline 7-7 EndOfFile 7-7"},
      {"\xEF\xBB\xBFx\n", "Name 3-4 Newline 4-5 EndOfFile 5-5"},  // the BOM is skipped, not unsaid
      {"x\x0c= 1", "Name 0-1 Equal 2-3 Number 4-5 Newline 5-5 EndOfFile 5-5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(c.text), c.want) << c.text;
  }
}

TEST(Lexer, Indentation) {
  const Case cases[] = {
      {"if x:\n  a\n  b\nc\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-8 Name 8-9 Newline 9-10 Name 12-13 "
       "Newline 13-14 Dedent 14-14 Name 14-15 Newline 15-16 EndOfFile 16-16"},
      // Dedents to several levels at once, and at the end of the text.
      {"if a:\n if b:\n  c\nd\nif e:\n f",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-7 If 7-9 Name 10-11 Colon 11-12 Newline 12-13 "
       "Indent 13-15 Name 15-16 Newline 16-17 Dedent 17-17 Dedent 17-17 Name 17-18 Newline 18-19 "
       "If 19-21 Name 22-23 Colon 23-24 Newline 24-25 Indent 25-26 Name 26-27 Newline 27-27 "
       "Dedent 27-27 EndOfFile 27-27"},
      // Blank and comment-only lines at any indentation change nothing.
      {"if x:\n  a\n\n      # c\n   \n  b\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-8 Name 8-9 Newline 9-10 Name 27-28 "
       "Newline 28-29 Dedent 29-29 EndOfFile 29-29"},
      // A tab reaches the next multiple of 8, consistently on both lines.
      {"if x:\n\ta\n\tb\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-7 Name 7-8 Newline 8-9 "
       "Name 10-11 Newline 11-12 Dedent 12-12 EndOfFile 12-12"},
      // A form feed resets the column.
      {"if x:\n  \x0c"
       "a\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Name 9-10 Newline 10-11 EndOfFile 11-11"},
      // The column of the first backslash is the indentation of the continued line.
      {"if x:\n  \\\n    a\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-14 Name 14-15 "
       "Newline 15-16 Dedent 16-16 EndOfFile 16-16"},
      // An unexpected indent is the parser's to refuse; trailing blanks at the end are a blank line.
      {"a\n  b\n  ", "Name 0-1 Newline 1-2 Indent 2-4 Name 4-5 Newline 5-6 Dedent 8-8 EndOfFile 8-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(c.text), c.want) << c.text;
  }
}

// Line starts with at least sixteen bytes of text after them take wider checks, which
// read the indentation and the names of the line a block at a time: the same tokens.
TEST(Lexer, IndentationWithTextAfterIt) {
  const Case cases[] = {
      {"if x:\n    a\n    b\nc = 1 + 2 + 3 + 4 + 5 + 6\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-10 Name 10-11 Newline 11-12 Name 16-17 Newline 17-18 "
       "Dedent 18-18 Name 18-19 Equal 20-21 Number 22-23 Plus 24-25 Number 26-27 Plus 28-29 Number 30-31 "
       "Plus 32-33 Number 34-35 Plus 36-37 Number 38-39 Plus 40-41 Number 42-43 Newline 43-44 EndOfFile "
       "44-44"},
      // A comment line and an empty line at the block's depth; CR LF line ends.
      {"if x:\r\n  a\r\n  # c\r\n\r\n  b = 1 + 2 + 3 + 4\r\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-7 Indent 7-9 Name 9-10 Newline 10-12 Name 23-24 Equal 25-26 "
       "Number 27-28 Plus 29-30 Number 31-32 Plus 33-34 Number 35-36 Plus 37-38 Number 39-40 Newline 40-42 "
       "Dedent 42-42 EndOfFile 42-42"},
      // A backslash after the block's depth continues the line.
      {"if x:\n  a\n  \\\n  b = 1 + 2 + 3 + 4 + 5 + 6\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-8 Name 8-9 Newline 9-10 Name 16-17 Equal 18-19 "
       "Number 20-21 Plus 22-23 Number 24-25 Plus 26-27 Number 28-29 Plus 30-31 Number 32-33 Plus 34-35 "
       "Number 36-37 Plus 38-39 Number 40-41 Newline 41-42 Dedent 42-42 EndOfFile 42-42"},
      // Lines inside brackets; a name longer than a block; string prefixes and a non-ASCII
      // name where a line starts.
      {"f(a,\nb,\nc)\n"
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn = 2\n"
       "rb'abc' + f'{x}' + u'd'\ncaf\u00e9 = 2 + 3 + 4 + 5\n",
       "Name 0-1 LeftParen 1-2 Name 2-3 Comma 3-4 Name 5-6 Comma 6-7 Name 8-9 RightParen 9-10 Newline 10-11 "
       "Name 11-81 Equal 82-83 Number 84-85 Newline 85-86 String 86-93 Plus 94-95 FStringStart 96-98 "
       "LeftBrace 98-99 Name 99-100 RightBrace 100-101 FStringEnd 101-102 Plus 103-104 String 105-109 "
       "Newline 109-110 Name 110-115 Equal 116-117 Number 118-119 Plus 120-121 Number 122-123 Plus 124-125 "
       "Number 126-127 Plus 128-129 Number 130-131 Newline 131-132 EndOfFile 132-132"},
      // As deep as the block in spaces, but not in tabs, either way round; a dedent to no
      // block's depth.
      {"if x:\n\ta\n        b = 1 + 2 + 3 + 4\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-7 Name 7-8 Newline 8-9 ErrorToken 17-17 "
       "!inconsistent use of tabs and spaces in indentation@17"},
      {"if x:\n        a\n\tb = 1 + 2 + 3 + 4\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-14 Name 14-15 Newline 15-16 ErrorToken 17-17 "
       "!inconsistent use of tabs and spaces in indentation@17"},
      {"if x:\n  a\n b = 1 + 2 + 3 + 4 + 5\n",
       "If 0-2 Name 3-4 Colon 4-5 Newline 5-6 Indent 6-8 Name 8-9 Newline 9-10 Dedent 11-11 ErrorToken 11-11 "
       "!unindent does not match any outer indentation level@11"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(c.text), c.want) << c.text;
  }
}

TEST(Lexer, NumbersNamesAndOperators) {
  const Case cases[] = {
      {"1if x else y", "Number If Name Else Name Newline EndOfFile"},
      {"1ifx", "Number Name Newline EndOfFile"},  // if/in/is need no word end, the others do
      {"0x1for x in y", "Number Or Name In Name Newline EndOfFile"},  // 0x1f, then `or`
      {"1else", "Number Else Newline EndOfFile"},
      {"1_000j 0o17 0b1_0 0xDEAD_beef 00 0_0 09.5 09j 1e-5 1.e5j .5 1. 1_0.0_1e+1_0",
       "Number Number Number Number Number Number Number Number Number Number Number Number Number "
       "Newline EndOfFile"},
      {"a.b...c", "Name Dot Name Ellipsis Name Newline EndOfFile"},
      {"match _ type case False None True", "Name Name Name Name False None True Newline EndOfFile"},
      {"<> != ! -> := **= //= >>= <<= @= ~",
       "NotEqual NotEqual Exclamation RightArrow ColonEqual DoubleStarEqual DoubleSlashEqual "
       "RightShiftEqual LeftShiftEqual AtEqual Tilde Newline EndOfFile"},
      {"rb'' Rb'' bR'' u'' f'' fR'' Rf'' br\"\" F''",
       "String String String String FStringStart FStringEnd FStringStart FStringEnd FStringStart "
       "FStringEnd String FStringStart FStringEnd Newline EndOfFile"},
      {"ur'' bu''", "Name String Name String Newline EndOfFile"},  // not prefixes
      {"'a\\'b' \"\"\"x\"\"y\\\"\"\"\" r'\\''", "String String String Newline EndOfFile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kinds(c.text), c.want) << c.text;
  }
  LexOutput out = tokenize("café = \"\"\"x\"\"\"");
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.tokens[0].flags, token_flags::NonAscii);
  EXPECT_EQ(out.tokens[0].range, (TextRange{0, 5}));
  EXPECT_EQ(out.tokens[2].flags, token_flags::TripleQuoted);
}

// Every operator and delimiter token_kind.def spells, between names, in a replacement
// field of an f-string, and doubled, where the longest match must win.
TEST(Lexer, EveryPunctuationSpelling) {
  struct Spelling {
    std::string_view text;
    std::string_view kind;
  };
  const Spelling spellings[] = {
#define TARN_PUNCT(Name, Text) {Text, #Name},
#define TARN_PUNCT_ALIAS(Name, Text) {Text, #Name},
#include "python/lexer/token_kind.def"
  };
  for (const Spelling& s : spellings) {
    const std::string kind(s.kind);
    if (std::string_view("()[]{}").find(s.text[0]) != std::string_view::npos) {
      continue;  // brackets come in pairs, below
    }
    EXPECT_EQ(kinds("a" + std::string(s.text) + "b"), "Name " + kind + " Name Newline EndOfFile") << s.text;
    if (s.text[0] != ':' && s.text[0] != '!') {  // these end a field's expression
      EXPECT_EQ(kinds("f'{a" + std::string(s.text) + "b}'"),
                "FStringStart LeftBrace Name " + kind + " Name RightBrace FStringEnd Newline EndOfFile")
          << s.text;
    }
  }
  const Case doubled[] = {
      {"a<<<b", "Name LeftShift Less Name Newline EndOfFile"},
      {"a<>=b", "Name NotEqual Equal Name Newline EndOfFile"},
      {"a**=*b", "Name DoubleStarEqual Star Name Newline EndOfFile"},
      {"a->=b", "Name RightArrow Equal Name Newline EndOfFile"},
      {"a....b", "Name Ellipsis Dot Name Newline EndOfFile"},
      {"a===b", "Name EqEqual Equal Name Newline EndOfFile"},
      {"a:==b", "Name ColonEqual Equal Name Newline EndOfFile"},
      {"a!!=b", "Name Exclamation NotEqual Name Newline EndOfFile"},
      {"a>>>=b", "Name RightShift GreaterEqual Name Newline EndOfFile"},
      {"a///=b", "Name DoubleSlash SlashEqual Name Newline EndOfFile"},
      {"([{}])", "LeftParen LeftBracket LeftBrace RightBrace RightBracket RightParen Newline EndOfFile"},
  };
  for (const auto& c : doubled) {
    EXPECT_EQ(kinds(c.text), c.want) << c.text;
  }
}

TEST(Lexer, FStrings) {
  const Case cases[] = {
      // Doubled braces stay in one middle; the field's tokens come between.
      {"f'a{{b{x!r:>{w}}}}c'",
       "FStringStart 0-2 FStringMiddle 2-6 LeftBrace 6-7 Name 7-8 Exclamation 8-9 Name 9-10 "
       "Colon 10-11 FStringMiddle 11-12 LeftBrace 12-13 Name 13-14 RightBrace 14-15 RightBrace 15-16 "
       "FStringMiddle 16-19 FStringEnd 19-20 Newline 20-20 EndOfFile 20-20"},
      // A nested f-string with the same quotes, and `=` of a self-documenting field.
      {"f'{f'{x=}'}'",
       "FStringStart 0-2 LeftBrace 2-3 FStringStart 3-5 LeftBrace 5-6 Name 6-7 "
       "Equal 7-8 RightBrace 8-9 FStringEnd 9-10 RightBrace 10-11 FStringEnd 11-12 "
       "Newline 12-12 EndOfFile 12-12"},
      // Only a `:` at the field's own depth opens a format spec; `:=` there is a format spec "=1".
      {"f'{a[1:2]}{x:=1}'",
       "FStringStart 0-2 LeftBrace 2-3 Name 3-4 LeftBracket 4-5 Number 5-6 Colon 6-7 Number 7-8 "
       "RightBracket 8-9 RightBrace 9-10 LeftBrace 10-11 Name 11-12 Colon 12-13 FStringMiddle 13-15 "
       "RightBrace 15-16 FStringEnd 16-17 Newline 17-17 EndOfFile 17-17"},
      // \N{...} is text, a backslash before a brace is text and the brace still opens a field.
      {"f'\\N{DASH}\\{x}'",
       "FStringStart 0-2 FStringMiddle 2-11 LeftBrace 11-12 Name 12-13 "
       "RightBrace 13-14 FStringEnd 14-15 Newline 15-15 EndOfFile 15-15"},
      // In a multi-line field comments and newlines are allowed; a format spec of a single-quoted
      // f-string ends at the line end.
      {"f'''{\nx # c\n}'''",
       "FStringStart 0-4 LeftBrace 4-5 Name 6-7 RightBrace 12-13 FStringEnd 13-16 "
       "Newline 16-16 EndOfFile 16-16"},
      {"f'{x:a\n}'",
       "FStringStart 0-2 LeftBrace 2-3 Name 3-4 Colon 4-5 FStringMiddle 5-6 "
       "RightBrace 7-8 FStringEnd 8-9 Newline 9-9 EndOfFile 9-9"},
      {"f'{x:{{y}}}'",
       "FStringStart 0-2 LeftBrace 2-3 Name 3-4 Colon 4-5 LeftBrace 5-6 LeftBrace 6-7 "
       "Name 7-8 RightBrace 8-9 RightBrace 9-10 RightBrace 10-11 FStringEnd 11-12 "
       "Newline 12-12 EndOfFile 12-12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump(c.text), c.want) << c.text;
  }
}

// One row per lexical error: description and offset, as CPython places them (except the
// indentation errors, which we put on the offending line's first token).
TEST(Lexer, Errors) {
  struct ErrorCase {
    std::string_view text;
    std::string_view description;
    TextSize offset;
  };
  const ErrorCase cases[] = {
      {"if x:\n  a\n b\n", "unindent does not match any outer indentation level", 11},
      {"if x:\n\ta\n        b\n", "inconsistent use of tabs and spaces in indentation", 17},
      {"if x:\n        a\n\tb\n", "inconsistent use of tabs and spaces in indentation", 17},
      {"x = 1 \\ y", "unexpected character after line continuation character", 7},
      {"x = 1 \\", "unexpected EOF while parsing", 7},
      {"x = 1 \\\n", "unexpected EOF while parsing", 7},
      {"f(1,\\\n\\", "Got unexpected nesting", 1},  // the open bracket is named instead
      {std::string_view("x\0y", 3), "source code cannot contain null bytes", 1},
      {"(\n", "Got unexpected nesting", 0},
      {"a(]", "Got unexpected nesting", 2},
      {"a)", "Got unexpected nesting", 1},
      {"'abc\n'", "EOL while scanning string literal", 0},
      {"x = b'abc\\", "EOL while scanning string literal", 4},
      {"x = '''abc\n", "Got unexpected string", 4},
      {"1abc", "Invalid decimal literal", 0},
      {"1_a", "Invalid decimal literal", 1},
      {"1.__class__", "Invalid decimal literal", 1},
      {"1e+a", "Invalid decimal literal", 2},
      {"[1e5e]", "Invalid decimal literal", 3},
      {"0xg", "invalid hexadecimal literal", 1},
      {"0o", "invalid octal literal", 1},
      {"0b", "invalid binary literal", 1},
      {"0o18", "invalid digit '8' in octal literal", 3},
      {"0b12", "invalid digit '2' in binary literal", 3},
      {"x = 012",
       "leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers", 4},
      {"1jx", "invalid imaginary literal", 1},
      {"9orf", "Invalid decimal literal", 0},
      {"x = €", "invalid character '€' (U+20AC)", 4},
      {"x = a\u00a0b", "invalid non-printable character U+00A0", 5},
      {"x\x01", "invalid non-printable character U+0001", 1},
      {"a $ b", "Got invalid token", 2},
      {"a ? b", "Got invalid token", 2},
      {"a ` b", "Got invalid token", 2},
      {"f'{x'", "f-string: expecting '}'", 4},  // the quote opens a string in the field
      {"f'{\"a}'", "EOL while scanning string literal", 3},
      {"f'{'a}'", "f-string: expecting '}'", 2},  // the string 'a}' leaves the field open
      {"f'}'", "f-string: single '}' is not allowed", 2},
      {"f'{x}}'", "f-string: single '}' is not allowed", 5},
      {"f'\\N{{{}'", "f-string: single '}' is not allowed", 7},  // a doubled brace ends the \N{
      {"f'{)}'", "f-string: unmatched ')'", 3},
      {"f'{(]}'", "f-string: closing parenthesis ']' does not match opening parenthesis '('", 4},
      {"f'{x:{y:{z:{w}}}}'", "f-string: expressions nested too deeply", 11},
      {"f'abc\n'", "f-string: unterminated string", 0},
      {"x = f'''abc", "f-string: unterminated string", 4},
  };
  for (const auto& c : cases) {
    LexOutput out = tokenize(c.text);
    ASSERT_TRUE(out.error) << c.text;
    EXPECT_EQ(out.error->description, c.description) << c.text;
    EXPECT_EQ(out.error->offset, c.offset) << c.text;
    ASSERT_FALSE(out.tokens.empty());
    EXPECT_EQ(out.tokens.back().kind, TokenKind::ErrorToken) << c.text;
  }
}

TEST(Lexer, InvalidTokenYieldsToALaterLexicalError) {
  // As in CPython, a lexical error after the invalid token is what gets reported; the
  // tokens still end at the invalid one, where the parser stops.
  LexOutput out = tokenize("a $ b\nc = 'x\n");
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->description, "EOL while scanning string literal");
  EXPECT_EQ(out.error->offset, 10u);
  EXPECT_EQ(kinds("a $ b\nc = 'x\n"), "Name ErrorToken");
}

TEST(Lexer, NestingLimits) {
  auto nested_brackets = [](int n) { return std::string(n, '(') + std::string(n, ')'); };
  EXPECT_FALSE(tokenize(nested_brackets(200)).error);
  auto deep = tokenize(nested_brackets(201));
  ASSERT_TRUE(deep.error);
  EXPECT_EQ(deep.error->description, "Got unexpected nesting");
  EXPECT_EQ(deep.error->offset, 200u);

  auto nested_blocks = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      s += std::string(i, ' ') + "if x:\n";
    }
    return s + std::string(n, ' ') + "pass\n";
  };
  EXPECT_FALSE(tokenize(nested_blocks(99)).error);
  auto too_deep = tokenize(nested_blocks(100));
  ASSERT_TRUE(too_deep.error);
  EXPECT_EQ(too_deep.error->description, "too many levels of indentation");

  auto nested_fstrings = [](int n) {
    std::string s = "f'";
    for (int i = 0; i < n; ++i) s += "{f'";
    s += "x";
    for (int i = 0; i < n; ++i) s += "'}";
    return s + "'";
  };
  EXPECT_FALSE(tokenize(nested_fstrings(148)).error);
  auto many = tokenize(nested_fstrings(149));
  ASSERT_TRUE(many.error);
  EXPECT_EQ(many.error->description, "too many nested f-strings");
}

// Every keyword, and the names one byte longer or shorter, whether the word is followed
// by at least eight bytes of text or ends it (keywords are compared as packed words).
TEST(Lexer, KeywordsAndNearMisses) {
  std::vector<std::pair<std::string, TokenKind>> keywords;
  for (int k = static_cast<int>(TokenKind::False); k <= static_cast<int>(TokenKind::Yield); ++k) {
    keywords.emplace_back(std::string(token_kind_text(static_cast<TokenKind>(k))), static_cast<TokenKind>(k));
  }
  auto expected = [&](const std::string& word) {
    for (const auto& [text, kind] : keywords) {
      if (text == word) return kind;
    }
    return TokenKind::Name;
  };
  for (const auto& [text, kind] : keywords) {
    const std::string words[] = {
        text,       text + "_",
        text + "s", text.substr(0, text.size() - 1),
        "x" + text, std::string(1, static_cast<char>(text[0] ^ 0x20)) + text.substr(1)};
    for (const std::string& word : words) {
      for (const std::string& after : {std::string(), std::string(" ;") + std::string(12, ' ')}) {
        LexOutput out = tokenize(word + after);
        ASSERT_FALSE(out.error) << word;
        EXPECT_EQ(out.tokens[0].kind, expected(word)) << word << " followed by " << after.size();
        EXPECT_EQ(out.tokens[0].range, (TextRange{0, static_cast<TextSize>(word.size())})) << word;
      }
    }
  }
}

// Names of every length up to 40 bytes at every offset of a sixteen-byte step, up to the
// end of the text, with and without a non-ASCII letter.
TEST(Lexer, NamesAtEveryLengthAndOffset) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t pad = 0; pad < 17; ++pad) {
      for (bool accent : {false, true}) {
        std::string name(length, 'a');
        if (accent && length >= 2) {
          name.replace(length / 2, 1, "\xC3\xA9");  // U+00E9, two bytes
        }
        for (const char* tail : {"", ")"}) {
          const std::string text = "(" + std::string(pad, ' ') + name + tail;
          LexOutput out = tokenize(text);
          const auto start = static_cast<TextSize>(1 + pad);
          ASSERT_GE(out.tokens.size(), 2u) << text;
          EXPECT_EQ(out.tokens[1].kind, TokenKind::Name) << text;
          EXPECT_EQ(out.tokens[1].range, (TextRange{start, static_cast<TextSize>(start + name.size())}))
              << text;
          EXPECT_EQ(out.tokens[1].flags, accent && length >= 2 ? token_flags::NonAscii : 0) << text;
        }
      }
    }
  }
}

// Names in texts long enough for the 64-byte name blocks: after a first name, which starts
// a block, at every offset of that block and past it, so that names end inside it, run
// over its end or start beyond its reach, and end at a space, a bracket, a quote or a
// non-ASCII byte.
TEST(Lexer, NamesAtEveryOffsetOfABlock) {
  struct NameCase {
    std::string name;
    TokenKind kind;
    uint8_t flags;
  };
  const NameCase names[] = {
      {"a", TokenKind::Name, 0},
      {"if", TokenKind::If, 0},
      {"return", TokenKind::Return, 0},
      {"nonlocal", TokenKind::Nonlocal, 0},
      {"nonlocals", TokenKind::Name, 0},
      {"continued", TokenKind::Name, 0},
      {"None", TokenKind::None, 0},
      {"Nonex", TokenKind::Name, 0},
      {"ifx", TokenKind::Name, 0},
      {std::string(17, 'q'), TokenKind::Name, 0},
      {std::string(40, 'z'), TokenKind::Name, 0},
      {"x\xC3\xA9", TokenKind::Name, token_flags::NonAscii},
      {"\xC3\xA9x", TokenKind::Name, token_flags::NonAscii},
  };
  for (const NameCase& c : names) {
    for (size_t pad = 1; pad < 72; ++pad) {
      for (std::string_view tail : {" ", ")", "'s'", "\xC3\xA9"}) {
        const std::string text =
            "(b" + std::string(pad, ' ') + c.name + std::string(tail) + std::string(80, ' ') + ")";
        LexOutput out = tokenize(text);
        const auto start = static_cast<TextSize>(2 + pad);
        ASSERT_GE(out.tokens.size(), 4u) << text;
        const Token& token = out.tokens[2];
        if (tail == "\xC3\xA9") {
          // The non-ASCII letter continues the name.
          EXPECT_EQ(token.kind, TokenKind::Name) << text;
          EXPECT_EQ(token.range, (TextRange{start, static_cast<TextSize>(start + c.name.size() + 2)}))
              << text;
          EXPECT_EQ(token.flags, token_flags::NonAscii) << text;
          continue;
        }
        EXPECT_EQ(token.kind, c.kind) << text;
        EXPECT_EQ(token.range, (TextRange{start, static_cast<TextSize>(start + c.name.size())})) << text;
        EXPECT_EQ(token.flags, c.flags) << text;
        EXPECT_EQ(out.tokens[3].kind, tail == ")"   ? TokenKind::RightParen
                                      : tail == " " ? TokenKind::RightParen
                                                    : TokenKind::String)
            << text;
      }
    }
  }
  // A prefix letter before a quote starts a string, at any offset.
  for (size_t pad = 1; pad < 72; ++pad) {
    for (std::string_view prefix : {"b", "rb", "f", "Rb", "u"}) {
      const std::string text =
          "(b" + std::string(pad, ' ') + std::string(prefix) + "'s' x" + std::string(80, ' ') + ")";
      LexOutput out = tokenize(text);
      const auto start = static_cast<TextSize>(2 + pad);
      ASSERT_GE(out.tokens.size(), 4u) << text;
      const bool f = prefix == "f";
      EXPECT_EQ(out.tokens[2].kind, f ? TokenKind::FStringStart : TokenKind::String) << text;
      EXPECT_EQ(out.tokens[2].range.start, start) << text;
      EXPECT_EQ(out.tokens[2].range.end, start + prefix.size() + (f ? 1 : 3)) << text;
    }
  }
}

// Far more tokens than bytes / 5, which the output is first sized for: single-byte
// tokens, and a line that closes many blocks at once.
TEST(Lexer, DenseTokens) {
  std::string text = "x";
  for (int i = 0; i < 30000; ++i) {
    text += ",x";
  }
  text += "\n";
  LexOutput out = tokenize(text);
  ASSERT_FALSE(out.error);
  ASSERT_EQ(out.tokens.size(), 60003u);
  for (size_t i = 0; i < 60001; ++i) {
    ASSERT_EQ(out.tokens[i].kind, i % 2 == 0 ? TokenKind::Name : TokenKind::Comma) << i;
    ASSERT_EQ(out.tokens[i].range, (TextRange{static_cast<TextSize>(i), static_cast<TextSize>(i + 1)})) << i;
  }
  std::string deep;
  for (int level = 0; level < 98; ++level) {
    deep += std::string(level, ' ') + "if x:\n";
  }
  deep += std::string(98, ' ') + "y\nz\n";
  LexOutput nested = tokenize(deep);
  ASSERT_FALSE(nested.error);
  size_t dedents = 0;
  for (const Token& token : nested.tokens) {
    dedents += token.kind == TokenKind::Dedent;
  }
  EXPECT_EQ(dedents, 98u);
}

// A token buffer handed from file to file keeps its old elements until they are
// overwritten; the tokens must be those of a fresh buffer, whatever it held before.
TEST(Lexer, ReusedBufferGivesTheSameTokens) {
  std::string big;
  for (int i = 0; i < 400; ++i) {
    big += "def f" + std::to_string(i) + "(a, b=(1, [2])):\n    return a.b\n";
  }
  const std::string texts[] = {big,   "x\n", "a $ b\nc = 'x\n",    big + "if x:\n  y\n",
                               "(\n", "",    std::string(1, '\0'), big};
  std::vector<Token> buffer;
  for (const std::string& text : texts) {
    LexOutput fresh = tokenize(text);
    LexOutput reused = tokenize(text, std::move(buffer));
    ASSERT_EQ(reused.tokens.size(), fresh.tokens.size()) << text.size();
    for (size_t i = 0; i < fresh.tokens.size(); ++i) {
      ASSERT_EQ(reused.tokens[i].kind, fresh.tokens[i].kind) << i;
      ASSERT_EQ(reused.tokens[i].flags, fresh.tokens[i].flags) << i;
      ASSERT_EQ(reused.tokens[i].range, fresh.tokens[i].range) << i;
    }
    EXPECT_EQ(reused.error.has_value(), fresh.error.has_value());
    buffer = std::move(reused.tokens);
  }
}

TEST(TokenKind, NameAndText) {
  EXPECT_EQ(token_kind_name(TokenKind::LeftParen), "LeftParen");
  EXPECT_EQ(token_kind_text(TokenKind::LeftParen), "(");
  EXPECT_EQ(token_kind_name(TokenKind::Nonlocal), "Nonlocal");
  EXPECT_EQ(token_kind_text(TokenKind::Nonlocal), "nonlocal");
  EXPECT_EQ(token_kind_text(TokenKind::Newline), "newline");
  EXPECT_EQ(token_kind_text(TokenKind::Exclamation), "!");
}

}  // namespace
}  // namespace tarn::python
