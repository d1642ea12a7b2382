// Entry point: the command line, the run, the printed report and the exit status.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/text_size.h"
#include "base/version.h"
#include "diagnostics/diagnostics.h"
#include "fix/engine.h"
#include "report/report.h"
#include "run/run.h"

namespace {

constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitFailure = 2;

constexpr std::string_view Version = TARN_VERSION;

// Writes all of `text` to `fd`; false when a write failed (a closed pipe, a full disk).
// Such a failure ends the output silently: there is nowhere left to report it.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Selector values are compared with rule codes as text, so they must be text: a value
// that is not UTF-8 is a usage error, reported by the argument parser like any other.
CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return tarn::is_valid_utf8(value) ? std::string() : "Invalid UTF-8 in value";
      },
      "", "UTF-8");
}

CLI::Option* add_selector_option(CLI::App& command, const std::string& name,
                                 std::vector<std::string>& values, const std::string& help) {
  // One value per occurrence, taken verbatim: no splitting at commas, and a following
  // word is a path, not a second value.
  return command.add_option(name, values, help)
      ->type_name("RULE_CODE")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(utf8_text());
}

// Standard output as a report's destination.
class StandardOutput final : public tarn::ReportOutput {
 public:
  bool write(std::string_view text) override { return write_all(STDOUT_FILENO, text); }
};

// How `check` prints its report.
struct ReportOptions {
  std::string format = "text";
  bool statistics = false;
  std::string color = "auto";
};

// Styles only for a terminal, and only when the user has not asked for none
// (https://no-color.org: a NO_COLOR that is set and not empty).
bool use_color(std::string_view choice) {
  if (choice == "always") return true;
  if (choice == "never") return false;
  const char* no_color = std::getenv("NO_COLOR");
  return ::isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || *no_color == '\0');
}

tarn::ReportContext report_context(const ReportOptions& options) {
  tarn::ReportContext context;
  // The files are read again for the formats that show or measure source lines; a file
  // that cannot be read then just goes without.
  context.source = [](std::string_view path) -> std::optional<std::string> {
    auto text = tarn::read_whole_file(path, std::numeric_limits<tarn::TextSize>::max());
    if (!text) return std::nullopt;
    return std::move(*text);
  };
  std::error_code error;
  context.working_directory = std::filesystem::current_path(error).string();
  context.version = Version;
  context.color = use_color(options.color);
  return context;
}

int report_findings(const tarn::Report& report, const ReportOptions& options) {
  tarn::ReportContext context = report_context(options);
  const auto writer = options.statistics
                          ? tarn::make_statistics_writer(std::move(context))
                          : tarn::make_report_writer(*tarn::output_format_named(options.format),
                                                     std::move(context));
  // A failed write ends the output; there is nowhere left to report it.
  StandardOutput out;
  writer->write(report, out);
  return report.total == 0 ? ExitClean : ExitFindings;
}

int report(const tarn::Result<tarn::Report>& result, const ReportOptions& options) {
  if (!result) {
    write_all(STDERR_FILENO, "error: " + result.error().display() + "\n");
    return ExitFailure;
  }
  return report_findings(*result, options);
}

// The json formats show each finding's fix: a check that applies none, which like any
// check ends at the first file in path order that fails.
int report_with_fixes(tarn::Result<tarn::FixReport> result, const ReportOptions& options) {
  if (!result) {
    write_all(STDERR_FILENO, "error: " + result.error().display() + "\n");
    return ExitFailure;
  }
  tarn::Report report;
  for (auto& file : result->files) {
    if (file.error) {
      write_all(STDERR_FILENO, "error: " + file.error->display() + "\n");
      return ExitFailure;
    }
    report.total += file.remaining.size();
    if (file.remaining.empty()) continue;
    report.files.push_back(std::move(file.remaining));
    report.fixes.push_back(std::move(file.shown));
  }
  return report_findings(report, options);
}

