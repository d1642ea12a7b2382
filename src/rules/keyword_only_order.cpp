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
  std::string names;
  for (const ast::Arg* arg : kwonly) {
    if (!names.empty()) names += ", ";
    names += arg->arg;
  }
  checker.report_at(function.range.start, Rule::Tarn005,
                    "keyword-only parameters " + quote(names) + " are not sorted");
}

}  // namespace tarn::rules
