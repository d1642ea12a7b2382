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

// Appends the ranges of the functions defined in `body`, looking through classes and
// compound statements but not into the functions found. The depth is that of the
// statement nesting, which the parser bounds.
void collect_nested_functions(List<Stmt> body, std::vector<TextRange>& ranges) {
  for (const Stmt* stmt : body) {
    switch (stmt->kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef:
        ranges.push_back(stmt->range);
        break;
      case StmtKind::ClassDef:
        collect_nested_functions(as<ClassDef>(*stmt).body, ranges);
        break;
      case StmtKind::For:
      case StmtKind::AsyncFor:
        collect_nested_functions(as<For>(*stmt).body, ranges);
        collect_nested_functions(as<For>(*stmt).orelse, ranges);
        break;
      case StmtKind::While:
        collect_nested_functions(as<While>(*stmt).body, ranges);
        collect_nested_functions(as<While>(*stmt).orelse, ranges);
        break;
      case StmtKind::If:
        collect_nested_functions(as<If>(*stmt).body, ranges);
        collect_nested_functions(as<If>(*stmt).orelse, ranges);
        break;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        collect_nested_functions(as<With>(*stmt).body, ranges);
        break;
      case StmtKind::Match:
        for (const MatchCase* match_case : as<Match>(*stmt).cases) {
          collect_nested_functions(match_case->body, ranges);
        }
        break;
      case StmtKind::Try:
      case StmtKind::TryStar: {
        const auto& node = as<Try>(*stmt);
        collect_nested_functions(node.body, ranges);
        collect_nested_functions(node.orelse, ranges);
        collect_nested_functions(node.finalbody, ranges);
        for (const ExceptHandler* handler : node.handlers) {
          collect_nested_functions(handler->body, ranges);
        }
        break;
      }
      case StmtKind::Return:
      case StmtKind::Delete:
      case StmtKind::Assign:
      case StmtKind::TypeAlias:
      case StmtKind::AugAssign:
      case StmtKind::AnnAssign:
      case StmtKind::Raise:
      case StmtKind::Assert:
      case StmtKind::Import:
      case StmtKind::ImportFrom:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Expr:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        break;
    }
  }
}

// `ranges` are disjoint and sorted by start.
bool in_any(const std::vector<TextRange>& ranges, TextSize offset) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), offset,
                                [](TextSize at, const TextRange& range) { return at < range.start; });
  return after != ranges.begin() && std::prev(after)->contains(offset);
}

}  // namespace

void check_function_blank_lines(const Checker& checker, const FunctionDef& function) {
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
      collect_nested_functions(function.body, nested);
      // Handlers come before `else` in the text but after it in the walk.
      std::sort(nested.begin(), nested.end(),
                [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
      collected = true;
    }
    if (in_any(nested, locator.line_start(line))) continue;
    checker.report_at_line(line, Rule::Tarn007, with_identifier("empty line inside ", function.name),
                           [&](const FixSource& source) { return delete_blank_line(locator, source, line); });
  }
}

}  // namespace tarn::rules
