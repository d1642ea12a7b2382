// Reading a whole file into memory, with the system's reason on failure.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarn {

// The whole content of the file at `path` (a byte string), or an error whose message is
// the system's description of the failure (strerror text). A file longer than
// `max_size` bytes fails with "file too large" before it is read.
Result<std::string> read_whole_file(std::string_view path, size_t max_size);
// The same into `content`, whose memory is reused: the view is of its first bytes, and
// `content` may be longer than the file. `is_regular`, when given, is set to whether the
// file opened was a regular file.
Result<std::string_view> read_whole_file(std::string_view path, size_t max_size, std::string& content,
                                         bool* is_regular = nullptr);

// True when `path` names a regular file, following symbolic links; any failure to
// query it counts as no.
bool is_regular_file(std::string_view path);

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace tarn
