// Discovery of the Python files under the input paths, and the parallel run that checks
// each of them and merges the findings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diagnostics/diagnostics.h"
#include "pipeline/pipeline.h"
#include "settings/settings.h"

namespace tarn {

// Paths are byte strings, kept exactly as typed or as joined while walking.
Result<std::vector<std::string>> discover_files(const std::vector<std::string>& paths);

// The sorted diagnostics of a run, kept per file: each file's list is sorted and the
// files come in path order, so the lists one after another are the whole sorted list.
struct Report {
  std::vector<std::vector<Diagnostic>> files;
  size_t total = 0;
  std::optional<size_t> fixed;  // a run that fixed files: the fixes it applied
  // When the run was asked to show fixes: beside `files`, each list's fixes in the order
  // of the findings they fix.
  std::vector<std::vector<ShownFix>> fixes;
};

// Stable sort of one file's diagnostics by row, column and code, quick for lists that are
// nearly in order already, as the walk reports them.
void sort_by_position(std::vector<Diagnostic>& list);

// All diagnostics of all files, sorted; or the first error in file order.
Result<Report> run(const std::vector<std::string>& paths, const RuleSelection& cli_selection);

// One file's check through the pipeline (pipeline/pipeline.h), its findings in the order
// the rules reported them; the workspace, when given, is reused.
Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection);
Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection,
                                           Workspace& workspace);

// The same for a text from elsewhere, named `path`.
Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection);
Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection, Workspace& workspace);

}  // namespace tarn
