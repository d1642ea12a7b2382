// The eight rules: stateless checks of the node the checker hands them. None walks the
// tree; each reports only through the checker's report_at / report_at_line.
#pragma once

#include <string>
#include <string_view>

#include "base/text_size.h"
#include "checker/checker.h"
#include "python/ast/ast.h"

namespace tarn::rules {

// `prefix` + the identifier in backticks + `suffix`. This is what `quote` gives for an
// identifier, which holds no white space, without its scan and its extra string.
inline Message with_identifier(std::string_view prefix, std::string_view identifier,
                               std::string_view suffix = {}) {
  return Message{prefix, "`", identifier, "`", suffix};
}

// TARN001: a call with two or more positional arguments.
void check_call_arguments(const Checker& checker, const ast::Call& call);
// Fewer than two arguments in all cannot hold two positional ones: most calls are settled
// by this test, inline where the checker meets them, with no call into the rule. The walk
// skips subtrees without such a call by the same count (`ast::contains::CallWithArguments`).
inline void check_keyword_arguments(const Checker& checker, const ast::Call& call) {
  if (call.args.size() >= 2) check_call_arguments(checker, call);
}

// TARN002, TARN003, TARN004: the elements of a list, tuple or set display, or the keys of
// a dict display, not in ascending order. `display` is the whole display node.
void check_literal_ordering(const Checker& checker, const ast::Expr& display,
                            ast::List<ast::Expr> elements);

// TARN005: keyword-only parameters not in ascending name order.
void check_keyword_only_order(const Checker& checker, const ast::FunctionDef& function);

// TARN006: a binding of a restricted name; `at` is the range of the node that carries it.
void check_restricted_name(const Checker& checker, std::string_view name, TextRange at);

// TARN007: blank lines inside a function body, nested functions left to their own check.
void check_function_blank_lines(const Checker& checker, const ast::FunctionDef& function);

// TARN008: blank lines between adjacent attribute assignments of a class body.
void check_class_attribute_blank_lines(const Checker& checker, const ast::ClassDef& node);

}  // namespace tarn::rules
