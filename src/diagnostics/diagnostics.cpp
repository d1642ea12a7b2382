// The printed line of a finding and the order in which findings are reported.
#include "diagnostics/diagnostics.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <new>
#include <ostream>

#include "base/paths.h"
#include "base/utf8.h"

namespace tarn {

void append_display(std::string& out, const Diagnostic& diagnostic) {
  append_display(out, diagnostic, display_path_escaped(diagnostic.path));
}

void append_display(std::string& out, const Diagnostic& diagnostic, std::string_view shown_path) {
  const size_t before = out.size();
  out.resize(before + display_size_bound(diagnostic, shown_path));
  out.resize(static_cast<size_t>(write_display(out.data() + before, diagnostic, shown_path) - out.data()));
}

size_t display_size_bound(const Diagnostic& diagnostic, std::string_view shown_path) {
  constexpr size_t Digits = 20;  // of the largest 64-bit number
  return shown_path.size() + 1 + Digits + 1 + Digits + 2 + diagnostic.code.size() + 3 +
         diagnostic.message.size();
}

char* write_display(char* out, const Diagnostic& diagnostic, std::string_view shown_path) {
  const auto put = [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  };
  put(shown_path);
  *out++ = ':';
  out = std::to_chars(out, out + 20, diagnostic.row).ptr;
  *out++ = ':';
  out = std::to_chars(out, out + 20, diagnostic.column).ptr;
  put(": ");
  put(diagnostic.code);
  put(" - ");
  // Messages hold no control characters: `quote` escapes those of the file's text.
  assert(!has_control_characters(diagnostic.message.view()));
  put(diagnostic.message.view());
  return out;
}

bool diagnostic_less(const Diagnostic& a, const Diagnostic& b) {
  // Paths compare by bytes, not by their display form, so two paths that display alike
  // still keep a fixed order.
  if (const int c = compare_paths(a.path, b.path); c != 0) return c < 0;
  return position_less(a, b);
}

}  // namespace tarn
