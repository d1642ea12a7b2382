// ASCII letter case, for the places where only ASCII letters fold (rule codes, character
// names): no locale is consulted.
#pragma once

namespace tarn {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace tarn
