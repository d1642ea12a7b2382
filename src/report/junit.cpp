// The `junit` format: JUnit XML with a test suite per file and a failing test case per
// finding, for CI systems that show test results.
#include <pugixml.hpp>

#include "base/paths.h"
#include "report/writers.h"

namespace tarn::report {
namespace {

// XML 1.0 has no way to write most C0 control characters, not even as references: they
// are shown as U+FFFD. Everything else is left to the library's escaping.
std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

class StringSink final : public pugi::xml_writer {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

class JunitWriter final : public ReportWriter {
 public:
  bool write(const Report& report, ReportOutput& out) override {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto suites = document.append_child("testsuites");
    suites.append_attribute("name") = "tarn-python";
    suites.append_attribute("tests") = static_cast<unsigned long long>(report.total);
    suites.append_attribute("failures") = static_cast<unsigned long long>(report.total);
    suites.append_attribute("errors") = 0;
    for (const auto& list : report.files) {
      if (list.empty()) continue;
      const std::string path = xml_text(display_path(list.front().path));
      auto suite = suites.append_child("testsuite");
      suite.append_attribute("name") = path.c_str();
      suite.append_attribute("tests") = static_cast<unsigned long long>(list.size());
      suite.append_attribute("failures") = static_cast<unsigned long long>(list.size());
      suite.append_attribute("errors") = 0;
      for (const auto& diagnostic : list) {
        const std::string code(diagnostic.code.view());
        const std::string position = std::to_string(diagnostic.row) + ":" + std::to_string(diagnostic.column);
        const std::string message = xml_text(diagnostic.message.view());
        auto test = suite.append_child("testcase");
        test.append_attribute("name") = (code + " at " + position).c_str();
        test.append_attribute("classname") = path.c_str();
        test.append_attribute("file") = path.c_str();
        test.append_attribute("line") = diagnostic.row;
        auto failure = test.append_child("failure");
        failure.append_attribute("message") = message.c_str();
        failure.append_attribute("type") = code.c_str();
        failure.text() = (path + ":" + position + ": " + code + " - " + message).c_str();
      }
    }
    std::string text;
    StringSink sink(text);
    document.save(sink, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out.write(text);
  }
};

}  // namespace

std::unique_ptr<ReportWriter> make_junit_writer() { return std::make_unique<JunitWriter>(); }

}  // namespace tarn::report
