// Building a file's line index.
#include <cassert>
#include <cstring>
#include <limits>

#include "base/scan.h"
#include "locator/locator.h"

namespace tarn {

Result<Locator> Locator::build(std::string_view text) { return build(text, {}); }

Result<Locator> Locator::build(std::string_view text, std::vector<TextSize> storage) {
  Locator locator;
  locator.text_ = text;
  locator.line_starts_ = std::move(storage);

  // Counting first makes the reservation exact; both passes are vector scans.
  const size_t lines = count_byte(text, '\n') + 1;
  if (lines - 1 > 0 && text.rfind('\n') + 1 > std::numeric_limits<TextSize>::max()) {
    return Error{"source too large", {}};
  }
  locator.line_starts_.resize(lines + OffsetSlack);
  TextSize* const starts = locator.line_starts_.data();
  starts[0] = 0;
  [[maybe_unused]] const TextSize* end = write_offsets(text, '\n', 1, starts + 1);
  assert(end == starts + lines);
  locator.line_starts_.resize(lines);
  return locator;
}

}  // namespace tarn
