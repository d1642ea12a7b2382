// Test support: a snippet through the pipeline with given settings, the findings
// rendered as "row:column: CODE message" in the order they were reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checker/checker.h"
#include "pipeline/pipeline.h"
#include "settings/settings.h"

namespace tarn::testing {

inline Settings default_settings() {
  Settings settings;
  settings.enabled_rules = RuleSet::all();
  settings.restricted_names.insert("msg");
  return settings;
}

inline std::vector<std::string> check(std::string_view source,
                                      const Settings& settings = default_settings()) {
  Workspace workspace;
  FileCheck file("test.py", source, workspace);
  if (auto done = file.run(settings); !done) {
    if (file.parse_error()) return {"parse error: " + file.parse_error()->display()};
    return {done.error().display()};
  }
  std::vector<std::string> lines;
  for (const Diagnostic& d : file.findings()) {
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
