// Entry point: the command line, the run, the printed report and the exit status.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "diagnostics/diagnostics.h"
#include "run/run.h"

namespace {

constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitFailure = 2;

// Writes all of `text` to `fd`; 0, or the errno of the write that failed (a full disk, a
// closed descriptor, a pipe with no reader when SIGPIPE is ignored).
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

// A report nobody received is a failure, never a clean or a findings status.
int output_failed(int error) {
  write_all(STDERR_FILENO, "error: failed to write output: " + tarn::system_error_text(error) + "\n");
  return ExitFailure;
}

// Writes `text` to standard output; the status to end with when that failed.
std::optional<int> write_output(std::string_view text) {
  if (const int error = write_all(STDOUT_FILENO, text); error != 0) return output_failed(error);
  return std::nullopt;
}

// Error lines are one line each, and their text can quote a file: escaped like the report.
void write_error_line(std::string_view text) {
  std::string line = "error: ";
  tarn::append_escaped(line, text);
  line += '\n';
  write_all(STDERR_FILENO, line);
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

int report(const tarn::Result<tarn::Report>& result) {
  if (!result) {
    write_error_line(result.error().display());
    return ExitFailure;
  }
  const tarn::Report& report = *result;
  if (report.total == 0) {
    if (const auto failed = write_output("all checks passed!\n")) return *failed;
    return ExitClean;
  }
  // Lines gather in a buffer that goes out whenever the next line might not fit: a size
  // that keeps the writes few (a write per line would dominate a large report) without
  // holding the whole report's text next to its diagnostics, and small enough to stay in
  // the cache and to take few fresh pages, each a fault.
  constexpr size_t FlushSize = 128 << 10;
  std::string out;
  size_t used = 0;
  for (const auto& list : report.files) {
    // A file's diagnostics all carry that file's path.
    const std::string shown_path = tarn::display_path(list.front().path);
    for (const auto& diagnostic : list) {
      const size_t bound = tarn::display_size_bound(diagnostic, shown_path) + 1;
      if (used + bound > out.size()) {
        if (used + bound > FlushSize && used > 0) {
          if (const auto failed = write_output(std::string_view(out.data(), used))) return *failed;
          used = 0;
        }
        // The buffer grows up to its flushing size as the report needs it, so a short
        // report touches only a few pages; a line longer than that (a long callee's
        // text in a message) gets room of its own.
        if (used + bound > out.size()) {
          out.resize(std::max({used + bound, std::min(FlushSize, 2 * out.size()), size_t{4096}}));
        }
      }
      char* end = tarn::write_display(out.data() + used, diagnostic, shown_path);
      *end++ = '\n';
      used = static_cast<size_t>(end - out.data());
    }
  }
  out.resize(used);
  out += "found ";
  out += std::to_string(report.total);
  out += report.total == 1 ? " error.\n" : " errors.\n";
  if (const auto failed = write_output(out)) return *failed;
  return ExitFindings;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("an extremely fast python linter with custom rules.", "tarn-python");
  app.set_version_flag("-V,--version", "tarn-python 0.1.6", "Print version");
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
    // The argument parser's text goes through a buffer, so that a failed write of help or
    // version text is seen, and an argument it echoes has its control characters escaped.
    std::ostringstream out, err;
    app.exit(e, out, err);
    write_all(STDERR_FILENO, tarn::escape_control_characters(err.str(), /*keep_newlines=*/true));
    // Help and version requests arrive as "errors" with exit code 0.
    if (e.get_exit_code() == 0) {
      if (const auto failed = write_output(out.str())) return *failed;
      return ExitClean;
    }
    write_all(STDOUT_FILENO, tarn::escape_control_characters(out.str(), /*keep_newlines=*/true));
    return ExitFailure;
  }

  if (help->parsed()) {
    CLI::App* topic = &app;
    std::string usage_name = "tarn-python";
    for (const auto& name : help_topics) {
      CLI::App* named = name == "check" ? check : (name == "help" ? help : nullptr);
      if (!named) {
        write_error_line("unrecognized subcommand '" + name + "'");
        return ExitFailure;
      }
      topic = named;
      usage_name = "tarn-python " + name;
    }
    // App::help() would describe the subcommand just parsed (`help` itself); the
    // formatter describes the one asked for.
    if (const auto failed = write_output(app.get_formatter()->make_help(topic, usage_name,
                                                                          CLI::AppFormatMode::Normal))) {
      return *failed;
    }
    return ExitClean;
  }

  tarn::RuleSelection cli_selection;
  if (select_option->count() > 0) cli_selection.select = std::move(select);
  cli_selection.extend_select = std::move(extend_select);
  cli_selection.ignore = std::move(ignore);
  if (paths.empty()) paths.push_back(".");

  const auto result = tarn::run(paths, cli_selection);
  const int status = report(result);
  // A report can hold a hundred thousand findings and more: the process is ending, so
  // its memory goes back to the system at once instead of finding by finding.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
