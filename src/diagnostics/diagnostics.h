// One finding of one rule in one file, its printed line and the report ordering.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarn {

// Never changed once appended to a file's list. `code` views a constant rule code.
struct Diagnostic {
  std::string path;
  std::string message;
  std::string_view code;
  uint64_t row = 0;
  uint64_t column = 0;
};

// "{path}:{row}:{column}: {code} - {message}" (path in display form), appended to `out`.
void append_display(std::string& out, const Diagnostic& diagnostic);
// The same with the path's display form already made (a report repeats each path many
// times; making it once per file keeps printing linear in the output).
void append_display(std::string& out, const Diagnostic& diagnostic, std::string_view shown_path);

// Path (component-wise), then row, column, code. Messages are not compared.
bool diagnostic_less(const Diagnostic& a, const Diagnostic& b);

// The same order for two diagnostics of one file: row, column, code.
bool position_less(const Diagnostic& a, const Diagnostic& b);

}  // namespace tarn
