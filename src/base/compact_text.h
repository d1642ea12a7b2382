// Small text holders for records kept by the hundred thousand (a run's findings): a
// shared immutable path, a short code and a message kept inline when short.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace tarn {

// A diagnostic's own copy of its file's path. The copy is immutable, so all the
// diagnostics of one file share a single one: a report holds up to thousands per file,
// and a copy each was a third of the report's memory. One pointer wide, to a block that
// holds the count of its holders and the text: a report's records are memory that is
// touched fresh, and every byte of them costs.
// Measured against std::shared_ptr<const std::string> (2026-12-16, whole stdlib check,
// 15 interleaved pairs): no faster (-0.2% CPU, -0.03% instructions), but the record grew
// by 8 bytes and the run's peak memory by about 2 MB (29.2 to 31.1 MB). Kept for memory.
class SharedPath {
 public:
  SharedPath() = default;
  SharedPath(std::string_view path);
  SharedPath(const char* path) : SharedPath(std::string_view(path)) {}
  SharedPath(const SharedPath& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedPath(SharedPath&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedPath& operator=(const SharedPath& other) noexcept {
    SharedPath copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedPath& operator=(SharedPath&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedPath() { release(); }

  std::string_view view() const {
    return block_ ? std::string_view(reinterpret_cast<const char*>(block_ + 1), block_->size)
                  : std::string_view();
  }
  operator std::string_view() const { return view(); }
  friend bool operator==(const SharedPath& a, std::string_view b) { return a.view() == b; }

 private:
  struct Block {
    std::atomic<size_t> holders;
    size_t size;  // the text follows the block
  };
  void release() noexcept;

  Block* block_ = nullptr;
};

// A rule code, seven characters such as `TARN001`, kept inside the record: a view of the
// constant would take twice the room. Measured against std::string_view (2026-12-16): no
// slower either way (-0.4% instructions, time within noise), but the record grew by 8
// bytes past its 80. Kept for the record's size.
class CodeText {
 public:
  static constexpr size_t Capacity = 7;
  CodeText() = default;
  CodeText(std::string_view code) {
    assert(code.size() <= Capacity);
    size_ = static_cast<unsigned char>(std::min(code.size(), Capacity));
    std::memcpy(text_, code.data(), size_);
  }
  CodeText(const char* code) : CodeText(std::string_view(code)) {}

  std::string_view view() const { return {text_, size_}; }
  operator std::string_view() const { return view(); }
  size_t size() const { return size_; }
  friend bool operator==(const CodeText& a, const CodeText& b) { return a.view() == b.view(); }
  friend bool operator==(const CodeText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const CodeText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator<(const CodeText& a, const CodeText& b) { return a.view() < b.view(); }

 private:
  char text_[Capacity] = {};
  unsigned char size_ = 0;
};

std::ostream& operator<<(std::ostream& out, const CodeText& code);

// A finding's own copy of its message, kept inside the record when it is short. Nearly
// every message is (`use keyword arguments for `assertEqual``), and a report holds up to
// hundreds of thousands: a heap block each cost more time than making the messages.
// Measured against std::string (2026-12-16, whole stdlib check, 15 interleaved pairs):
// std::string cost 2.2% more CPU time, 2.3% more instructions and 4 to 6 MB more peak
// memory, as most messages are longer than its 15 inline bytes.
class Message {
 public:
  Message() { set_inline_size(0); }
  Message(std::string_view text) : Message({text}) {}
  Message(const char* text) : Message(std::string_view(text)) {}
  Message(const std::string& text) : Message(std::string_view(text)) {}
  // The pieces one after another, copied once.
  Message(std::initializer_list<std::string_view> pieces);
  Message(const Message& other) : Message(other.view()) {}
  Message(Message&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  Message& operator=(const Message& other) {
    if (this != &other) *this = Message(other);
    return *this;
  }
  Message& operator=(Message&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_inline_size(0);
    }
    return *this;
  }
  ~Message() { release(); }

  std::string_view view() const {
    if (on_heap()) return {heap_data(), heap_size()};
    return {bytes_, static_cast<size_t>(static_cast<unsigned char>(bytes_[Inline]))};
  }
  operator std::string_view() const { return view(); }
  size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  friend bool operator==(const Message& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Message& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const Message& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const Message& a, const Message& b) { return a.view() == b.view(); }

 private:
  static constexpr size_t Inline = 47;           // bytes of text kept in the record
  static constexpr unsigned char OnHeap = 0xff;  // in the size byte: the text is elsewhere

  bool on_heap() const { return static_cast<unsigned char>(bytes_[Inline]) == OnHeap; }
  void set_inline_size(size_t size) { bytes_[Inline] = static_cast<char>(size); }
  char* heap_data() const {
    char* data;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  size_t heap_size() const {
    size_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void release() {
    if (on_heap()) delete[] heap_data();
  }

  // Inline: the text, then its length in the last byte. On the heap: the pointer, then
  // the length, and OnHeap in the last byte.
  char bytes_[Inline + 1];
};

std::ostream& operator<<(std::ostream& out, const Message& message);

}  // namespace tarn
