// Discovery of the Python files under the input paths, and the parallel run that checks
// each of them and merges the findings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/arena.h"
#include "base/result.h"
#include "bindings/bindings.h"
#include "diagnostics/diagnostics.h"
#include "fix/fix.h"
#include "python/parser/parser.h"
#include "settings/settings.h"

namespace tarn {

// Paths are byte strings, kept exactly as typed or as joined while walking.
Result<std::vector<std::string>> discover_files(const std::vector<std::string>& paths);

// The sorted diagnostics of a run, kept per file: each file's list is sorted and the
// files come in path order, so the lists one after another are the whole sorted list.
struct Report {
  std::vector<std::vector<Diagnostic>> files;
  size_t total = 0;
};

// Stable sort of one file's diagnostics by row, column and code, quick for lists that are
// nearly in order already, as the walk reports them.
void sort_by_position(std::vector<Diagnostic>& list);

// All diagnostics of all files, sorted; or the first error in file order.
Result<Report> run(const std::vector<std::string>& paths, const RuleSelection& cli_selection);

// Memory that one worker thread reuses from file to file; nothing in it outlives a file's
// task except its capacity.
struct Workspace {
  Arena arena;
  python::ParseBuffers parse;
  std::string text;
  std::vector<TextSize> line_starts;
  Bindings bindings;
  std::vector<Diagnostic> diagnostics;
};

Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection);
Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection,
                                           Workspace& workspace);

// Parses and checks one text; the diagnostics in the order the rules reported them.
Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection);
Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection, Workspace& workspace);

// The same, with the fixes of the findings in `fixes` (the run asks for fixes); the
// diagnostics in the order reported, which `FileFix::diagnostic` indexes.
Result<std::vector<Diagnostic>> check_source_with_fixes(std::string_view path, std::string_view text,
                                                        const RuleSelection& cli_selection, Workspace& workspace,
                                                        bool path_is_regular_file, std::vector<FileFix>& fixes);

}  // namespace tarn
