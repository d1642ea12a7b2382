// TARN006: a binding of a name the project has restricted (by default `msg`).
#include <string>

#include "rules/rules.h"

namespace tarn::rules {

void check_restricted_name(const Checker& checker, std::string_view name, TextRange at) {
  const auto& restricted = checker.settings().restricted_names;
  if (restricted.empty() || !restricted.contains(name)) return;
  checker.report_at(at, Rule::Tarn006, Message{"variable name `", name, "` is restricted"});
}

}  // namespace tarn::rules
