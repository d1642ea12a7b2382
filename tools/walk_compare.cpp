// Test-only tool: checks Python files with the skipping walk and with the walk that reads
// every subtree, as configured and with each rule alone, and reports every file whose
// findings differ between the two.
//
//   walk_compare [--min-files N] PATH...
//       A directory is searched for .py files, in name order, leaving out site-packages
//       and __pycache__. A file that does not read (as UTF-8) or does not parse is skipped
//       and counted. Exit status 0 when the walks agree on every file and at least N
//       (default 1) were compared, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "checker/testing.h"
#include "pipeline/pipeline.h"

namespace {

namespace fs = std::filesystem;

void add_files(const fs::path& root, std::vector<std::string>& files) {
  std::error_code error;
  if (!fs::is_directory(root, error)) {
    files.push_back(root.string());
    return;
  }
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    if (it->is_directory(error)) {
      if (path.filename() == "site-packages" || path.filename() == "__pycache__")
        it.disable_recursion_pending();
      continue;
    }
    if (path.extension() == ".py" && it->is_regular_file(error)) files.push_back(path.string());
  }
  if (error) std::fprintf(stderr, "walk_compare: %s: %s\n", root.c_str(), error.message().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  size_t min_files = 1;
  int first = 1;
  if (first + 1 < argc && std::strcmp(argv[first], "--min-files") == 0) {
    min_files = std::strtoul(argv[first + 1], nullptr, 10);
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: walk_compare [--min-files N] PATH...\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = first; i < argc; ++i) add_files(argv[i], files);
  std::sort(files.begin(), files.end());

  size_t compared = 0, skipped = 0, differing = 0;
  tarn::Workspace workspace;
  for (const std::string& path : files) {
    tarn::FileCheck file(path, workspace);
    if (!file.run(tarn::SettingsSource(tarn::RuleSelection{}))) {
      ++skipped;
      continue;
    }
    ++compared;
    if (const std::optional<std::string> difference = tarn::testing::walk_difference(file)) {
      std::printf("DIFFERENT: %s\n", difference->c_str());
      ++differing;
    }
    workspace.release_large_buffers();
  }
  std::printf("%zu files compared, %zu skipped (not read or not parsed), %zu with different findings\n",
              compared, skipped, differing);
  if (compared < min_files) {
    std::printf("FAILED: fewer than %zu files compared\n", min_files);
    return 1;
  }
  return differing == 0 ? 0 : 1;
}
