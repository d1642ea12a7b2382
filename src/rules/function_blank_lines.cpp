// TARN007: blank lines inside a function body; a nested function's lines are left to
// that function's own check.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "rules/blank_line.h"
#include "rules/rules.h"

namespace tarn::rules {

using namespace ast;

namespace {

// `ranges` are disjoint and sorted by start.
bool in_any(const std::vector<TextRange>& ranges, TextSize offset) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                [](TextSize at, const TextRange& range) { return at < range.start; });
  return after != ranges.begin() && std::prev(after)->contains(offset);
}

}  // namespace

void check_function_blank_lines(const Checker& checker, const FunctionDef& function) {
  // A project may keep blank lines in its tests; only the function's own name counts.
  if (checker.settings().exclude_tests && function.name.starts_with("test_")) return;
  if (function.body.empty()) return;
  const Locator& locator = checker.locator();

  // Blank lines between the header and the first statement belong to the body, but
  // nothing above the statement's own first line does.
  const uint32_t header = locator.line_number(function.range.start);
  const uint32_t body_start = locator.line_number_from(header, function.body.front()->range.start);
  // Trailing blank lines and comments after the last statement are outside the body.
  const uint32_t last = locator.line_number_from(body_start, function.body.back()->range.end);
  uint32_t first = body_start;
  while (first > 1 && first - 1 >= header && is_blank(locator, first - 1)) --first;

  // The nested ranges are collected only once a blank line shows they may matter: most
  // functions have none, and then nothing is allocated.
  std::vector<TextRange> nested;
  bool collected = false;
  for (uint32_t line = first; line <= last; ++line) {
    if (!is_blank(locator, line)) continue;
    if (!collected) {
      nested = checker.functions_within(function.body);
      collected = true;
    }
    if (in_any(nested, locator.line_start(line))) continue;
    checker.report_at_line(line, Rule::Tarn007, with_identifier("empty line inside ", function.name),
                           [&](const FixSource& source) { return delete_blank_line(locator, source, line); });
  }
}

}  // namespace tarn::rules
