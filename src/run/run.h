// Discovery of the Python files under the input paths, and the parallel run that checks
// each of them and merges the findings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "diagnostics/diagnostics.h"
#include "settings/settings.h"

namespace tarn {

// Paths are byte strings, kept exactly as typed or as joined while walking.
Result<std::vector<std::string>> discover_files(const std::vector<std::string>& paths);

// All diagnostics of all files, sorted; or the first error in file order.
Result<std::vector<Diagnostic>> run(const std::vector<std::string>& paths,
                                    const RuleSelection& cli_selection);

Result<std::vector<Diagnostic>> check_file(std::string_view path, const RuleSelection& cli_selection);

// Parses and checks one text; the diagnostics in the order the rules reported them.
Result<std::vector<Diagnostic>> check_source(std::string_view path, std::string_view text,
                                             const RuleSelection& cli_selection);

}  // namespace tarn
