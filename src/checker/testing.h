// Test support: a snippet through the pipeline with given settings, the findings
// rendered as "row:column: CODE message" in the order they were reported; and the
// comparison of the skipping walk with the walk that reads everything.
#pragma once

#include <optional>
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
    lines.push_back(std::to_string(d.row) + ":" + std::to_string(d.column) + ": " + std::string(d.code) +
                    " " + std::string(d.message.view()));
  }
  return lines;
}

inline Settings only(Rule rule) {
  Settings settings = default_settings();
  settings.enabled_rules = RuleSet();
  settings.enabled_rules.insert(rule);
  return settings;
}

// Where the findings of the two walks of `file` first differ, under the file's own
// configuration and then under each rule selected alone; none when they agree, finding
// for finding and in order. `file` has been run. Alone, a rule hooks the fewest bits, so
// a bit missing from a node shows there even when another rule's bit on the same node
// keeps it visited under the configuration.
inline std::optional<std::string> walk_difference(FileCheck& file) {
  std::vector<RuleSelection> selections(1);
  for (std::string_view code : RuleCodes)
    selections.push_back({std::vector<std::string>{std::string(code)}, {}, {}});
  // Everything a finding holds: two that print alike but end apart differ too.
  const auto lines = [&file] {
    std::vector<std::string> out;
    for (const Diagnostic& d : file.findings()) {
      std::string line;
      append_display(line, d);
      out.push_back(line + " (to " + std::to_string(d.end_row) + ":" + std::to_string(d.end_column) + ")");
    }
    return out;
  };
  for (const RuleSelection& selection : selections) {
    file.settle(SettingsSource(selection));
    file.walk(Walk::Skipping);
    const std::vector<std::string> skipping = lines();
    file.walk(Walk::Everything);
    const std::vector<std::string> everything = lines();
    if (skipping == everything) continue;
    size_t i = 0;
    while (i < skipping.size() && i < everything.size() && skipping[i] == everything[i]) ++i;
    const auto at = [i](const std::vector<std::string>& list) {
      return i < list.size() ? list[i] : std::string("(no more findings)");
    };
    return std::string(file.path()) + ", " +
           (selection.select ? "with only " + selection.select->front() : std::string("as configured")) +
           ": finding " + std::to_string(i + 1) + " of the skipping walk is " + at(skipping) +
           ", of the walk that reads everything " + at(everything);
  }
  return std::nullopt;
}

}  // namespace tarn::testing
