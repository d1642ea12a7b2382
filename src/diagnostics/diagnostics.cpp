// The printed line of a finding and the order in which findings are reported.
#include "diagnostics/diagnostics.h"

#include <charconv>

#include "base/paths.h"

namespace tarn {

namespace {

void append_number(std::string& out, uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

void append_display(std::string& out, const Diagnostic& diagnostic) {
  append_display(out, diagnostic, display_path(diagnostic.path));
}

void append_display(std::string& out, const Diagnostic& diagnostic, std::string_view shown_path) {
  out += shown_path;
  out += ':';
  append_number(out, diagnostic.row);
  out += ':';
  append_number(out, diagnostic.column);
  out += ": ";
  out += diagnostic.code;
  out += " - ";
  out += diagnostic.message;
}

bool diagnostic_less(const Diagnostic& a, const Diagnostic& b) {
  // Paths compare by bytes, not by their display form, so two paths that display alike
  // still keep a fixed order.
  if (const int c = compare_paths(a.path, b.path); c != 0) return c < 0;
  return position_less(a, b);
}

}  // namespace tarn
