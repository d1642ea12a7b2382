// Writing the report to standard output or, through a temporary file, to a named file.
#include "main/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.h"
#include "base/paths.h"

namespace tarn {

namespace {

Error write_error(std::string_view path, int error_number) {
  return Error{"failed to write " + display_path(path), {system_error_text(error_number)}};
}

}  // namespace

Result<OutputFile> OutputFile::create(std::string path) {
  // The temporary file sits beside the target so that the rename stays on one file
  // system, which is what makes it atomic.
  const auto parent = lexical_parent(path);
  std::string temporary = join_path(parent.value_or(""), ".tarn-python-report-XXXXXX");
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return write_error(path, errno);
  // mkstemp makes the file private; a report is an ordinary file, as the shell's
  // redirection would have made it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return OutputFile(std::move(path), std::move(temporary), fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      sink_(other.sink_) {
  other.temporary_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<bool> OutputFile::commit() {
  if (sink_.failed()) return write_error(path_, sink_.error_number());
  const int fd = std::exchange(fd_, -1);
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    return write_error(path_, error);
  }
  if (::close(fd) != 0) return write_error(path_, errno);
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return write_error(path_, errno);
  temporary_.clear();
  return true;
}

}  // namespace tarn
