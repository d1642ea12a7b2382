// One finding of one rule in one file, its printed line and the report ordering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/compact_text.h"

namespace tarn {

// Never changed once appended to a file's list. Rows and columns count from 1, columns in
// bytes; the end is exclusive: the position just after the reported node, or the end of
// the line (before its line break) for a finding about a whole line. A source is at most
// 4 GiB, so 32 bits hold any row or column.
struct Diagnostic {
  SharedPath path;
  Message message;
  CodeText code;
  uint32_t row = 0;
  uint32_t column = 0;
  uint32_t end_row = 0;
  uint32_t end_column = 0;
};
// The stdlib's report holds 157k of them, all kept until it is printed.
static_assert(sizeof(Diagnostic) <= 80);

// "{path}:{row}:{column}: {code} - {message}" (path in display form), appended to `out`;
// control characters in the message are shown escaped, as in the path's display form.
void append_display(std::string& out, const Diagnostic& diagnostic);
// The same with the path's display form already made (a report repeats each path many
// times; making it once per file keeps printing linear in the output).
void append_display(std::string& out, const Diagnostic& diagnostic, std::string_view shown_path);

// The same written at `out`, which has room for `display_size_bound` bytes; returns the
// end of what was written. A report prints hundreds of thousands of lines, and appending
// piece by piece to a string checked its room eight times per line.
size_t display_size_bound(const Diagnostic& diagnostic, std::string_view shown_path);
char* write_display(char* out, const Diagnostic& diagnostic, std::string_view shown_path);

// Path (component-wise), then row, column, code. Messages are not compared.
bool diagnostic_less(const Diagnostic& a, const Diagnostic& b);

// The same order for two diagnostics of one file: row, column, code. Inline, since a
// report sorts hundreds of thousands.
inline bool position_less(const Diagnostic& a, const Diagnostic& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.column != b.column) return a.column < b.column;
  return a.code < b.code;
}

}  // namespace tarn
