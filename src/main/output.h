// Where the report goes: standard output, or a file that appears only once written whole.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "base/file.h"
#include "base/result.h"
#include "report/report.h"

namespace tarn {

// A report's destination by its file descriptor. A failed write is remembered and ends
// further output; for standard output that failure has nowhere to be reported, for a
// file it fails the run.
class Sink final : public ReportOutput {
 public:
  explicit Sink(int fd) : fd_(fd) {}
  bool write(std::string_view text) override {
    if (failed_) return false;
    if (const int error = write_all(fd_, text); error != 0) {
      failed_ = true;
      error_ = error;
    }
    return !failed_;
  }
  bool failed() const { return failed_; }
  int error_number() const { return error_; }

 private:
  int fd_;
  bool failed_ = false;
  int error_ = 0;
};

// A report file. A regular file of one link that this user owns, or a name where nothing
// is, gets a temporary file in its directory renamed over it by `commit`, so that a reader
// sees the old file or the whole new one (the old one's mode kept). Anything else (a
// device, a FIFO, a symbolic link, a file of several links or of another owner) is opened
// and written, truncated first, as a shell's redirection would: never replaced. The
// temporary file is removed when the report is not committed, or on SIGINT or SIGTERM.
class OutputFile {
 public:
  static Result<OutputFile> create(std::string path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  Sink& sink() { return sink_; }
  // Flushes, closes and renames; the error names the target and the system's reason.
  Result<bool> commit();

 private:
  // Opens `path` as a shell's `>` does.
  static Result<OutputFile> open_directly(std::string path);
  OutputFile(std::string path, std::string temporary, int fd, int handle)
      : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), handle_(handle), sink_(fd) {}

  std::string path_;
  std::string temporary_;  // empty when the target is written directly
  int fd_ = -1;
  int handle_ = -1;  // the temporary's entry for the signal handler
  Sink sink_;
};

}  // namespace tarn
