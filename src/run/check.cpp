// One file's task: read, parse, build the per-file services, walk the tree.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/arena.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "bindings/bindings.h"
#include "checker/checker.h"
#include "locator/locator.h"
#include "noqa/noqa.h"
#include "python/parser/parser.h"
#include "run/run.h"

namespace tarn {

namespace {

// Offsets into a file are 32-bit, so a longer file cannot be indexed at all.
constexpr size_t MaxSourceSize = std::numeric_limits<TextSize>::max();

// The memory one file's tokens and tree may take. A tree takes about three times its
// source and tokens about twice (more for dense one-token statements), so typical code
// up to about 250 MB fits; with two workers at the limit, a 24 GB machine keeps a wide
// margin. A file past it is refused with an error rather than the run being killed for
// memory. TARN_FILE_MEMORY_BUDGET_MB lowers it for tests.
size_t file_memory_budget() {
  static const size_t budget = [] {
    size_t megabytes = 1536;
    if (const char* knob = std::getenv("TARN_FILE_MEMORY_BUDGET_MB")) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(knob, &end, 10);
      if (end != knob && *end == '\0' && value > 0 && value < (size_t{1} << 30)) megabytes = value;
    }
    return megabytes << 20;
  }();
  return budget;
}

// The task after the read; `path_is_regular_file` is true after a read (which accepts
// regular files only), or for a text from elsewhere what the file system says now.
Result<std::vector<Diagnostic>> check_text(std::string_view path, std::string_view text,
                                           const RuleSelection& cli_selection, Workspace& workspace,
                                           bool path_is_regular_file) {
  if (text.size() > MaxSourceSize) return Error{display_path(path) + ": source too large", {}};

  // A tree takes about three times its source (3.2 over the standard library); a first
  // block of four times spares most files any growth step, and the arena grows on its
  // own for denser ones. A worker's block is kept from file to file anyway.
  Arena& arena = workspace.arena;
  const size_t budget = file_memory_budget();
  arena.reset(std::min(budget, std::max<size_t>(64 * 1024, 4 * text.size())));
  workspace.parse.memory_budget = budget;
  std::optional<decltype(python::parse_module(text, path, arena, workspace.parse))> parsed;
  try {
    parsed.emplace(python::parse_module(text, path, arena, workspace.parse));
  } catch (const MemoryBudgetExceeded&) {
    arena.reset(64 * 1024);  // gives the file's blocks back at once
    return Error{display_path(path) + ": file too large to check: its tokens and syntax tree would take more than " +
                     std::to_string(budget >> 20) + " MiB",
                 {}};
  }
  auto& module = *parsed;
  if (!module) {
    return Error{display_path(path) + ": parse error: " + module.error().display(), {}};
  }
  auto locator = Locator::build(text, std::move(workspace.line_starts));
  if (!locator) return Error{display_path(path) + ": " + locator.error().message, {}};
  const SuppressionIndex index = build_suppression_index(text);
  const Settings settings = resolve_settings(path, cli_selection, path_is_regular_file);
  Bindings& bindings = workspace.bindings;
  build_bindings(**module, bindings);

  // The list grows in the worker's reused buffer; the file keeps an exact copy, since
  // every file's list lives until the report is printed.
  std::vector<Diagnostic>& found = workspace.diagnostics;
  found.clear();
  check_module(**module, bindings, *locator, index, path, settings, found);
  workspace.line_starts = std::move(*locator).take_storage();
  // A huge report hands over the buffer itself: an exact copy would double its peak
  // memory (5 million findings in one generated file take half a gigabyte).
  constexpr size_t LargeList = size_t{1} << 16;
  if (found.size() > LargeList) return std::exchange(found, {});
  return std::vector<Diagnostic>(std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
}

}  // namespace

Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection) {
  Workspace workspace;
  return check_file(path, cli_selection, workspace);
}

Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection,
                                           Workspace& workspace) {
  // A file that is not UTF-8 is refused at its first bad byte, and one with a NUL byte is
  // kept only up to it (the parser refuses it there), so neither is held whole.
  auto text = read_whole_file(path, MaxSourceSize, workspace.text,
                              ReadOptions{.utf8 = true, .keep_to_first_nul = true});
  if (!text) {
    return std::move(text).error().wrap("failed to read " + display_path(path));
  }
  return check_text(path, *text, cli_selection, workspace, /*path_is_regular_file=*/true);
}

Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection) {
  Workspace workspace;
  return check_source(path, text, cli_selection, workspace);
}

Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection, Workspace& workspace) {
  return check_text(path, text, cli_selection, workspace, is_regular_file(path));
}

}  // namespace tarn
