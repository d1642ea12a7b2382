// TARN006: a binding of a name the project has restricted (by default `msg`).
#include <string>

#include "rules/rules.h"

namespace tarn::rules {

void check_restricted_name(const Checker& checker, std::string_view name, TextRange at) {
  const Settings& settings = checker.settings();
  // `msg` is restricted unless the project allows it, besides the names it lists.
  const bool restricted = (name == "msg" && !settings.allow_msg) || settings.restricted_names.contains(name);
  if (!restricted) return;
  checker.report_at(at, Rule::Tarn006, Message{"variable name `", name, "` is restricted"});
}

}  // namespace tarn::rules
