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

// A report file: written to a temporary file in the target's directory and renamed over
// the target by `commit`, so that a reader sees the old file or the whole new one. The
// temporary file is removed when the report is not committed.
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
  OutputFile(std::string path, std::string temporary, int fd)
      : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), sink_(fd) {}

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  Sink sink_;
};

}  // namespace tarn
