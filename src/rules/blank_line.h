// The blank-line test of the two blank-line rules, with a cheap first look.
#pragma once

#include <cstdint>

#include "locator/locator.h"

namespace tarn::rules {

// Same answer as Locator::is_blank_line. Most lines tested are code: after their
// indentation comes a printable ASCII byte, which settles it without the Unicode
// white-space scan (a quarter of the rules' time on the standard library without this).
inline bool is_blank(const Locator& locator, uint32_t line) {
  const std::string_view text = locator.text();
  size_t at = locator.line_start(line);
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte > 0x20 && byte < 0x7f) return false;
  }
  return locator.is_blank_line(line);
}

}  // namespace tarn::rules
