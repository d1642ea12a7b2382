// A document's check through the command line's pipeline, findings kept in offsets.
#include "server/analysis.h"

#include <algorithm>
#include <numeric>

#include "base/ascii.h"
#include "base/paths.h"
#include "fix/engine.h"
#include "noqa/noqa.h"
#include "settings/rule_table.h"

namespace tarn::server {

namespace {

// The edit that makes the suppression comment of the line [start, end) (its text
// without the line break) cover `code`, read as the check reads such comments: from the
// line's first `#`.
std::optional<Edit> suppression_edit(std::string_view text, size_t start, size_t end, std::string_view code,
                                     const FixSource& source) {
  const std::string_view line = text.substr(start, end - start);
  // A comment cannot go where the line ends inside a string, nor after a continuation.
  if (source.in_string(static_cast<TextSize>(end))) return std::nullopt;
  const size_t last = line.find_last_not_of(" \t\f");
  if (last != std::string_view::npos && line[last] == '\\') return std::nullopt;
  const size_t hash = line.find('#');
  if (hash == std::string_view::npos) {
    const size_t content_end = last == std::string_view::npos ? 0 : last + 1;
    const std::string insert = (content_end == 0 ? "# noqa: " : "  # noqa: ") + std::string(code);
    return Edit{{static_cast<TextSize>(start + content_end), static_cast<TextSize>(end)}, insert};
  }
  // A `#` inside a string would be read as the comment's start: nothing added after it
  // could suppress anything.
  if (source.in_string(static_cast<TextSize>(start + hash))) return std::nullopt;
  const SuppressionIndex existing = build_suppression_index(line);
  const auto found = existing.lines.find(1);
  if (found == existing.lines.end()) {
    // Another comment: the suppression goes before it, and its text stays as it was.
    return Edit{{static_cast<TextSize>(start + hash), static_cast<TextSize>(start + hash)},
                "# noqa: " + std::string(code) + " "};
  }
  if (found->second.empty()) return std::nullopt;  // `# noqa` covers every code
  if (is_suppressed(existing, 1, code)) return std::nullopt;
  // The list runs from the colon to the next `#` or the line's end; the code joins it
  // after its last entry.
  const size_t colon = line.find(':', hash);
  const size_t list_end = std::min(line.find('#', hash + 1), line.size());
  const size_t last_entry = line.substr(0, list_end).find_last_not_of(" \t\f,");
  const size_t at = last_entry == std::string_view::npos || last_entry < colon ? colon + 1 : last_entry + 1;
  const std::string insert = (at == colon + 1 ? " " : ", ") + std::string(code);
  return Edit{{static_cast<TextSize>(start + at), static_cast<TextSize>(start + at)}, insert};
}

}  // namespace

std::string_view fix_title(Rule rule) {
  switch (rule) {
    case Rule::Tarn001: return "pass the arguments by keyword";
    case Rule::Tarn002:
    case Rule::Tarn003:
    case Rule::Tarn004: return "reorder the elements";
    case Rule::Tarn005: return "reorder the keyword-only parameters";
    case Rule::Tarn007:
    case Rule::Tarn008: return "delete the blank line";
    default: return "apply the fix";
  }
}

std::optional<Rule> rule_of_code(std::string_view code) {
  for (const RuleInfo& info : rule_table()) {
    if (info.code.size() != code.size()) continue;
    bool same = true;
    for (size_t i = 0; i < code.size() && same; ++i) same = ascii_upper(code[i]) == info.code[i];
    if (same) return info.rule;
  }
  return std::nullopt;
}

Analysis analyse(std::string_view path, std::string_view text, bool not_utf8, const RuleSelection& selection,
                 Workspace& workspace) {
  Analysis out;
  if (not_utf8) {
    out.problem = Problem{"failed to read " + display_path(path) + ": stream did not contain valid UTF-8", 0};
    return out;
  }
  FileCheck file(path, text, workspace);
  file.stand_for_regular_file();
  file.want_fixes();
  if (auto done = file.run(SettingsSource(selection)); !done) {
    if (file.parse_error()) {
      out.problem =
          Problem{"parse error: " + file.parse_error()->description, file.parse_error()->offset, true};
    } else {
      out.problem = Problem{done.error().display(), 0};
    }
    return out;
  }
  std::vector<Diagnostic>& found = file.findings();
  const Locator& locator = file.locator();
  std::vector<std::optional<Fix>> fixes(found.size());
  for (FileFix& fix : file.fixes()) fixes[fix.diagnostic] = std::move(fix.fix);
  FixSource source(text, workspace.parse.tokens);
  // The report's order: a stable sort by line, column and code.
  std::vector<size_t> order(found.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&found](size_t a, size_t b) { return position_less(found[a], found[b]); });
  out.findings.reserve(found.size());
  for (const size_t i : order) {
    Diagnostic& d = found[i];
    Finding finding;
    finding.rule = rule_of_code(d.code.view()).value_or(Rule::Tarn001);
    finding.start = locator.line_start(d.row) + d.column - 1;
    finding.end = locator.line_start(d.end_row) + d.end_column - 1;
    finding.fix = std::move(fixes[i]);
    size_t line_end = d.row < locator.line_count() ? locator.line_start(d.row + 1) - 1 : text.size();
    if (line_end > locator.line_start(d.row) && text[line_end - 1] == '\r') --line_end;
    finding.suppression = suppression_edit(text, locator.line_start(d.row), line_end, d.code.view(), source);
    finding.diagnostic = std::move(d);
    out.findings.push_back(std::move(finding));
  }
  return out;
}

Result<std::string> fix_all(std::string_view path, std::string_view text, const RuleSelection& selection,
                            Workspace& workspace) {
  auto fixed = fix_text(path, text, SettingsSource(selection), FixOptions{}, workspace);
  if (!fixed) return std::move(fixed).error();
  return std::move(fixed->text);
}

}  // namespace tarn::server
