// UTF-8 validation and decoding helpers shared by the reader, the command line, path
// display and the text services (Unicode White_Space).
#pragma once

#include <cstddef>
#include <string_view>

namespace tarn {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past
// U+10FFFF). ASCII runs are checked eight bytes at a time.
bool is_valid_utf8(std::string_view text);

// Length of the well-formed UTF-8 sequence at `text[pos]`, or 0 when the bytes there do
// not start one. `pos` must be inside the text.
size_t utf8_sequence_length(std::string_view text, size_t pos);

// Length in bytes of the Unicode White_Space character at `text[pos]`, or 0 when the
// character there is not white space (or `pos` is at the end).
size_t white_space_length(std::string_view text, size_t pos);

// Length of the White_Space character that ends at `end` (exclusive), or 0.
size_t white_space_length_before(std::string_view text, size_t end);

}  // namespace tarn
