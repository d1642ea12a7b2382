// The JSON formats: `json` (one array of findings), `json-lines` (one finding per line),
// `gitlab` (a GitLab Code Quality report).
#include <map>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/paths.h"
#include "report/writers.h"

namespace tarn::report {
namespace {

using Json = nlohmann::ordered_json;

// Messages are UTF-8, as the sources are; paths are shown in display form. Replacing
// what is not UTF-8 still keeps a path from some other source from ending the report.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json position(uint32_t row, uint32_t column) { return Json{{"row", row}, {"column", column}}; }

class JsonWriter final : public ReportWriter {
 public:
  explicit JsonWriter(bool lines) : lines_(lines) {}

  bool write(const Report& report, ReportOutput& out) override {
    Buffer buffer(out);
    if (!lines_) buffer += report.total == 0 ? "[]\n" : "[\n";
    bool first = true;
    for (const auto& list : report.files) {
      if (list.empty()) continue;
      const std::string shown_path = display_path(list.front().path);
      for (const auto& diagnostic : list) {
        // Each finding is made and written on its own: a document of the whole report
        // would hold every finding twice over before the first byte went out.
        const Json finding = {
            {"code", diagnostic.code.view()},
            {"message", diagnostic.message.view()},
            {"filename", shown_path},
            {"location", position(diagnostic.row, diagnostic.column)},
            {"end_location", position(diagnostic.end_row, diagnostic.end_column)},
            {"fix", nullptr},
        };
        if (!lines_) buffer += first ? "  " : ",\n  ";
        buffer += dump(finding);
        if (lines_) buffer += '\n';
        first = false;
        if (!buffer.maybe_flush()) return false;
      }
    }
    if (!lines_ && report.total > 0) buffer += "\n]\n";
    return buffer.flush();
  }

 private:
  bool lines_;
};

class GitlabWriter final : public ReportWriter {
 public:
  explicit GitlabWriter(ReportContext context) : context_(std::move(context)) {}

  bool write(const Report& report, ReportOutput& out) override {
    Buffer buffer(out);
    buffer += report.total == 0 ? "[]\n" : "[\n";
    bool first = true;
    for (const auto& list : report.files) {
      if (list.empty()) continue;
      const std::string path = display_path(relative_path(context_.working_directory, list.front().path));
      // The rank of a finding among those of its file with the same code and message,
      // in report order.
      std::map<std::tuple<std::string_view, std::string_view>, size_t> seen;
      for (const auto& diagnostic : list) {
        const size_t rank = seen[{diagnostic.code.view(), diagnostic.message.view()}]++;
        const Json finding = {
            {"description", std::string(diagnostic.code.view()) + " - " + std::string(diagnostic.message.view())},
            {"check_name", diagnostic.code.view()},
            {"fingerprint", gitlab_fingerprint(path, diagnostic.code.view(), diagnostic.message.view(), rank)},
            {"severity", "major"},
            {"location", {{"path", path}, {"lines", {{"begin", diagnostic.row}, {"end", diagnostic.end_row}}}}},
        };
        buffer += first ? "  " : ",\n  ";
        buffer += dump(finding);
        first = false;
        if (!buffer.maybe_flush()) return false;
      }
    }
    if (report.total > 0) buffer += "\n]\n";
    return buffer.flush();
  }

 private:
  ReportContext context_;
};

}  // namespace

std::unique_ptr<ReportWriter> make_json_writer(bool lines) { return std::make_unique<JsonWriter>(lines); }

std::unique_ptr<ReportWriter> make_gitlab_writer(ReportContext context) {
  return std::make_unique<GitlabWriter>(std::move(context));
}

}  // namespace tarn::report
