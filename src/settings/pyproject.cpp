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

#include <limits>
#include <optional>

#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "settings/settings.h"

namespace tarn {

namespace {

// The `[tool.tarn-python]` table as the file gives it; a missing key keeps its default.
struct TarnPythonTable {
  RuleSelection lint;
  RuleOptions options;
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

// The value of a rule option of either type; a missing key leaves `out` as it is.
bool read_option(const toml::table& table, std::string_view key, StringSet& out) {
  std::optional<std::vector<std::string>> values;
  if (!read_strings(table, key, values)) return false;
  if (values) {
    out = StringSet();
    out.insert(values->begin(), values->end());
  }
  return true;
}

bool read_option(const toml::table& table, std::string_view key, bool& out) {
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
  if (!sub_table(*tarn, "lint", lint)) return std::nullopt;
  if (lint && !(read_strings(*lint, "select", out.lint.select) &&
                read_strings(*lint, "extend-select", out.lint.extend_select) &&
                read_strings(*lint, "ignore", out.lint.ignore))) {
    return std::nullopt;
  }
  // Every rule option: a rule's table that is not a table, or a value of the wrong type,
  // makes the whole document unusable, as for `lint`.
  const toml::table* options = nullptr;
#define TARN_OPTION(Enumerator, table, key, Type, field, default_value, meaning) \
  if (!sub_table(*tarn, table, options)) return std::nullopt;                   \
  if (options && !read_option(*options, key, out.options.field)) return std::nullopt;
#include "rules/rule_table.def"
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

std::optional<TarnPythonTable> load_table(std::string_view path, bool path_is_regular_file) {
  const auto config = find_pyproject(path, path_is_regular_file);
  if (!config) return std::nullopt;
  auto text = read_whole_file(*config, std::numeric_limits<uint32_t>::max());
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return read_table(*text);
}

}  // namespace

Settings resolve_settings(std::string_view path, const RuleSelection& cli_selection) {
  return resolve_settings(path, cli_selection, is_regular_file(path));
}

Settings resolve_settings(std::string_view path, const RuleSelection& cli_selection, bool path_is_regular_file) {
  TarnPythonTable table = load_table(path, path_is_regular_file).value_or(TarnPythonTable{});
  Settings settings;
  static_cast<RuleOptions&>(settings) = std::move(table.options);
  settings.enabled_rules = resolve_rules(table.lint, cli_selection);
  return settings;
}

}  // namespace tarn
