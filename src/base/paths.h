// File paths as byte strings: their display form and their component-wise ordering.
#pragma once

#include <string>
#include <string_view>

namespace tarn {

// The path as text for messages: invalid UTF-8 bytes become U+FFFD.
std::string display_path(std::string_view path);

// Component-wise path ordering: root < "." (leading only) < ".." < names; names compare
// by bytes, a proper prefix first; repeated separators and inner "." are ignored; a path
// whose components are a prefix of another's comes first. Returns <0, 0 or >0.
int compare_paths(std::string_view a, std::string_view b);

// Equal component sequences in the sense of compare_paths.
inline bool paths_equal(std::string_view a, std::string_view b) { return compare_paths(a, b) == 0; }

}  // namespace tarn
