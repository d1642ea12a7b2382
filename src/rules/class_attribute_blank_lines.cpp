// TARN008: blank lines between attribute assignments that follow each other in a class.
#include <string>

#include "rules/blank_line.h"
#include "rules/rules.h"

namespace tarn::rules {

namespace {

// `x = 1`, `a = b = 1`, `x: int`, `x: int = 1`; not `x += 1` nor `type X = ...`.
bool is_attribute_statement(const ast::Stmt& stmt) {
  return stmt.kind == ast::StmtKind::Assign || stmt.kind == ast::StmtKind::AnnAssign;
}

}  // namespace

void check_class_attribute_blank_lines(const Checker& checker, const ast::ClassDef& node) {
  const Locator& locator = checker.locator();
  const ast::Stmt* previous = nullptr;  // the statement before, when it was an attribute
  for (const ast::Stmt* stmt : node.body) {
    if (!is_attribute_statement(*stmt)) {
      previous = nullptr;  // a docstring, a method or any other statement breaks the run
      continue;
    }
    if (previous != nullptr) {
      // Only the lines strictly between the two statements; a blank line inside a
      // multi-line value belongs to that value.
      const uint32_t to = locator.line_number(stmt->range.start);
      for (uint32_t line = locator.line_number(previous->range.end) + 1; line < to; ++line) {
        if (is_blank(locator, line)) {
          checker.report_at_line(
              line, Rule::Tarn008, with_identifier("empty line between class attributes in ", node.name),
              [&](const FixSource& source) { return delete_blank_line(locator, source, line); });
        }
      }
    }
    previous = stmt;
  }
}

}  // namespace tarn::rules
