// One finding of one rule in one file, its printed line and the report ordering.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarn {

// A diagnostic's own copy of its file's path. The copy is immutable, so all the
// diagnostics of one file share a single one: a report holds up to thousands per file,
// and a copy each was a third of the report's memory.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(std::string_view path) : text_(std::make_shared<const std::string>(path)) {}
  SharedPath(const char* path) : SharedPath(std::string_view(path)) {}

  const std::string& str() const { return text_ ? *text_ : empty(); }
  operator std::string_view() const { return str(); }
  friend bool operator==(const SharedPath& a, std::string_view b) { return a.str() == b; }

 private:
  static const std::string& empty() {
    static const std::string nothing;
    return nothing;
  }
  std::shared_ptr<const std::string> text_;
};

// Never changed once appended to a file's list. `code` views a constant rule code.
struct Diagnostic {
  SharedPath path;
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

// The same order for two diagnostics of one file: row, column, code. Inline, since a
// report sorts hundreds of thousands.
inline bool position_less(const Diagnostic& a, const Diagnostic& b) {
  if (a.row != b.row) return a.row < b.row;
  if (a.column != b.column) return a.column < b.column;
  return a.code < b.code;
}

}  // namespace tarn
