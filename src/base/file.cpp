// Whole-file reads and file-status queries on byte-string paths.
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

Result<std::string_view> read_whole_file(std::string_view path, size_t max_size, std::string& content,
                                         bool* is_regular) {
  const CPath c_path(path);
  FileDescriptor fd(::open(c_path.get(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{system_error_text(errno), {}};
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return Error{system_error_text(errno), {}};
  if (S_ISDIR(status.st_mode)) return Error{system_error_text(EISDIR), {}};
  const bool regular = S_ISREG(status.st_mode);
  if (is_regular != nullptr) *is_regular = regular;

  // The size from fstat is only a first guess: the file may grow or shrink while it is
  // read, and pipes and devices report 0.
  const size_t expected = regular ? static_cast<size_t>(status.st_size) : 0;
  if (expected > max_size) return Error{"file too large", {}};
  // `content` only ever grows, so a reused buffer is not cleared again for every file;
  // `window` is how much of it this read may fill.
  size_t window = expected + 1 > max_size ? max_size : expected + 1;
  if (content.size() < window) content.resize(window);
  size_t used = 0;
  while (true) {
    if (used == window) {
      if (window >= max_size) {
        // Full at the limit: one more byte means the file is over it.
        char probe;
        ssize_t n;
        do n = ::read(fd.get(), &probe, 1);
        while (n < 0 && errno == EINTR);
        if (n < 0) return Error{system_error_text(errno), {}};
        if (n > 0) return Error{"file too large", {}};
        break;
      }
      window = std::min(max_size, std::max<size_t>(window * 2, 4096));
      if (content.size() < window) content.resize(window);
    }
    const ssize_t n = ::read(fd.get(), content.data() + used, window - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno), {}};
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    // A regular file reads short only at its end: one that ends where its status said
    // needs no further read to find that out, which spares a system call per file.
    if (regular && used == expected && used < window) break;
  }
  return std::string_view(content.data(), used);
}

bool is_regular_file(std::string_view path) {
  struct stat status;
  return ::stat(CPath(path).get(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace tarn
