// Writing the report to standard output, or to a named file through a temporary file or
// directly.
#include "main/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/file.h"
#include "base/paths.h"
#include "base/temporary_files.h"

namespace tarn {

namespace {

Error write_error(std::string_view path, int error_number) {
  return Error{"failed to write " + display_path(path), {system_error_text(error_number)}};
}

// Whether a rename may replace what `lstat` found: only a file that is the runner's own
// and nothing else's name.
bool replaceable(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

}  // namespace

Result<OutputFile> OutputFile::create(std::string path) {
  struct stat status;
  const bool exists = ::lstat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return write_error(path, errno);
  if (exists && !replaceable(status)) return open_directly(std::move(path));
  // The temporary file sits beside the target so that the rename stays on one file
  // system, which is what makes it atomic.
  const auto parent = lexical_parent(path);
  std::string temporary = join_path(parent.value_or(""), ".tarn-python-report-XXXXXX");
  int handle;
  const int fd = make_temporary_file(temporary, handle);
  if (fd < 0) {
    const int error = errno;
    // A file of one's own in a directory one cannot write is written as it is.
    if (exists && (error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG)) {
      return open_directly(std::move(path));
    }
    return write_error(path, error);
  }
  // mkstemp makes the file private; a report is an ordinary file, as the shell's
  // redirection would have made it, or keeps the mode of the one it replaces.
  mode_t mode;
  if (exists) {
    mode = status.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  return OutputFile(std::move(path), std::move(temporary), fd, handle);
}

Result<OutputFile> OutputFile::open_directly(std::string path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return write_error(path, errno);
  return OutputFile(std::move(path), std::string(), fd, -1);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      handle_(std::exchange(other.handle_, -1)),
      sink_(other.sink_) {
  other.temporary_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  forget_temporary_file(handle_);
}

Result<bool> OutputFile::commit() {
  if (sink_.failed()) return write_error(path_, sink_.error_number());
  const int fd = std::exchange(fd_, -1);
  if (temporary_.empty()) {
    if (::close(fd) != 0) return write_error(path_, errno);
    return true;
  }
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    return write_error(path_, error);
  }
  if (::close(fd) != 0) return write_error(path_, errno);
  // Looked at again: what appeared at the name since (a device, a link) is not replaced
  // but written, from the finished temporary file.
  struct stat status;
  if (::lstat(path_.c_str(), &status) == 0 && !replaceable(status)) {
    auto direct = open_directly(path_);
    if (!direct) return std::move(direct).error();
    auto text = read_whole_file(temporary_, std::numeric_limits<size_t>::max());
    if (!text) return write_error(path_, EIO);
    direct->sink().write(*text);
    return direct->commit();
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return write_error(path_, errno);
  temporary_.clear();
  return true;
}

}  // namespace tarn
