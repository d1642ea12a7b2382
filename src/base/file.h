// Reading a whole file into memory, with the system's reason on failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarn {

// What a read checks as it goes, so that a bad file is refused without being held whole.
struct ReadOptions {
  // The text must be UTF-8; reading stops at the first byte that is not.
  bool utf8 = false;
  // Only the text up to and including its first NUL byte is kept: the parser refuses a
  // text with a NUL whatever else it holds. The rest is still read through (and checked
  // for UTF-8), in a window of bounded size, so every other outcome stays the same.
  bool keep_to_first_nul = false;
  // A file that cannot be opened fails with an empty message, for a caller that looks at
  // the status alone (a search over candidate names, most of them missing).
  bool quiet_open_failure = false;
};

// Why a read failed, for callers that treat some failures alike.
enum class ReadFailure : uint8_t { None, Open, NotRegular, TooLarge, Io, NotUtf8 };
struct ReadStatus {
  ReadFailure failure = ReadFailure::None;
  int error_number = 0;  // errno of the call that failed, when one did
};

// The whole content of the regular file at `path` (a byte string), or an error whose
// message is the system's description of the failure (strerror text). The file is opened
// without blocking and must be a regular file once open: a FIFO, a socket or a device put
// in its place fails with "not a regular file" instead of hanging the read. A file longer
// than `max_size` bytes fails with "file too large" before it is read; with `utf8`, one
// that is not UTF-8 fails with "stream did not contain valid UTF-8".
Result<std::string> read_whole_file(std::string_view path, size_t max_size);
// The same into `content`, whose memory is reused: the view is of its first bytes, and
// `content` may be longer than the file. `status`, when given, tells why a read failed.
Result<std::string_view> read_whole_file(std::string_view path, size_t max_size, std::string& content,
                                         const ReadOptions& options = {}, ReadStatus* status = nullptr);

// Everything an open descriptor gives until its end (a pipe, standard input), in the
// same way; it blocks as the descriptor does.
Result<std::string_view> read_descriptor(int fd, size_t max_size, std::string& content,
                                         const ReadOptions& options = {}, ReadStatus* status = nullptr);

// True when `path` names a regular file, following symbolic links; any failure to
// query it counts as no.
bool is_regular_file(std::string_view path);

// The system's text for an errno value.
std::string system_error_text(int error_number);

// Writes all of `text` to `fd`, resuming after interruptions; 0, or the errno of the write
// that failed (a full disk, a closed descriptor, a pipe with no reader when SIGPIPE is
// ignored).
int write_all(int fd, std::string_view text);

}  // namespace tarn
