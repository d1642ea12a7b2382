// TARN005: keyword-only parameters declared out of ascending name order.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "rules/rules.h"

namespace tarn::rules {

namespace {

using namespace ast;

// Constants, names, attribute chains of names and displays of these: evaluating them
// earlier or later than before cannot change what anything else sees.
bool is_side_effect_free(const Expr* expr) {
  if (expr == nullptr) return true;
  switch (expr->kind) {
    case ExprKind::Constant:
    case ExprKind::Name: return true;
    case ExprKind::UnaryOp: {
      const auto& node = as<UnaryOp>(*expr);
      return (node.op == UnaryOpKind::USub || node.op == UnaryOpKind::UAdd) &&
             node.operand->kind == ExprKind::Constant;
    }
    case ExprKind::Attribute: {
      const Expr* base = expr;
      while (base->kind == ExprKind::Attribute) base = as<Attribute>(*base).value;
      return base->kind == ExprKind::Name;
    }
    case ExprKind::Tuple:
      return std::all_of(as<Tuple>(*expr).elts.begin(), as<Tuple>(*expr).elts.end(), is_side_effect_free);
    case ExprKind::List:
      return std::all_of(as<ListExpr>(*expr).elts.begin(), as<ListExpr>(*expr).elts.end(),
                         is_side_effect_free);
    case ExprKind::Set:
      return std::all_of(as<Set>(*expr).elts.begin(), as<Set>(*expr).elts.end(), is_side_effect_free);
    case ExprKind::Dict: {
      const auto& node = as<Dict>(*expr);
      for (const Expr* key : node.keys) {
        if (key == nullptr || !is_side_effect_free(key)) return false;
      }
      return std::all_of(node.values.begin(), node.values.end(), is_side_effect_free);
    }
    default: return false;
  }
}

// The parameters in name order, each with its annotation and default. None when a
// comment stands in the parameter list: it could not follow its parameter.
std::optional<Fix> sort_keyword_only(const FixSource& source, const FunctionDef& function) {
  const auto& kwonly = function.args->kwonlyargs;
  const auto parameters = source.enclosing_parentheses(kwonly.front()->range.start);
  if (!parameters || source.has_comment(*parameters)) return std::nullopt;
  std::vector<TextRange> slots;
  for (const Arg* arg : kwonly) {
    TextRange slot = arg->range;
    if (arg->annotation) slot.end = std::max(slot.end, source.parenthesized(arg->annotation->range).end);
    if (arg->default_value)
      slot.end = std::max(slot.end, source.parenthesized(arg->default_value->range).end);
    slots.push_back(slot);
  }
  std::vector<size_t> order(kwonly.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return kwonly[a]->arg.compare(kwonly[b]->arg) < 0; });
  // Defaults and annotations are evaluated in the order written, so moving one that
  // may act is unsafe.
  Applicability applicability = Applicability::Safe;
  for (size_t i = 0; i < order.size(); ++i) {
    const Arg& moved = *kwonly[order[i]];
    if (order[i] != i &&
        !(is_side_effect_free(moved.annotation) && is_side_effect_free(moved.default_value))) {
      applicability = Applicability::Unsafe;
    }
  }
  return reorder_slots(source, slots, order, applicability);
}

}  // namespace

void check_keyword_only_order(const Checker& checker, const FunctionDef& function) {
  const auto& kwonly = function.args->kwonlyargs;
  if (kwonly.size() < 2) return;
  bool sorted = true;
  for (size_t i = 1; i < kwonly.size() && sorted; ++i) {
    // Byte order, no case folding: "B" < "a" and "a" < "a_b".
    sorted = kwonly[i - 1]->arg.compare(kwonly[i]->arg) <= 0;
  }
  if (sorted) return;

  // The message lists every keyword-only parameter, not only the misplaced ones.
  // Names joined by ", " hold no other white space, so quoting adds only the backticks.
  std::string message = "keyword-only parameters `";
  for (size_t i = 0; i < kwonly.size(); ++i) {
    if (i > 0) message += ", ";
    message += kwonly[i]->arg;
  }
  message += "` are not sorted";
  checker.report_at(function.range, Rule::Tarn005, std::move(message),
                    [&](const FixSource& source) { return sort_keyword_only(source, function); });
}

}  // namespace tarn::rules
