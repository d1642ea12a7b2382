// Building a file's line index.
#include <algorithm>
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
  if (const size_t last = text.rfind('\n');
      last != text.npos && last + 1 > std::numeric_limits<TextSize>::max()) {
    return Error{"source too large", {}};
  }

  // One pass, block by block, each with room for as many line ends as it has bytes. The
  // storage keeps its size from file to file, so it is grown (and zeroed) only when a
  // file needs more than any before it, and never counted first.
  std::vector<TextSize>& starts = locator.line_starts_;
  starts = std::move(storage);
  constexpr size_t Block = size_t{1} << 10;
  if (starts.size() < 1 + OffsetSlack) starts.resize(1 + OffsetSlack);
  starts[0] = 0;
  size_t count = 1;
  for (size_t from = 0; from < text.size(); from += Block) {
    const size_t piece = std::min(Block, text.size() - from);
    const size_t room = count + piece + OffsetSlack;
    if (starts.size() < room) starts.resize(std::max(room, starts.size() + starts.size() / 2));
    const TextSize* end =
        write_offsets(text.substr(from, piece), '\n', static_cast<TextSize>(from + 1), starts.data() + count);
    count = static_cast<size_t>(end - starts.data());
  }
  locator.lines_ = static_cast<uint32_t>(count);
  return locator;
}

}  // namespace tarn
