// One bump allocator per file: syntax nodes, child lists and decoded strings live here
// and die together with the file's task.
#pragma once

#include <cstring>
#include <memory_resource>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tarn {

// Owns every byte it hands out; nothing is freed before the arena itself. Objects made
// here must be trivially destructible, because no destructor ever runs.
class Arena {
 public:
  explicit Arena(size_t initial_bytes = 64 * 1024)
      : resource_(initial_bytes, std::pmr::new_delete_resource()) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(size_t bytes, size_t align) {
    bytes_ += bytes;
    return resource_.allocate(bytes, align);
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

  size_t bytes_allocated() const { return bytes_; }

 private:
  std::pmr::monotonic_buffer_resource resource_;
  size_t bytes_ = 0;
};

}  // namespace tarn
