// One bump allocator per file: syntax nodes, child lists and decoded strings live here
// and die together with the file's task. A worker thread keeps one arena for all its
// files and resets it between them, so a run does not pay for fresh pages per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarn {

// Thrown when a file's tokens and tree would take more memory than its budget allows:
// the file is refused with an error rather than the process being killed for memory.
struct MemoryBudgetExceeded {};

// Owns every byte it hands out; nothing is freed before `reset` or the arena itself.
// Objects made here must be trivially destructible, because no destructor ever runs.
class Arena {
 public:
  explicit Arena(size_t initial_bytes = 64 * 1024) : next_block_size_(initial_bytes) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { free_blocks(); }

  void* allocate(size_t bytes, size_t align) {
    bytes_ += bytes;
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor_) + (align - 1)) & ~uintptr_t(align - 1);
    if (at + bytes > reinterpret_cast<uintptr_t>(limit_)) [[unlikely]] {
      at = reinterpret_cast<uintptr_t>(grow(bytes, align));
    }
    cursor_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }

  // The same when the current block has room, and null when it has not (then the caller
  // goes through `allocate`): a hot caller keeps the growth path out of its frame.
  void* try_allocate(size_t bytes, size_t align) {
    uintptr_t at = (reinterpret_cast<uintptr_t>(cursor_) + (align - 1)) & ~uintptr_t(align - 1);
    if (at + bytes > reinterpret_cast<uintptr_t>(limit_)) return nullptr;
    bytes_ += bytes;
    cursor_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }

  template <typename T, typename... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "the arena never runs destructors");
    // T(T{...}) rather than T{...}: g++ 12 refuses `new T{}` for an aggregate with an
    // anonymous union (the Constant node), though it accepts the same braced prvalue.
    return new (allocate(sizeof(T), alignof(T))) T(T{std::forward<Args>(args)...});
  }

  // Copies a list gathered on a scratch vector into the arena once its length is known.
  template <typename T>
  std::span<const T> copy(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* out = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
    std::memcpy(static_cast<void*>(out), items.data(), sizeof(T) * items.size());
    return {out, items.size()};
  }

  std::string_view copy_string(std::string_view text) {
    if (text.empty()) return std::string_view("", 0);
    char* out = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(out, text.data(), text.size());
    return {out, text.size()};
  }

  // Forgets everything allocated so far, keeping the memory for the next file. When the
  // last file needed several blocks they are merged into one of their total size, so a
  // thread soon reaches one block that fits its files; `initial_bytes` is the size the
  // next file is expected to need.
  void reset(size_t initial_bytes) {
    bytes_ = 0;
    size_t total = 0;
    for (Block* b = head_; b != nullptr; b = b->next) total += b->size;
    // One block that fits is kept, unless a large file left it far larger than the
    // files that follow need: its memory serves other allocations better than an idle
    // reserve does.
    const bool oversized = total > 8 * initial_bytes && total > (size_t{256} << 10);
    limit_bytes_ = SIZE_MAX;
    if (head_ != nullptr && head_->next == nullptr && total >= initial_bytes && !oversized) {
      block_bytes_ = total;
      cursor_ = data(head_);
      limit_ = cursor_ + head_->size;
      return;
    }
    free_blocks();
    next_block_size_ = oversized || total < initial_bytes ? initial_bytes : total;
  }

  size_t bytes_allocated() const { return bytes_; }

  // The most the arena's blocks may take in all until the next `reset`; past it an
  // allocation throws MemoryBudgetExceeded. Unlimited unless set.
  void set_limit(size_t bytes) { limit_bytes_ = bytes; }

 private:
  struct Block {
    Block* next;
    size_t size;  // usable bytes after the header
  };
  static constexpr size_t HeaderSize = (sizeof(Block) + 15) & ~size_t(15);

  char* data(Block* block) { return reinterpret_cast<char*>(block) + HeaderSize; }

  [[gnu::noinline]] void* grow(size_t bytes, size_t align) {
    size_t size = next_block_size_;
    if (size < bytes + align) size = bytes + align;
    const size_t room = block_bytes_ < limit_bytes_ ? limit_bytes_ - block_bytes_ : 0;
    if (room < size) [[unlikely]] {
      // The doubling step may overshoot a limit that the allocation itself fits in.
      if (room < bytes + align) throw MemoryBudgetExceeded{};
      size = room;
    }
    auto* block = static_cast<Block*>(std::malloc(HeaderSize + size));
    if (block == nullptr) throw std::bad_alloc();
    // Blocks chain newest first; `reset` only needs their sizes.
    block->next = head_;
    block->size = size;
    head_ = block;
    block_bytes_ += size;
    next_block_size_ = size * 2;
    cursor_ = data(block);
    limit_ = cursor_ + size;
    return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(cursor_) + (align - 1)) &
                                   ~uintptr_t(align - 1));
  }

  void free_blocks() {
    while (head_ != nullptr) {
      Block* next = head_->next;
      std::free(head_);
      head_ = next;
    }
    cursor_ = limit_ = nullptr;
    block_bytes_ = 0;
  }

  Block* head_ = nullptr;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  size_t next_block_size_;
  size_t bytes_ = 0;
  size_t block_bytes_ = 0;  // the blocks' usable sizes, summed
  size_t limit_bytes_ = SIZE_MAX;
};

}  // namespace tarn
