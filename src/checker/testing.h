// Test support: parse a snippet and run the checker over it with given settings, the
// findings rendered as "row:column: CODE message" in the order they were reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "bindings/bindings.h"
#include "checker/checker.h"
#include "locator/locator.h"
#include "noqa/noqa.h"
#include "python/parser/parser.h"
#include "settings/settings.h"

namespace tarn::testing {

inline Settings default_settings() {
  Settings settings;
  settings.enabled_rules = RuleSet::all();
  return settings;
}

inline std::vector<std::string> check(std::string_view source,
                                      const Settings& settings = default_settings()) {
  Arena arena;
  auto module = python::parse_module(source, "test.py", arena);
  if (!module.ok()) return {"parse error: " + module.error().display()};
  auto locator = Locator::build(source);
  if (!locator.ok()) return {"locator: " + locator.error().display()};
  const SuppressionIndex index = build_suppression_index(source);
  const Bindings bindings = build_bindings(**module);
  std::vector<Diagnostic> diagnostics;
  check_module(**module, bindings, *locator, index, "test.py", settings, diagnostics);
  std::vector<std::string> lines;
  for (const Diagnostic& d : diagnostics) {
    lines.push_back(std::to_string(d.row) + ":" + std::to_string(d.column) + ": " +
                    std::string(d.code) + " " + std::string(d.message.view()));
  }
  return lines;
}

inline Settings only(Rule rule) {
  Settings settings = default_settings();
  settings.enabled_rules = RuleSet();
  settings.enabled_rules.insert(rule);
  return settings;
}

}  // namespace tarn::testing
