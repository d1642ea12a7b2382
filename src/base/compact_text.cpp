// The text holders' out-of-line parts.
#include "base/compact_text.h"

#include <cstring>
#include <new>
#include <ostream>

namespace tarn {

// Adds up the sizes first, so the place is chosen once: 47 bytes still fit beside the length byte,
// 48 go to the heap.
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
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
}

std::ostream& operator<<(std::ostream& out, const Message& message) { return out << message.view(); }
std::ostream& operator<<(std::ostream& out, const CodeText& code) { return out << code.view(); }

SharedPath::SharedPath(std::string_view path) {
  // One allocation holds the count, the size and the text; an empty path gets a block too, unlike
  // a default SharedPath.
  void* memory = ::operator new(sizeof(Block) + path.size());
  block_ = new (memory) Block{{1}, path.size()};
  if (!path.empty()) std::memcpy(reinterpret_cast<char*>(block_ + 1), path.data(), path.size());
}

void SharedPath::release() noexcept {
  // The last holder frees; acquire makes every other holder's use of the text happen
  // before that.
  if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Placement new built the block in raw memory, so it is destroyed by hand first.
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

}  // namespace tarn
