// The rules' names and descriptions as the reports show them, from the rule table.
#include "report/writers.h"
#include "settings/rule_table.h"

namespace tarn::report {

std::string_view rule_name(std::string_view code) {
  const auto rule = rule_of(code);
  return rule ? rule_info(*rule).name : std::string_view();
}

std::string_view rule_summary(std::string_view code) {
  const auto rule = rule_of(code);
  return rule ? rule_info(*rule).summary : std::string_view();
}

std::string_view rule_explanation(std::string_view code) {
  const auto rule = rule_of(code);
  return rule ? rule_info(*rule).explanation : std::string_view();
}

}  // namespace tarn::report
