// Suppression comments (`# noqa`, `# noqa: CODE, ...`) of one file, by line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarn {

// Line number (1-based, LF-delimited) to the upper-cased codes its comment lists; an
// empty list suppresses every rule on that line.
struct SuppressionIndex {
  std::unordered_map<uint32_t, std::vector<std::string>> lines;
};

SuppressionIndex build_suppression_index(std::string_view text);
bool is_suppressed(const SuppressionIndex& index, uint32_t line, std::string_view code);

}  // namespace tarn
