#include "locator/locator.h"

#include "base/utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace tarn {
namespace {

Locator build(std::string_view text) {
  auto locator = Locator::build(text);
  EXPECT_TRUE(locator.ok());
  return std::move(locator).value();
}

TEST(Locator, LineStarts) {
  struct Case {
    std::string_view text;
    std::vector<TextSize> want;
  };
  const Case cases[] = {
      {"", {0}}, {"a\r\nb", {0, 3}}, {"a\rb", {0}}, {"a\n", {0, 2}}, {"\n\n", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const Locator locator = build(c.text);
    const auto starts = locator.line_starts();
    EXPECT_EQ(std::vector<TextSize>(starts.begin(), starts.end()), c.want) << c.text;
  }
}

// A worker hands one storage from text to text: longer and shorter texts, line ends
// around the scan's 4 KiB blocks and 64-byte steps, and texts made only of line ends.
TEST(Locator, ReusedStorageGivesEachTextItsOwnLines) {
  std::mt19937 rng(3);
  std::vector<TextSize> storage;
  for (size_t length : {10000, 0, 4095, 4096, 4097, 12288, 5, 8193, 64, 100000, 3}) {
    for (int density : {0, 3, 50, 100}) {
      std::string text(length, 'x');
      for (char& c : text) {
        if (static_cast<int>(rng() % 100) < density) c = '\n';
      }
      std::vector<TextSize> want{0};
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') want.push_back(static_cast<TextSize>(i + 1));
      }
      auto locator = Locator::build(text, std::move(storage));
      ASSERT_TRUE(locator.ok());
      const auto starts = locator->line_starts();
      ASSERT_EQ(std::vector<TextSize>(starts.begin(), starts.end()), want) << length << " " << density;
      EXPECT_EQ(locator->line_count(), want.size());
      EXPECT_EQ(locator->line_number(static_cast<TextSize>(text.size())), want.size());
      storage = std::move(*locator).take_storage();
    }
  }
}

// From any line at or before the offset's, the search from that line gives the whole
// file's answer, on texts with runs of short and long lines.
TEST(Locator, LineNumberFromAnEarlierLine) {
  std::mt19937 rng(9);
  std::string text;
  for (int line = 0; line < 300; ++line)
    text += std::string(rng() % 4 == 0 ? rng() % 200 : rng() % 3, 'x') + "\n";
  const Locator locator = build(text);
  for (TextSize offset = 0; offset <= text.size(); offset += 1 + rng() % 7) {
    const uint32_t want = locator.line_number(offset);
    for (uint32_t from = 1; from <= want; ++from) {
      ASSERT_EQ(locator.line_number_from(from, offset), want) << offset << " from " << from;
    }
  }
}

TEST(Locator, LineAndColumn) {
  struct Case {
    std::string_view text;
    TextSize offset;
    LineColumn want;
  };
  const Case cases[] = {
      {"", 0, {1, 1}},
      {"a\r\nb", 1, {1, 2}},  // the CR belongs to line 1
      {"a\r\nb", 2, {1, 3}},  // so does the LF that ends it
      {"a\r\nb", 3, {2, 1}},
      {"a\rb", 2, {1, 3}},                  // a lone CR does not end a line
      {"a\n", 2, {2, 1}},                   // end of text after a final LF
      {"s = '\xC3\xA9' + z", 11, {1, 12}},  // columns count bytes
      {"\tx", 1, {1, 2}},                   // a tab is one column
      {"a\nbc\nd", 4, {2, 3}},
      {"a\nbc\nd", 5, {3, 1}},  // a line's first byte is column 1 of that line
  };
  for (const auto& c : cases)
    EXPECT_EQ(build(c.text).line_column(c.offset), c.want) << c.text << " @" << c.offset;
}

TEST(Locator, BlankLines) {
  const auto locator = build("x = 1\n  \f \n\r\r\n# comment\n\t\xC2\xA0\n\nend\n");
  struct Case {
    uint32_t line;
    bool blank;
  };
  const Case cases[] = {
      {1, false}, {2, true}, {3, true}, {4, false}, {5, true}, {6, true}, {7, false}, {8, true},
  };
  for (const auto& c : cases) EXPECT_EQ(locator.is_blank_line(c.line), c.blank) << c.line;
  EXPECT_TRUE(build("").is_blank_line(1));
  EXPECT_FALSE(build("a").is_blank_line(1));
}

TEST(Locator, Quote) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"  a \t b  ", "`a b`"},
      {"foo(\n    a,\n    b)", "`foo( a, b)`"},
      {"", "``"},
      {" \n\t\xE3\x80\x80", "``"},
      {"a\xC2\xA0\xC2\x85z", "`a z`"},  // non-ASCII white space collapses too
      {"caf\xC3\xA9", "`caf\xC3\xA9`"},
      // Control characters that are not white space are escaped, not collapsed.
      {"['\x1b]0;PWNED\x07\x1b[2J',\n 'a']", "`['\\x1b]0;PWNED\\x07\\x1b[2J', 'a']`"},
      {"a\x7f\xC2\x9b", "`a\\x7f\\x9b`"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.want) << c.text;
}

