// Line index of one file, position queries, `quote`, and the two report operations
// through which every finding becomes a diagnostic.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text_size.h"
#include "diagnostics/diagnostics.h"
#include "noqa/noqa.h"
#include "settings/settings.h"

namespace tarn {

struct LineColumn {
  uint64_t line;
  uint64_t column;
  friend bool operator==(LineColumn, LineColumn) = default;
};

// Views the text it was built from (the text must outlive it); read-only once built.
// Only LF ends a line; columns count bytes.
class Locator {
 public:
  static Result<Locator> build(std::string_view text);  // "source too large"
  // The same, keeping the line index in `storage`, whose memory is reused; `take_storage`
  // hands it back for the next text.
  static Result<Locator> build(std::string_view text, std::vector<TextSize> storage);
  std::vector<TextSize> take_storage() && { return std::move(line_starts_); }

  uint32_t line_number(TextSize offset) const;
  // The same, given a line `from` that starts at or before `offset`: cheaper than the
  // search over the whole file when the line is near (a function body from its header).
  uint32_t line_number_from(uint32_t from, TextSize offset) const;
  TextSize line_start(uint32_t line) const;
  LineColumn line_column(TextSize offset) const;
  bool is_blank_line(uint32_t line) const;
  std::string_view slice(TextRange range) const { return text_.substr(range.start, range.length()); }
  uint32_t line_count() const { return lines_; }
  std::string_view text() const { return text_; }
  std::span<const TextSize> line_starts() const { return {line_starts_.data(), lines_}; }

  // A finding about the node at `range`: it starts at the node's start and ends at its end.
  void report_at(TextRange range, Rule rule, Message message, const SharedPath& path,
                 const SuppressionIndex& index, std::vector<Diagnostic>& diagnostics) const;
  // A finding about a whole line: column 1 to the end of the line's text.
  void report_at_line(uint32_t line, Rule rule, Message message, const SharedPath& path,
                      const SuppressionIndex& index, std::vector<Diagnostic>& diagnostics) const;

 private:
  // The first `lines_` entries are the line starts; the rest is room kept for reuse.
  std::vector<TextSize> line_starts_;
  uint32_t lines_ = 0;
  std::string_view text_;
};

// White-space runs (Unicode White_Space) collapsed to one space, ends trimmed, wrapped
// in backticks; any other control character shown as an escape (`\x1b`). Messages are
// made of fixed text, identifiers (which never hold a control character) and this.
std::string quote(std::string_view text);

}  // namespace tarn
