// Entry point: the command line, the run, the printed report and the exit status.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "base/paths.h"
#include "diagnostics/diagnostics.h"
#include "fix/engine.h"
#include "run/run.h"

namespace {

constexpr int ExitClean = 0;
constexpr int ExitFindings = 1;
constexpr int ExitFailure = 2;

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

// The report's lines and summary; with `fixed`, a run that fixed files, whose summary
// counts the fixes too.
int print_report(const tarn::Report& report, std::optional<size_t> fixed = std::nullopt) {
  if (report.total == 0 && fixed.value_or(0) == 0) {
    write_all(STDOUT_FILENO, "all checks passed!\n");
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
          if (!write_all(STDOUT_FILENO, std::string_view(out.data(), used))) return ExitFindings;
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
  const size_t found = report.total + fixed.value_or(0);
  out += "found ";
  out += std::to_string(found);
  out += found == 1 ? " error" : " errors";
  if (fixed) out += " (" + std::to_string(*fixed) + " fixed, " + std::to_string(report.total) + " remaining)";
  out += ".\n";
  write_all(STDOUT_FILENO, out);
  return report.total == 0 ? ExitClean : ExitFindings;
}

int report(const tarn::Result<tarn::Report>& result) {
  if (!result) {
    write_all(STDERR_FILENO, "error: " + result.error().display() + "\n");
    return ExitFailure;
  }
  return print_report(*result);
}

// --fix and --diff. Errors of single files go to standard error and leave those files
// as they were; the other files are fixed all the same, and the status says 2.
int report_fixes(tarn::Result<tarn::FixReport> result, bool diff) {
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
    bool changed = false;
    for (const auto& file : fixes.files) {
      out += file.diff;
      changed = changed || !file.diff.empty();
    }
    if (!write_all(STDOUT_FILENO, out)) return ExitFailure;
    const size_t count = fixes.fixed;
    if (count > 0) {
      errors += "would fix " + std::to_string(count) + (count == 1 ? " error.\n" : " errors.\n");
    }
    status = changed ? ExitFindings : ExitClean;
  } else {
    tarn::Report report;
    for (auto& file : fixes.files) {
      report.total += file.remaining.size();
      if (!file.remaining.empty()) report.files.push_back(std::move(file.remaining));
    }
    status = print_report(report, fixes.fixed);
  }
  write_all(STDERR_FILENO, errors);
  return fixes.failed ? ExitFailure : status;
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

  int status;
  if (fix || diff) {
    const tarn::FixOptions options{unsafe_fixes, diff};
    status = report_fixes(tarn::run_fixes(paths, cli_selection, options), diff);
  } else {
    status = report(tarn::run(paths, cli_selection));
  }
  // A report can hold a hundred thousand findings and more: the process is ending, so
  // its memory goes back to the system at once instead of finding by finding.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}
