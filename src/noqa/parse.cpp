// Reading `# noqa` comments into the per-line suppression index.
#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/scan.h"
#include "base/utf8.h"
#include "noqa/noqa.h"

namespace tarn {

namespace {

size_t skip_white_space(std::string_view text, size_t pos) {
  while (size_t len = white_space_length(text, pos)) pos += len;
  return pos;
}

// The comment that starts after the line's first "#": nullopt when it is not a
// suppression, an empty list for a blanket one, otherwise the listed codes.
bool parse_comment(std::string_view rest, std::vector<std::string>& codes) {
  size_t pos = skip_white_space(rest, 0);
  if (rest.size() - pos < 4) return false;
  static constexpr char Word[] = "noqa";
  for (size_t i = 0; i < 4; ++i) {
    if (ascii_lower(rest[pos + i]) != Word[i]) return false;
  }
  pos = skip_white_space(rest, pos + 4);
  if (pos >= rest.size() || rest[pos] != ':') return true;  // blanket, whatever follows

  // The list ends at the next "#", so a reason after it ("# noqa: X  # why") is not read
  // as codes.
  std::string_view list = rest.substr(pos + 1);
  list = list.substr(0, std::min(list.find('#'), list.size()));
  size_t i = 0;
  while (i < list.size()) {
    if (list[i] == ',') {
      ++i;
      continue;
    }
    if (size_t len = white_space_length(list, i)) {
      i += len;
      continue;
    }
    const size_t start = i;
    while (i < list.size() && list[i] != ',' && white_space_length(list, i) == 0) ++i;
    std::string piece(list.substr(start, i - start));
    for (char& c : piece) c = ascii_upper(c);
    if (std::find(codes.begin(), codes.end(), piece) == codes.end()) codes.push_back(std::move(piece));
  }
  return true;
}

}  // namespace

SuppressionIndex build_suppression_index(std::string_view text) {
  SuppressionIndex index;
  // A suppression needs the word, and few files hold it anywhere.
  if (!contains_folded_word4(text, "noqa")) return index;
  // Only lines with a "#" can hold a suppression, and few lines have one: the scan jumps
  // from one "#" to the next and counts the line ends it passes.
  uint32_t line = 1;
  size_t line_start = 0;  // of `line`
  size_t from = 0;        // where the search for the next "#" goes on, on `line`
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '#', text.size() - from);
    if (found == nullptr) break;
    const size_t hash = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    const std::string_view passed = text.substr(from, hash - from);
    if (const size_t ends = count_byte(passed, '\n'); ends > 0) {
      line += static_cast<uint32_t>(ends);
      line_start = from + passed.rfind('\n') + 1;
    }
    const void* lf = std::memchr(text.data() + hash, '\n', text.size() - hash);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    std::string_view content = text.substr(line_start, end - line_start);
    // A CR before the LF belongs to the line ending, so CR LF files index like LF files.
    if (lf && content.back() == '\r') content.remove_suffix(1);
    // `hash` is the line's first "#": the search started at the line's start or past
    // the line before.
    std::vector<std::string> codes;
    if (parse_comment(content.substr(hash - line_start + 1), codes)) {
      index.lines.emplace(line, std::move(codes));
    }
    if (!lf) break;
    from = end + 1;
    line_start = from;
    ++line;
  }
  return index;
}

bool is_suppressed(const SuppressionIndex& index, uint32_t line, std::string_view code) {
  // Most files have no suppression comment at all.
  if (index.lines.empty()) return false;
  const auto it = index.lines.find(line);
  if (it == index.lines.end()) return false;
  if (it->second.empty()) return true;
  for (const auto& listed : it->second) {
    if (listed.size() != code.size()) continue;
    bool same = true;
    for (size_t i = 0; i < code.size() && same; ++i) same = ascii_upper(listed[i]) == ascii_upper(code[i]);
    if (same) return true;
  }
  return false;
}

}  // namespace tarn
