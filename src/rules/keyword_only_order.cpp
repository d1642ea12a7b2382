// TARN005: keyword-only parameters declared out of ascending name order.
#include <string>

#include "rules/rules.h"

namespace tarn::rules {

void check_keyword_only_order(const Checker& checker, const ast::FunctionDef& function) {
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
  checker.report_at(function.range, Rule::Tarn005, std::move(message));
}

}  // namespace tarn::rules
