// Errors as values: a Result holds either a value or an error, never throws across parts.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarn {

// A failure with its chain of causes, outermost first. Printed once, by main, as
// "error: " + message + ": " + each cause.
struct Error {
  std::string message;
  std::vector<std::string> causes;

  // Wraps this error as the cause of a new, outer one ("failed to read x": <this>).
  Error wrap(std::string outer) && {
    Error e{std::move(outer), {}};
    e.causes.reserve(causes.size() + 1);
    e.causes.push_back(std::move(message));
    for (auto& c : causes) e.causes.push_back(std::move(c));
    return e;
  }
  std::string display() const {
    std::string out = message;
    for (const auto& c : causes) {
      out += ": ";
      out += c;
    }
    return out;
  }
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// The outcome of a step that yields nothing but success or an error.
struct Ok {};
using Status = Result<Ok>;

}  // namespace tarn
