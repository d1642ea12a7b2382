// The printed line of a finding and the order in which findings are reported.
#include "diagnostics/diagnostics.h"

#include <charconv>
#include <cstring>
#include <new>
#include <ostream>

#include "base/paths.h"
#include "base/utf8.h"

namespace tarn {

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
std::ostream& operator<<(std::ostream& out, const CodeText& code) { return out << code.view(); }

SharedPath::SharedPath(std::string_view path) {
  void* memory = ::operator new(sizeof(Block) + path.size());
  block_ = new (memory) Block{{1}, path.size()};
  if (!path.empty()) std::memcpy(reinterpret_cast<char*>(block_ + 1), path.data(), path.size());
}

void SharedPath::release() noexcept {
  // The last holder frees; acquire makes every other holder's use of the text happen
  // before that.
  if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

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
  // A message is quoted from the file and may hold control characters, each shown as an
  // escape of up to four bytes.
  return shown_path.size() + 1 + Digits + 1 + Digits + 2 + diagnostic.code.size() + 3 +
         4 * diagnostic.message.size();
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
  const std::string_view message = diagnostic.message.view();
  if (has_control_characters(message)) [[unlikely]] return write_escaped(out, message);
  put(message);
  return out;
}

bool diagnostic_less(const Diagnostic& a, const Diagnostic& b) {
  // Paths compare by bytes, not by their display form, so two paths that display alike
  // still keep a fixed order.
  if (const int c = compare_paths(a.path, b.path); c != 0) return c < 0;
  return position_less(a, b);
}

}  // namespace tarn
