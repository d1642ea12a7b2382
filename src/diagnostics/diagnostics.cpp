// The printed line of a finding and the order in which findings are reported.
#include "diagnostics/diagnostics.h"

#include <charconv>
#include <ostream>

#include "base/paths.h"

namespace tarn {

namespace {

void append_number(std::string& out, uint64_t value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

}  // namespace

Message::Message(std::initializer_list<std::string_view> pieces) {
  size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  char* out = bytes_;
  if (size <= Inline) {
    set_inline_size(size);
  } else {
    out = new char[size];
    std::memcpy(bytes_, &out, sizeof out);
    std::memcpy(bytes_ + sizeof out, &size, sizeof size);
    bytes_[Inline] = static_cast<char>(OnHeap);
  }
  for (std::string_view piece : pieces) {
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
}

std::ostream& operator<<(std::ostream& out, const Message& message) { return out << message.view(); }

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
  out += diagnostic.message.view();
}

bool diagnostic_less(const Diagnostic& a, const Diagnostic& b) {
  // Paths compare by bytes, not by their display form, so two paths that display alike
  // still keep a fixed order.
  if (const int c = compare_paths(a.path, b.path); c != 0) return c < 0;
  return position_less(a, b);
}

}  // namespace tarn
