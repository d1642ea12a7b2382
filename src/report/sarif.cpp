// The `sarif` format: a SARIF 2.1.0 log with one run, the tool's rules and a result per
// finding.
#include <nlohmann/json.hpp>

#include "report/writers.h"

namespace tarn::report {
namespace {

using Json = nlohmann::ordered_json;

// A path as a URI reference: relative ones as they are, absolute ones as file URIs; every
// byte outside the unreserved set and "/" percent-encoded (non-ASCII bytes included, so
// a path that is not UTF-8 still makes a valid URI).
std::string path_uri(const std::string& path) {
  std::string out = path.starts_with('/') ? "file://" : "";
  constexpr char Hex[] = "0123456789ABCDEF";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                       c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += Hex[byte >> 4];
      out += Hex[byte & 0xf];
    }
  }
  return out;
}

Json rule_descriptors() {
  Json rules = Json::array();
  for (const std::string_view code : RuleCodes) {
    rules.push_back(Json{
        {"id", code},
        {"name", rule_name(code)},
        {"shortDescription", {{"text", rule_summary(code)}}},
        {"fullDescription", {{"text", rule_explanation(code)}}},
        // What code-scanning tools show as the rule's help: its documentation file.
        {"help", {{"text", rule_explanation(code)}}},
        {"defaultConfiguration", {{"level", "error"}}},
    });
  }
  return rules;
}

class SarifWriter final : public ReportWriter {
 public:
  explicit SarifWriter(ReportContext context) : context_(std::move(context)) {}

  bool write(const Report& report, ReportOutput& out) override {
    Buffer buffer(out);
    const Json driver = {
        {"name", "tarn-python"},
        {"version", context_.version},
        {"rules", rule_descriptors()},
    };
    // The results are written one by one into the run's text rather than gathered into
    // one document first: a large report would be held twice over.
    buffer += "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n";
    buffer += "  \"version\": \"2.1.0\",\n  \"runs\": [\n    {\n      \"tool\": {\"driver\": ";
    buffer += driver.dump(-1, ' ', false, Json::error_handler_t::replace);
    buffer += "},\n      \"columnKind\": \"utf16CodeUnits\",\n      \"results\": [";
    SourceLines sources(context_);
    bool first = true;
    for (const auto& list : report.files) {
      if (list.empty()) continue;
      const std::string uri = path_uri(relative_path(context_.working_directory, list.front().path));
      std::string quoted_uri;
      append_json_string(quoted_uri, uri);
      for (const auto& diagnostic : list) {
        // Written field by field, as the JSON format's findings are.
        const auto rule = rule_of(diagnostic.code.view());
        std::string& text = buffer.text();
        text += first ? "\n        " : ",\n        ";
        text += "{\"ruleId\":";
        append_json_string(text, diagnostic.code.view());
        if (rule) {
          text += ",\"ruleIndex\":";
          append_json_number(text, static_cast<size_t>(*rule));
        }
        text += ",\"level\":\"error\",\"message\":{\"text\":";
        append_json_string(text, diagnostic.message.view());
        text += "},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":";
        text += quoted_uri;
        text += "},\"region\":{\"startLine\":";
        append_json_number(text, diagnostic.row);
        text += ",\"startColumn\":";
        append_json_number(text, column(sources, diagnostic.path, diagnostic.row, diagnostic.column));
        text += ",\"endLine\":";
        append_json_number(text, diagnostic.end_row);
        text += ",\"endColumn\":";
        append_json_number(text, column(sources, diagnostic.path, diagnostic.end_row, diagnostic.end_column));
        text += "}}}]}";
        first = false;
        if (!buffer.maybe_flush()) return false;
      }
    }
    buffer += first ? "]\n    }\n  ]\n}\n" : "\n      ]\n    }\n  ]\n}\n";
    return buffer.flush();
  }

 private:
  // A byte column as UTF-16 code units, the column kind the log declares; counted in
  // bytes when the source line cannot be had (then ASCII text is still right).
  static uint32_t column(SourceLines& sources, std::string_view path, uint32_t row, uint32_t byte_column) {
    const auto line = sources.line(path, row);
    return line ? utf16_column(*line, byte_column) : byte_column;
  }

  ReportContext context_;
};

}  // namespace

std::unique_ptr<ReportWriter> make_sarif_writer(ReportContext context) {
  return std::make_unique<SarifWriter>(std::move(context));
}

}  // namespace tarn::report