// --fix and --diff. A file that cannot be fixed is named on standard error and left as
// it was; the others are fixed all the same, and the status says 2.
int report_fixes(tarn::Result<tarn::FixReport> result, bool diff, const ReportOptions& options) {
  if (!result) {
    write_all(STDERR_FILENO, "error: " + result.error().display() + "\n");
    return ExitFailure;
  }
  tarn::FixReport& fixes = *result;
  std::string errors;
  for (const auto& file : fixes.files) {
    if (file.error) errors += "error: " + file.error->display() + "\n";
  }
  int status = ExitClean;
  if (diff) {
    // Only the diff goes to standard output, so that it can be applied as it is.
    std::string out;
    for (const auto& file : fixes.files) out += file.diff;
    if (!write_all(STDOUT_FILENO, out)) return ExitFailure;
    const size_t count = fixes.fixed;
    if (count > 0) errors += "would fix " + std::to_string(count) + (count == 1 ? " error.\n" : " errors.\n");
    status = out.empty() ? ExitClean : ExitFindings;
  } else {
    tarn::Report report;
    report.fixed = fixes.fixed;
    for (auto& file : fixes.files) {
      report.total += file.remaining.size();
      if (file.remaining.empty()) continue;
      report.files.push_back(std::move(file.remaining));
      report.fixes.push_back(std::move(file.shown));
    }
    status = report_findings(report, options);
  }
  write_all(STDERR_FILENO, errors);
  return fixes.failed ? ExitFailure : status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("an extremely fast python linter with custom rules.", "tarn-python");
  app.set_version_flag("-V,--version", "tarn-python " + std::string(Version), "Print version");
  app.require_subcommand(1);

  CLI::App* check = app.add_subcommand("check", "");
  std::vector<std::string> paths;
  std::vector<std::string> select;
  std::vector<std::string> extend_select;
  std::vector<std::string> ignore;
  check->add_option("paths", paths, "List of files or directories to check [default: .]")
      ->type_name("PATH");
  CLI::Option* select_option = add_selector_option(
      *check, "--select", select,
      "Comma-free list of rule codes or prefixes to enable (replaces the configured selection)");
  add_selector_option(*check, "--extend-select", extend_select,
                      "Rule codes or prefixes to enable on top of the selection");
  add_selector_option(*check, "--ignore", ignore, "Rule codes or prefixes to disable");
  ReportOptions report_options;
  const auto& format_names = tarn::output_format_names();
  check->add_option("--output-format", report_options.format,
                    "How findings are printed: text (default), full (with the source line), json, "
                    "json-lines, sarif, github, gitlab or junit")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::vector<std::string>(format_names.begin(), format_names.end())));
  check->add_flag("--statistics", report_options.statistics,
                  "Print, instead of the findings, how many there are of each code, most frequent first");
  check->add_option("--color", report_options.color,
                    "Colour the report: auto (on a terminal, unless NO_COLOR is set; default), always or "
                    "never")
      ->type_name("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));

  bool fix = false;
  bool unsafe_fixes = false;
  bool diff = false;
  check->add_flag("--fix", fix, "Apply fixes to resolve lint violations");
  check->add_flag("--unsafe-fixes", unsafe_fixes,
                  "Include fixes that may not retain the original intent of the code (with --fix or --diff)");
  check->add_flag("--diff", diff,
                  "Avoid writing any fixed files back; instead, output a diff for each changed file to stdout");

  CLI::App* help = app.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  std::vector<std::string> help_topics;
  help->add_option("subcommand", help_topics)->type_name("COMMAND");

  if (argc <= 1) {
    write_all(STDERR_FILENO, app.help());
    return ExitFailure;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests arrive as "errors" with exit code 0.
    if (e.get_exit_code() == 0) {
      app.exit(e, std::cout, std::cerr);
      std::cout.flush();
      return ExitClean;
    }
    app.exit(e, std::cout, std::cerr);
    std::cerr.flush();
    return ExitFailure;
  }

  if (help->parsed()) {
    CLI::App* topic = &app;
    std::string usage_name = "tarn-python";
    for (const auto& name : help_topics) {
      CLI::App* named = name == "check" ? check : (name == "help" ? help : nullptr);
      if (!named) {
        write_all(STDERR_FILENO, "error: unrecognized subcommand '" + name + "'\n");
        return ExitFailure;
      }
      topic = named;
      usage_name = "tarn-python " + name;
    }
    // App::help() would describe the subcommand just parsed (`help` itself); the
    // formatter describes the one asked for.
    write_all(STDOUT_FILENO, app.get_formatter()->make_help(topic, usage_name,
                                                            CLI::AppFormatMode::Normal));
    return ExitClean;
  }

  tarn::RuleSelection cli_selection;
  if (select_option->count() > 0) cli_selection.select = std::move(select);
  cli_selection.extend_select = std::move(extend_select);
  cli_selection.ignore = std::move(ignore);
  if (paths.empty()) paths.push_back(".");

  // Only the json formats show fixes without applying them; a plain check makes none.
  const bool show_fixes = !report_options.statistics &&
                          (report_options.format == "json" || report_options.format == "json-lines");
  // A plain check's report is kept to the end, whose _Exit gives its memory back at once.
  std::optional<tarn::Result<tarn::Report>> checked;
  int status;
  if (fix || diff) {
    tarn::FixOptions options{unsafe_fixes, diff};
    options.show = show_fixes;
    status = report_fixes(tarn::run_fixes(paths, cli_selection, options), diff, report_options);
  } else if (show_fixes) {
    tarn::FixOptions options;
    options.apply = false;
    options.show = true;
    status = report_with_fixes(tarn::run_fixes(paths, cli_selection, options), report_options);
  } else {
    checked.emplace(tarn::run(paths, cli_selection));
    status = report(*checked, report_options);
  }
  // A report can hold a hundred thousand findings and more: the process is ending, so
  // its memory goes back to the system at once instead of finding by finding.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
