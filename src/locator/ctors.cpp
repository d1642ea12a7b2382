// Building a file's line index.
#include <cstring>
#include <limits>

#include "locator/locator.h"

namespace tarn {

Result<Locator> Locator::build(std::string_view text) {
  Locator locator;
  locator.text_ = text;
  const char* const data = text.data();
  const size_t size = text.size();

  // Two memchr passes (count, then record) beat one pass that grows the vector: the
  // count is cheap and the reservation then is exact.
  size_t lines = 1;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', data + size - p)));
       ++p) {
    ++lines;
  }
  locator.line_starts_.reserve(lines);
  locator.line_starts_.push_back(0);
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', data + size - p)));
       ++p) {
    const size_t next = static_cast<size_t>(p - data) + 1;
    if (next > std::numeric_limits<TextSize>::max()) return Error{"source too large", {}};
    locator.line_starts_.push_back(static_cast<TextSize>(next));
  }
  return locator;
}

}  // namespace tarn
