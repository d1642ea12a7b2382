#include "noqa/noqa.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarn {
namespace {

using Codes = std::optional<std::vector<std::string>>;  // nullopt: no entry for the line

Codes entry(const SuppressionIndex& index, uint32_t line) {
  const auto it = index.lines.find(line);
  if (it == index.lines.end()) return std::nullopt;
  return it->second;
}

TEST(Noqa, CommentForms) {
  using V = std::vector<std::string>;
  struct Case {
    std::string_view line;
    Codes want;
  };
  const Case cases[] = {
      {"x = 1  # noqa", V{}},
      {"x = 1  #noqa", V{}},
      {"x = 1  # NOQA", V{}},
      {"x = 1  # NoQa", V{}},
      {"x = 1  # noqa: TARN006", V{"TARN006"}},
      {"x = 1  # noqa:tarn006", V{"TARN006"}},
      {"x = 1  # noqa: TARN001,TARN006", V{"TARN001", "TARN006"}},
      {"x = 1  # noqa: TARN001 TARN006", V{"TARN001", "TARN006"}},
      {"x = 1  # noqa: TARN001, ,TARN006,", V{"TARN001", "TARN006"}},
      {"x = 1  # noqa : TARN006", V{"TARN006"}},
      {"x = 1  # noqa: TARN006  # reason", V{"TARN006"}},
      {"x = 1  # noqa:", V{}},  // nothing listed: every rule
      {"x = 1  # noqa:   # reason", V{}},
      {"x = 1  # noqa TARN006", V{}},  // no colon: blanket
      {"x = 1  # noqanything", V{}},
      {"x = 1  # noqa-this", V{}},
      {"x = 1  # noq", std::nullopt},
      {"x = 1  #", std::nullopt},
      {"x = 1", std::nullopt},
      {"x = 1  # type: ignore  # noqa", std::nullopt},  // only the first "#" is read
      {"s = \"#\"  # noqa", std::nullopt},              // the first "#" is in the string
      {"s = \"# noqa\"", V{}},                          // text, not tokens
      {"x = 1  # noqa: E501", V{"E501"}},
      // White space of every kind separates: NBSP and an ideographic space.
      {"x = 1  #\xC2\xA0noqa:\xE3\x80\x80TARN001\xC2\xA0tarn002", V{"TARN001", "TARN002"}},
      // Only ASCII letters change case.
      {"x  # noqa: tarn00\xC3\xA9", V{"TARN00\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    const auto index = build_suppression_index(c.line);
    EXPECT_EQ(entry(index, 1), c.want) << c.line;
  }
}

TEST(Noqa, LineNumbersFollowLineFeeds) {
  const std::string lf = "a = 1\nb = 2  # noqa: TARN006\n\nc = 3  # noqa\n";
  std::string crlf;
  for (char ch : lf) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  for (const auto& text : {lf, crlf}) {
    const auto index = build_suppression_index(text);
    EXPECT_EQ(index.lines.size(), 2u);
    EXPECT_EQ(entry(index, 2), (std::vector<std::string>{"TARN006"}));
    EXPECT_EQ(entry(index, 4), std::vector<std::string>{});
  }
  // A lone CR does not end a line: the comment is still on line 1.
  const auto index = build_suppression_index("a = 1\rb = 2  # noqa: X\r");
  EXPECT_EQ(index.lines.size(), 1u);
  EXPECT_EQ(entry(index, 1), (std::vector<std::string>{"X"}));  // CR is white space
}

TEST(Noqa, IsSuppressed) {
  const auto index = build_suppression_index("a  # noqa: tarn001, TARN006\nb  # noqa\nc\n");
  struct Case {
    uint32_t line;
    std::string_view code;
    bool want;
  };
  const Case cases[] = {
      {1, "TARN001", true}, {1, "TARN006", true},  {1, "TARN002", false},
      {2, "TARN002", true}, {3, "TARN001", false}, {99, "TARN001", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_suppressed(index, c.line, c.code), c.want) << c.line << c.code;
}

}  // namespace
}  // namespace tarn