// Against a byte-by-byte reading of the rule, on random texts long enough for the vector
// scan: printable runs of every length broken by spaces, tabs, line ends, control bytes
// (escaped), DEL, multi-byte white space and other multi-byte characters.
TEST(Locator, QuoteAgreesWithAPlainReading) {
  const auto plain_quote = [](std::string_view text) {
    std::string out = "`";
    bool pending = false;
    for (size_t i = 0; i < text.size();) {
      if (const size_t len = white_space_length(text, i)) {
        i += len;
        pending = out.size() > 1;
        continue;
      }
      if (pending) out += ' ';
      pending = false;
      out += text[i++];
    }
    return escape_control_characters(out + "`");
  };
  const std::string_view pieces[] = {"a",
                                     "xyz_0123456789(){}[]",
                                     " ",
                                     "\t",
                                     "\n",
                                     "\r\n",
                                     "\x01",
                                     "\x7f",
                                     "\xC2\xA0",
                                     "\xE3\x80\x80",
                                     "\xE2\x80\x94",
                                     "\xC3\xA9",
                                     "~",
                                     "!"};
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t count = rng() % 40;
    for (size_t k = 0; k < count; ++k) {
      const auto piece = pieces[rng() % std::size(pieces)];
      const size_t times = rng() % 4 == 0 ? rng() % 20 : 1;
      for (size_t t = 0; t < times; ++t) text += piece;
    }
    ASSERT_EQ(quote(text), plain_quote(text)) << text;
  }
}

TEST(Locator, ReportAppliesSuppression) {
  const std::string_view text = "msg = 1  # noqa: TARN006\nmsg = 2\nx = 3  # noqa\n";
  const auto locator = build(text);
  const auto index = build_suppression_index(text);
  std::vector<Diagnostic> out;
  locator.report_at({0, 3}, Rule::Tarn006, "first", "a.py", index, out);     // suppressed
  locator.report_at({0, 3}, Rule::Tarn001, "other", "a.py", index, out);     // another code: kept
  locator.report_at({25, 28}, Rule::Tarn006, "second", "a.py", index, out);  // next line: kept
  locator.report_at_line(3, Rule::Tarn007, "blank", "a.py", index, out);     // blanket
  locator.report_at_line(2, Rule::Tarn007, "line", "a.py", index, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].code, "TARN001");
  EXPECT_EQ((LineColumn{out[0].row, out[0].column}), (LineColumn{1, 1}));
  EXPECT_EQ(out[1].message, "second");
  EXPECT_EQ((LineColumn{out[1].row, out[1].column}), (LineColumn{2, 1}));
  EXPECT_EQ(out[2].path, "a.py");
  EXPECT_EQ((LineColumn{out[2].row, out[2].column}), (LineColumn{2, 1}));
}

// Ends are exclusive: the column just past the node, on the line where the node ends.
// Whole-line findings end before the line break, CR included.
TEST(Locator, ReportEnds) {
  const std::string_view text = "f(a,\n  b)\r\n\xc3\xa9 = [2, 1]\n\n\tx = 1";
  const auto locator = build(text);
  const auto index = build_suppression_index(text);
  struct Case {
    TextRange range;  // {0, 0}: the whole line `line`
    uint32_t line;
    LineColumn start, end;
  };
  const Case cases[] = {
      {{0, 10}, 0, {1, 1}, {2, 6}},    // a call over two lines
      {{16, 22}, 0, {3, 6}, {3, 12}},  // after a two-byte character: byte columns
      {{0, 0}, 1, {1, 1}, {1, 5}},
      {{0, 0}, 2, {2, 1}, {2, 5}},  // CRLF: the CR is not shown as part of the line
      {{0, 0}, 4, {4, 1}, {4, 1}},  // an empty line
      {{0, 0}, 5, {5, 1}, {5, 7}},  // the last line, with no break after it
  };
  for (const auto& c : cases) {
    std::vector<Diagnostic> out;
    if (c.line == 0) {
      locator.report_at(c.range, Rule::Tarn001, "m", "a.py", index, out);
    } else {
      locator.report_at_line(c.line, Rule::Tarn007, "m", "a.py", index, out);
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ((LineColumn{out[0].row, out[0].column}), c.start) << c.range.start << " " << c.line;
    EXPECT_EQ((LineColumn{out[0].end_row, out[0].end_column}), c.end) << c.range.start << " " << c.line;
  }
}

}  // namespace
}  // namespace tarn
