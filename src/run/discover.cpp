// Turning the input paths into the sorted, duplicate-free list of Python files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "run/run.h"

namespace tarn {

namespace {

// Extension exactly "py": after the last ".", which must not be the name's first byte.
bool is_python_file_name(std::string_view name) {
  if (name.size() < 4 || name.substr(name.size() - 3) != ".py") return false;
  if (name.find('/') != std::string_view::npos) return false;
  return is_valid_utf8(name);
}

std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_directory_following_links(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Names skipped below a walked root: version control, environments, caches, and every
// other hidden directory.
bool is_excluded(std::string_view name, const std::string& path) {
  static constexpr std::string_view Always[] = {".git", ".hg",   ".svn",        ".tox",
                                                "venv", ".venv", "__pycache__", "node_modules"};
  for (const auto excluded : Always) {
    if (name == excluded) return true;
  }
  if (name.empty() || name[0] != '.') return false;
  // A name that is not UTF-8 cannot be judged as hidden; it is walked like any other.
  if (!is_valid_utf8(name)) return false;
  return is_directory_following_links(path);
}

enum class EntryType { Directory, RegularFile, Other };

EntryType entry_type(const dirent& entry, const std::string& path) {
  switch (entry.d_type) {
    case DT_DIR: return EntryType::Directory;
    case DT_REG: return EntryType::RegularFile;
    case DT_UNKNOWN: break;
    default: return EntryType::Other;
  }
  // Some file systems do not fill d_type; ask without following a link.
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return EntryType::Other;
  if (S_ISDIR(status.st_mode)) return EntryType::Directory;
  if (S_ISREG(status.st_mode)) return EntryType::RegularFile;
  return EntryType::Other;
}

// Walks the directory `root` with an explicit stack (no recursion: depth is unbounded)
// and one open directory handle at a time. Links below the root are never followed.
Result<bool> walk(const std::string& root, const Exclusions& exclusions, std::vector<std::string>& files) {
  // Where an entry's path below the root starts in the joined path.
  const size_t relative_start = root.back() == '/' ? root.size() : root.size() + 1;
  std::vector<std::string> pending{root};
  std::vector<std::string> subdirectories;
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) {
      return Error{display_path(dir) + ": " + system_error_text(errno), {}};
    }
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(handle);
      if (!entry) {
        const int error = errno;
        ::closedir(handle);
        if (error != 0) return Error{display_path(dir) + ": " + system_error_text(error), {}};
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = join_path(dir, name);
      if (is_excluded(name, path)) continue;
      switch (entry_type(*entry, path)) {
        case EntryType::Directory:
          if (!exclusions.empty() &&
              exclusions.matches(std::string_view(path).substr(relative_start), name, true)) {
            break;
          }
          subdirectories.push_back(std::move(path));
          break;
        case EntryType::RegularFile:
          if (!is_python_file_name(name)) break;
          if (!exclusions.empty() &&
              exclusions.matches(std::string_view(path).substr(relative_start), name, false)) {
            break;
          }
          files.push_back(std::move(path));
          break;
        case EntryType::Other: break;
      }
    }
    for (auto& sub : subdirectories) pending.push_back(std::move(sub));
    subdirectories.clear();
  }
  return true;
}

}  // namespace

Result<std::vector<std::string>> discover_files(const std::vector<std::string>& paths) {
  return discover_files(paths, FileSelection{});
}

Result<std::vector<std::string>> discover_files(const std::vector<std::string>& paths,
                                                const FileSelection& selection) {
  std::vector<std::string> files;
  for (const auto& path : paths) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
      return Error{"path does not exist: " + display_path(path), {}};
    }
    if (selection.force_exclude && selection.exclude.excludes_named(path, S_ISDIR(status.st_mode))) continue;
    if (S_ISREG(status.st_mode)) {
      if (is_python_file_name(last_component(path))) files.push_back(path);
      continue;
    }
    // Pipes, sockets and devices named directly are neither walked nor checked.
    if (!S_ISDIR(status.st_mode)) continue;
    if (auto walked = walk(path, selection.exclude, files); !walked) {
      return std::move(walked).error().wrap("failed walking " + display_path(path));
    }
  }
  if (files.size() > 1) {
    std::stable_sort(files.begin(), files.end(),
                     [](const std::string& a, const std::string& b) { return compare_paths(a, b) < 0; });
    // Keeps the first of each run of equal paths, with its text as discovered.
    files.erase(std::unique(files.begin(), files.end(),
                            [](const std::string& a, const std::string& b) { return paths_equal(a, b); }),
                files.end());
  }
  return files;
}

}  // namespace tarn
