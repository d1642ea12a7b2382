// UTF-8 validation and decoding helpers shared by the reader, the command line, path
// display and the text services (Unicode White_Space).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past
// U+10FFFF). ASCII runs are checked eight bytes at a time.
bool is_valid_utf8(std::string_view text);
// Length of the longest prefix of `text` made of whole well-formed sequences: the offset
// of the first bad byte, or of a sequence cut off by the end of `text`.
size_t utf8_valid_prefix(std::string_view text);

// Length of the well-formed UTF-8 sequence at `text[pos]`, or 0 when the bytes there do
// not start one. `pos` must be inside the text.
size_t utf8_sequence_length(std::string_view text, size_t pos);

// Length in bytes of the Unicode White_Space character at `text[pos]`, or 0 when the
// character there is not white space (or `pos` is at the end).
size_t white_space_length(std::string_view text, size_t pos);

// Length of the White_Space character that ends at `end` (exclusive), or 0.
size_t white_space_length_before(std::string_view text, size_t end);

// Control characters in printed text: the bytes below 0x20, 0x7F, and the C1 controls
// U+0080..U+009F (as their two UTF-8 bytes). Text quoted from a file or a path must not
// drive the terminal of whoever reads the report, nor split one line of it in two.
// True when `text` holds one; plain text is scanned eight bytes at a time.
bool has_control_characters(std::string_view text);

// Appends `text` with each control character written as an escape: `\n`, `\r`, `\t`, and
// `\xHH` for the others (the code point, as Python's repr shows it). Text without control
// characters is appended unchanged. With `keep_newlines`, a newline stays one.
void append_escaped(std::string& out, std::string_view text, bool keep_newlines = false);
std::string escape_control_characters(std::string_view text, bool keep_newlines = false);

// `text` cut after `max_characters` characters (code points), with "..." appended when
// anything was cut: a token quoted in a one-line error may be megabytes long.
std::string excerpt(std::string_view text, size_t max_characters = 60);

}  // namespace tarn
