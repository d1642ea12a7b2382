// Whole-file reads and file-status queries on byte-string paths.
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/utf8.h"

namespace tarn {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A path with its terminating zero: the usual short path on the stack, a long one in a
// heap copy. Every checked file is opened and every directory above it queried, so a
// heap copy each was thousands of allocations per run.
class CPath {
 public:
  explicit CPath(std::string_view path) {
    if (path.size() < sizeof local_) {
      std::memcpy(local_, path.data(), path.size());
      local_[path.size()] = '\0';
    } else {
      long_.assign(path);
    }
  }
  const char* get() const { return long_.empty() ? local_ : long_.c_str(); }

 private:
  char local_[512];
  std::string long_;
};

}  // namespace

std::string system_error_text(int error_number) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return text;
}

Result<std::string> read_whole_file(std::string_view path, size_t max_size) {
  std::string content;
  auto read = read_whole_file(path, max_size, content);
  if (!read) return std::move(read).error();
  content.resize(read->size());
  return content;
}

namespace {

constexpr std::string_view NotUtf8Text = "stream did not contain valid UTF-8";

// A larger file is read this much at a time, each piece checked before the next is read:
// a file that fails at its start (a gigabyte of bytes that are not text) costs one piece of
// memory, and the buffer's pages are touched only as the file fills them.
constexpr size_t PieceSize = size_t{16} << 20;

// Reads from `fd` to its end. `expected` is the size a regular file's status gave, or
// none for a pipe or a device; it is only a first guess, as the file may grow or shrink
// while it is read.
Result<std::string_view> read_to_end(int fd, size_t max_size, std::optional<size_t> expected,
                                     std::string& content, const ReadOptions& options, ReadStatus* status) {
  const auto fail = [status](ReadFailure failure, int error_number, std::string_view message) {
    if (status != nullptr) *status = {failure, error_number};
    return Error{std::string(message), {}};
  };
  const auto read_some = [fd](char* at, size_t size) {
    ssize_t n;
    do n = ::read(fd, at, size);
    while (n < 0 && errno == EINTR);
    return n;
  };
  // `window` is how much of `content` this read may fill so far. `content` only ever
  // grows, so a reused buffer is not cleared again for every file.
  size_t window = expected ? std::min(max_size, *expected + 1) : std::min<size_t>(max_size, 4096);
  const bool by_pieces = window > PieceSize;
  if (by_pieces) {
    // Reserved, not filled: the pages come as the file is read.
    content.reserve(window);
    window = PieceSize;
  }
  if (content.size() < window) content.resize(window);
  size_t used = 0;
  size_t checked = 0;  // the prefix known to be whole UTF-8 sequences without a NUL
  while (true) {
    if (used == window) {
      if (window >= max_size) {
        // Full at the limit: one more byte means the file is over it.
        char probe;
        const ssize_t n = read_some(&probe, 1);
        if (n < 0) return fail(ReadFailure::Io, errno, system_error_text(errno));
        if (n > 0) return fail(ReadFailure::TooLarge, 0, "file too large");
        break;
      }
      window = std::min(max_size, window + std::min(std::max<size_t>(window, 4096), PieceSize));
      if (content.size() < window) content.resize(window);
    }
    const ssize_t n = read_some(content.data() + used, window - used);
    if (n < 0) return fail(ReadFailure::Io, errno, system_error_text(errno));
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (by_pieces && (options.utf8 || options.keep_to_first_nul)) {
      const std::string_view fresh(content.data() + checked, used - checked);
      const size_t whole = options.utf8 ? utf8_valid_prefix(fresh) : fresh.size();
      // A sequence may be cut by the end of what was read so far; one that has all its
      // bytes and still is not whole is the first bad byte.
      if (fresh.size() - whole >= 4) return fail(ReadFailure::NotUtf8, 0, NotUtf8Text);
      if (options.keep_to_first_nul) {
        if (const void* nul = std::memchr(fresh.data(), 0, whole)) {
          const size_t cut = static_cast<size_t>(static_cast<const char*>(nul) - content.data()) + 1;
          // The rest goes through one piece of room after the kept text; the bytes of
          // a sequence cut at a piece's end move to the front of the next.
          if (content.size() < cut + PieceSize) content.resize(cut + PieceSize);
          char* const scratch = content.data() + cut;
          size_t carried = used - cut;
          size_t total = used;
          while (true) {
            const std::string_view rest(scratch, carried);
            const size_t ok = options.utf8 ? utf8_valid_prefix(rest) : rest.size();
            if (rest.size() - ok >= 4) return fail(ReadFailure::NotUtf8, 0, NotUtf8Text);
            std::memmove(scratch, scratch + ok, carried - ok);
            carried -= ok;
            const ssize_t got = read_some(scratch + carried, PieceSize - carried);
            if (got < 0) return fail(ReadFailure::Io, errno, system_error_text(errno));
            if (got == 0) break;
            carried += static_cast<size_t>(got);
            total += static_cast<size_t>(got);
            if (total > max_size) return fail(ReadFailure::TooLarge, 0, "file too large");
          }
          if (options.utf8 && !is_valid_utf8(std::string_view(scratch, carried))) {
            return fail(ReadFailure::NotUtf8, 0, NotUtf8Text);
          }
          return std::string_view(content.data(), cut);
        }
      }
      checked += whole;
    }
    // A regular file reads short only at its end: one that ends where its status said
    // needs no further read to find that out, which spares a system call per file.
    if (expected && used == *expected && used < window) break;
  }
  if (options.utf8 && !is_valid_utf8(std::string_view(content.data() + checked, used - checked))) {
    return fail(ReadFailure::NotUtf8, 0, NotUtf8Text);
  }
  return std::string_view(content.data(), used);
}

}  // namespace

Result<std::string_view> read_whole_file(std::string_view path, size_t max_size, std::string& content,
                                         const ReadOptions& options, ReadStatus* status) {
  const auto fail = [status](ReadFailure failure, int error_number, std::string message) {
    if (status != nullptr) *status = {failure, error_number};
    return Error{std::move(message), {}};
  };
  const CPath c_path(path);
  // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly for ever: the file may
  // have been swapped for one since it was found. The descriptor's own status then
  // decides, so no second look at the path can be raced.
  FileDescriptor fd(::open(c_path.get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error_number = errno;
    return fail(ReadFailure::Open, error_number,
                options.quiet_open_failure ? std::string() : system_error_text(error_number));
  }
  struct stat file_status;
  if (::fstat(fd.get(), &file_status) != 0) return fail(ReadFailure::Io, errno, system_error_text(errno));
  if (S_ISDIR(file_status.st_mode)) return fail(ReadFailure::NotRegular, EISDIR, system_error_text(EISDIR));
  if (!S_ISREG(file_status.st_mode)) return fail(ReadFailure::NotRegular, 0, "not a regular file");
  const size_t expected = static_cast<size_t>(file_status.st_size);
  if (expected > max_size) return fail(ReadFailure::TooLarge, 0, "file too large");
  return read_to_end(fd.get(), max_size, expected, content, options, status);
}

Result<std::string_view> read_descriptor(int fd, size_t max_size, std::string& content,
                                         const ReadOptions& options, ReadStatus* status) {
  return read_to_end(fd, max_size, std::nullopt, content, options, status);
}

bool is_regular_file(std::string_view path) {
  struct stat status;
  return ::stat(CPath(path).get(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace tarn

namespace tarn {

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace tarn
