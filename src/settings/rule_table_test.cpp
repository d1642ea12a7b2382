#include "settings/rule_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tarn {
namespace {

TEST(RuleTable, RowsAgreeWithTheRegistry) {
  ASSERT_EQ(rule_table().size(), RuleCount);
  std::set<std::string_view> names;
  for (size_t i = 0; i < RuleCount; ++i) {
    const RuleInfo& info = rule_table()[i];
    EXPECT_EQ(info.rule, static_cast<Rule>(i));
    EXPECT_EQ(&rule_info(info.rule), &info);
    EXPECT_EQ(info.code, RuleCodes[i]);
    EXPECT_EQ(info.code.size(), 7u);
    EXPECT_TRUE(names.insert(info.name).second) << info.name;
    for (char c : info.name)
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') << info.name;
    EXPECT_FALSE(info.summary.empty()) << info.code;
    EXPECT_EQ(info.summary.find('\n'), std::string_view::npos) << info.code;
    EXPECT_NE(info.explanation.find("Bad:"), std::string_view::npos) << info.code;
    // A rule with options names each of them in its explanation.
    for (const RuleOption& option : info.options) {
      EXPECT_NE(info.explanation.find(option.key), std::string_view::npos) << info.code << " " << option.key;
    }
  }
  EXPECT_EQ(rule_info(Rule::Tarn001).hook, RuleHook::CallWithArguments);
  EXPECT_EQ(rules_at(RuleHook::Display), (RuleSet{Rule::Tarn002, Rule::Tarn003, Rule::Tarn004}));
  EXPECT_EQ(rules_at(RuleHook::FunctionDef), (RuleSet{Rule::Tarn005, Rule::Tarn007}));
}

TEST(RuleTable, OptionDefaultsAreTheSettingsDefaults) {
  const Settings defaults;
  size_t count = 0;
  for (const RuleInfo& info : rule_table()) count += info.options.size();
  EXPECT_EQ(count, rule_options().size());
  for (const RuleOption& option : rule_options()) {
    if (option.key == "exclude_tests")
      EXPECT_EQ(option.default_text, defaults.exclude_tests ? "true" : "false");
    if (option.key == "allow_msg") EXPECT_EQ(option.default_text, defaults.allow_msg ? "true" : "false");
    EXPECT_EQ(option.type_name, option.type == OptionType::Boolean ? "boolean" : "array of strings");
  }
  EXPECT_TRUE(defaults.exclude_tests);
  EXPECT_FALSE(defaults.allow_msg);
  EXPECT_TRUE(defaults.restricted_names.empty());
}

// The README's rules table, and the rule options' rows of its configuration table, are
// the table's rows: on a mismatch the message holds the lines to paste.
TEST(RuleTable, ReadmeShowsTheTable) {
  std::ifstream in(std::string(TARN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(in) << "README.md not found";
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string readme = buffer.str();

  std::string rules = "| Code | Reports |\n|---|---|\n";
  for (const RuleInfo& info : rule_table()) {
    rules += "| `" + std::string(info.code) + "` | " + std::string(info.summary) + " |\n";
  }
  EXPECT_NE(readme.find(rules), std::string::npos) << "README rules table should be:\n" << rules;

  std::string options;
  for (const RuleOption& option : rule_options()) {
    options += "| `" + std::string(option.table) + "` | `" + std::string(option.key) + "` | " +
               std::string(option.type_name) + " | `" + std::string(option.default_text) + "` | " +
               std::string(option.meaning) + " |\n";
  }
  const std::string lint_rows =
      "| `lint` | `ignore` | array of strings | `[]` | rules removed last, whatever selected them |\n";
  EXPECT_NE(readme.find(lint_rows + options), std::string::npos)
      << "README option rows (after the lint rows) should be:\n"
      << options;
}

}  // namespace
}  // namespace tarn
