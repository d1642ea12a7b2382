// Helpers shared by the parser's tests.
#pragma once

#include <string>
#include <string_view>

namespace tarn::python::test_support {

// `piece` written `n` times: long chains and deep nestings for the depth tests.
inline std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace tarn::python::test_support
