// Position queries, `quote`, and the two report operations that apply suppression.
#include <algorithm>
#include <cassert>

#include "base/scan.h"
#include "base/search.h"
#include "base/utf8.h"
#include "locator/locator.h"

namespace tarn {

uint32_t Locator::line_number(TextSize offset) const {
  assert(offset <= text_.size());
  // The number of line starts at or before `offset`.
  const TextSize* base =
      last_not_above(line_starts_.data(), lines_, offset, [](TextSize start) { return start; });
  return static_cast<uint32_t>(base - line_starts_.data()) + (*base <= offset ? 1 : 0);
}

uint32_t Locator::line_number_from(uint32_t from, TextSize offset) const {
  assert(from >= 1 && from <= lines_ && line_starts_[from - 1] <= offset);
  // Doubling steps from `from`, then halving.
  const TextSize* starts = line_starts_.data();
  size_t low = from;  // starts[low - 1] <= offset
  size_t step = 1;
  while (low + step <= lines_ && starts[low + step - 1] <= offset) {
    low += step;
    step *= 2;
  }
  size_t high = std::min<size_t>(low + step, lines_ + size_t{1});  // a line past it, or past the last
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    (starts[middle - 1] <= offset ? low : high) = middle;
  }
  return static_cast<uint32_t>(low);
}

TextSize Locator::line_start(uint32_t line) const {
  assert(line >= 1 && line <= lines_);
  return line_starts_[line - 1];
}

LineColumn Locator::line_column(TextSize offset) const {
  const uint32_t line = line_number(offset);
  return {line, static_cast<uint64_t>(offset - line_start(line)) + 1};
}

bool Locator::is_blank_line(uint32_t line) const {
  const size_t start = line_start(line);
  const size_t end = line < lines_ ? line_starts_[line] : text_.size();
  std::string_view content = text_.substr(start, end - start);
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
  size_t pos = 0;
  while (size_t len = white_space_length(content, pos)) pos += len;
  return pos == content.size();
}

void Locator::report_at(TextRange range, Rule rule, Message message, const SharedPath& path,
                        const SuppressionIndex& index, std::vector<Diagnostic>& diagnostics) const {
  assert(range.start <= range.end);
  const uint32_t row = line_number(range.start);
  const std::string_view rule_code = code(rule);
  if (is_suppressed(index, row, rule_code)) return;
  // Most nodes end on the line they start on: the search from there settles that in one
  // step.
  const uint32_t end_row = line_number_from(row, range.end);
  diagnostics.push_back(Diagnostic{path, std::move(message), rule_code, row,
                                   range.start - line_start(row) + 1, end_row,
                                   range.end - line_start(end_row) + 1});
}

void Locator::report_at_line(uint32_t line, Rule rule, Message message, const SharedPath& path,
                             const SuppressionIndex& index, std::vector<Diagnostic>& diagnostics) const {
  assert(line >= 1 && line <= lines_);
  const std::string_view rule_code = code(rule);
  if (is_suppressed(index, line, rule_code)) return;
  // The line's text without its break: an editor's end of the line, for LF and CRLF files.
  const TextSize start = line_start(line);
  TextSize end = line < lines_ ? line_starts_[line] : static_cast<TextSize>(text_.size());
  if (end > start && text_[end - 1] == '\n') {
    --end;
    if (end > start && text_[end - 1] == '\r') --end;
  }
  diagnostics.push_back(Diagnostic{path, std::move(message), rule_code, line, 1, line, end - start + 1});
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  size_t i = 0;
  bool pending_space = false;
  while (i < text.size()) {
    if (const size_t len = white_space_length(text, i)) {
      i += len;
      pending_space = out.size() > 1;  // no space before the first piece
      continue;
    }
    if (pending_space) {
      out += ' ';
      pending_space = false;
    }
    // Printable ASCII is never white space, so a run of it goes over in one piece; the
    // displays quoted are mostly that, and long.
    const size_t start = i;
    do {
      i = end_of_printable_ascii(text, i + 1);
    } while (i < text.size() && white_space_length(text, i) == 0);
    out.append(text, start, i - start);
  }
  out += '`';
  // A file may hold raw control characters in a literal. Escaped here, where every message
  // that quotes the file is made, no message can drive a terminal or split a report line
  // in any format, and printing a finding need not look for them.
  if (has_control_characters(out)) [[unlikely]]
    return escape_control_characters(out);
  return out;
}

}  // namespace tarn
