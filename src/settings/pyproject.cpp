// Finding and reading the `[tool.tarn-python]` table of the nearest pyproject.toml.
//
// toml++ is compiled into this file alone, header-only and without exceptions, so that
// its TOML 1.1 switch takes effect (the shared library is built without it) and a
// malformed document is an ordinary value, not a throw.
#undef TOML_HEADER_ONLY
#undef TOML_SHARED_LIB
#define TOML_HEADER_ONLY 1
#define TOML_SHARED_LIB 0
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "settings/settings.h"

namespace tarn {

namespace {

// The `[tool.tarn-python]` table as the file gives it; a missing key keeps its default.
struct TarnPythonTable {
  RuleSelection lint;
  std::vector<std::string> tarn001_ignore;
  std::vector<std::string> tarn006_names;
  bool allow_msg = false;
  bool exclude_tests = true;
};

// Reads an optional array of strings. False when the key holds anything else, which
// makes the whole document unusable.
bool read_strings(const toml::table& table, std::string_view key,
                  std::optional<std::vector<std::string>>& out) {
  const toml::node* node = table.get(key);
  if (!node) return true;
  const toml::array* array = node->as_array();
  if (!array) return false;
  std::vector<std::string> values;
  values.reserve(array->size());
  for (const toml::node& item : *array) {
    const auto* text = item.as_string();
    if (!text) return false;
    values.push_back(text->get());
  }
  out = std::move(values);
  return true;
}

bool read_strings(const toml::table& table, std::string_view key, std::vector<std::string>& out) {
  std::optional<std::vector<std::string>> values;
  if (!read_strings(table, key, values)) return false;
  if (values) out = std::move(*values);
  return true;
}

bool read_bool(const toml::table& table, std::string_view key, bool& out) {
  const toml::node* node = table.get(key);
  if (!node) return true;
  const auto* value = node->as_boolean();
  if (!value) return false;
  out = value->get();
  return true;
}

// A sub-table that may be missing; false when the key holds something else.
bool sub_table(const toml::table& table, std::string_view key, const toml::table*& out) {
  out = nullptr;
  const toml::node* node = table.get(key);
  if (!node) return true;
  out = node->as_table();
  return out != nullptr;
}

// Nothing when the document is not TOML, a record has a value of the wrong type, or
// the `[tool.tarn-python]` table is missing: all of these mean the defaults.
std::optional<TarnPythonTable> read_table(std::string_view text) {
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) return std::nullopt;
  const toml::table& document = parsed.table();

  const toml::table* tool = nullptr;
  if (!sub_table(document, "tool", tool) || !tool) return std::nullopt;
  const toml::table* tarn = nullptr;
  if (!sub_table(*tool, "tarn-python", tarn) || !tarn) return std::nullopt;

  TarnPythonTable out;
  const toml::table* lint = nullptr;
  const toml::table* tarn001 = nullptr;
  const toml::table* tarn006 = nullptr;
  const toml::table* tarn007 = nullptr;
  if (!sub_table(*tarn, "lint", lint) || !sub_table(*tarn, "tarn001", tarn001) ||
      !sub_table(*tarn, "tarn006", tarn006) || !sub_table(*tarn, "tarn007", tarn007)) {
    return std::nullopt;
  }
  if (lint && !(read_strings(*lint, "select", out.lint.select) &&
                read_strings(*lint, "extend-select", out.lint.extend_select) &&
                read_strings(*lint, "ignore", out.lint.ignore))) {
    return std::nullopt;
  }
  if (tarn001 && !read_strings(*tarn001, "ignore", out.tarn001_ignore)) return std::nullopt;
  if (tarn006 && !(read_strings(*tarn006, "names", out.tarn006_names) &&
                   read_bool(*tarn006, "allow_msg", out.allow_msg))) {
    return std::nullopt;
  }
  if (tarn007 && !read_bool(*tarn007, "exclude_tests", out.exclude_tests)) return std::nullopt;
  return out;
}

// The first pyproject.toml that is a regular file on the way up from the checked file,
// walking the path as given: a relative path never looks above the working directory.
std::optional<std::string> find_pyproject(std::string_view path, bool path_is_regular_file) {
  std::string_view dir = path;
  if (path_is_regular_file) {
    const auto parent = lexical_parent(path);
    if (!parent) return std::nullopt;
    dir = *parent;
  }
  std::string candidate;
  candidate.reserve(dir.size() + 16);
  while (true) {
    join_path(dir, "pyproject.toml", candidate);
    if (is_regular_file(candidate)) return candidate;
    const auto parent = lexical_parent(dir);
    if (!parent) return std::nullopt;
    dir = *parent;
  }
}

std::optional<TarnPythonTable> read_config(const std::string& config) {
  auto text = read_whole_file(config, std::numeric_limits<uint32_t>::max());
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return read_table(*text);
}

std::optional<TarnPythonTable> load_table(std::string_view path, bool path_is_regular_file) {
  const auto config = find_pyproject(path, path_is_regular_file);
  if (!config) return std::nullopt;
  return read_config(*config);
}

std::string toml_text(const toml::array& array) {
  std::ostringstream out;
  out << toml::toml_formatter(array, toml::format_flags::none);
  return out.str();
}

std::string toml_strings(const std::vector<std::string>& values) {
  toml::array array;
  for (const auto& value : values) array.push_back(value);
  return toml_text(array);
}

}  // namespace

Settings resolve_settings(std::string_view path, const RuleSelection& cli_selection) {
  return resolve_settings(path, cli_selection, is_regular_file(path));
}

Settings resolve_settings(std::string_view path, const RuleSelection& cli_selection, bool path_is_regular_file) {
  const TarnPythonTable table = load_table(path, path_is_regular_file).value_or(TarnPythonTable{});
  Settings settings;
  settings.enabled_rules = resolve_rules(table.lint, cli_selection);
  settings.tarn001_ignore.insert(table.tarn001_ignore.begin(), table.tarn001_ignore.end());
  settings.restricted_names.insert(table.tarn006_names.begin(), table.tarn006_names.end());
  if (!table.allow_msg) settings.restricted_names.insert("msg");
  settings.exclude_tests = table.exclude_tests;
  return settings;
}

SettingsDescription describe_settings(std::string_view path, const RuleSelection& cli_selection) {
  SettingsDescription out;
  out.config_path = find_pyproject(path, is_regular_file(path));
  std::optional<TarnPythonTable> table;
  if (out.config_path) table = read_config(*out.config_path);
  out.table_used = table.has_value();
  const TarnPythonTable values = table.value_or(TarnPythonTable{});
  out.enabled_rules = resolve_rules(values.lint, cli_selection);
  // Sorted, as a set is: the order in the file does not matter.
  const auto sorted = [](std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
  };
  out.options.push_back({"tarn001", "ignore", toml_strings(sorted(values.tarn001_ignore))});
  out.options.push_back({"tarn006", "names", toml_strings(sorted(values.tarn006_names))});
  out.options.push_back({"tarn006", "allow_msg", values.allow_msg ? "true" : "false"});
  out.options.push_back({"tarn007", "exclude_tests", values.exclude_tests ? "true" : "false"});
  return out;
}

}  // namespace tarn
