// The rounds of one file, the proof that each round's text parses, the careful write,
// and the run of all files on the worker threads.
#include "fix/engine.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

#include "base/arena.h"
#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "locator/locator.h"
#include "noqa/edit.h"
#include "python/parser/parser.h"

namespace tarn {

namespace {

// Whether `text` parses, with the parser's error when it does not.
std::optional<std::string> parse_failure(std::string_view path, std::string_view text, Workspace& workspace) {
  FileCheck file(path, text, workspace);
  auto parsed = file.parse();
  if (parsed) return std::nullopt;
  if (file.parse_error()) return file.parse_error()->display();
  return parsed.error().display();
}

// The round's fixes broke the text: the fix that does so alone is named, or, when only
// their sum does, the rules of them all.
// The code a fix is shown under.
std::string fix_code(const FileFix& fix) {
  return std::string(fix.removes_noqa ? UnusedNoqaCode : code(fix.rule));
}

Error broken_fix_error(std::string_view path, std::string_view before, const std::vector<FileFix>& round,
                       std::string_view parse_error, Workspace& workspace) {
  std::string rules;
  for (const FileFix& fix : round) {
    const Fix* alone[] = {&fix.fix};
    if (parse_failure(path, apply_fixes(before, alone).text, workspace)) {
      rules = fix_code(fix);
      break;
    }
  }
  if (rules.empty()) {
    std::vector<std::string> seen;
    for (const FileFix& fix : round) {
      if (std::find(seen.begin(), seen.end(), fix_code(fix)) != seen.end()) continue;
      seen.push_back(fix_code(fix));
      rules += (rules.empty() ? "" : ", ") + seen.back();
    }
  }
  return Error{"internal error in " + display_path(path),
               {"a fix for " + rules + " made code that does not parse (" + std::string(parse_error) +
                "); the file is left unchanged"}};
}

// The fixes of `found` (in report order) as shown beside the sorted list.
std::vector<ShownFix> shown_fixes(std::string_view text, const std::vector<Diagnostic>& found,
                                  const std::vector<FileFix>& fixes) {
  std::vector<ShownFix> shown;
  if (fixes.empty()) return shown;
  auto locator = Locator::build(text);
  if (!locator) return shown;
  // The sort of the findings is stable, and so is this one: the same order.
  std::vector<uint32_t> order(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&found](uint32_t a, uint32_t b) { return position_less(found[a], found[b]); });
  std::vector<uint32_t> rank(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  for (const FileFix& fix : fixes) {
    ShownFix out{rank[fix.diagnostic], fix.fix.applicability, {}};
    for (const Edit& edit : fix.fix.edits) {
      const LineColumn start = locator->line_column(edit.range.start);
      const LineColumn end = locator->line_column(edit.range.end);
      out.edits.push_back(ShownEdit{static_cast<uint32_t>(start.line), static_cast<uint32_t>(start.column),
                                    static_cast<uint32_t>(end.line), static_cast<uint32_t>(end.column),
                                    edit.replacement});
    }
    shown.push_back(std::move(out));
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const ShownFix& a, const ShownFix& b) { return a.diagnostic < b.diagnostic; });
  return shown;
}

}  // namespace

Result<FixedText> fix_text(std::string_view path, std::string_view text, const SettingsSource& settings,
                           const FixOptions& options, Workspace& workspace, const FixTamper* tamper) {
  FixedText out;
  std::string current(text);
  std::string before;            // the text the last round started from
  std::vector<FileFix> applied;  // the last round's fixes
  for (int round = 0;; ++round) {
    std::vector<Diagnostic> found;
    std::vector<FileFix> fixes;
    {
      FileCheck file(path, current, workspace);
      file.want_fixes();
      if (auto done = file.run(settings); !done) {
        // Every round's text is parsed again: one that does not parse was broken by
        // the round before, and none of it is kept.
        if (round > 0 && file.parse_error()) {
          return broken_fix_error(path, before, applied, file.parse_error()->display(), workspace);
        }
        return std::move(done).error();
      }
      found = file.take_findings();
      fixes = std::move(file.fixes());
    }
    std::vector<FileFix> all;
    if (options.show) all = fixes;
    if (!options.unsafe) {
      std::erase_if(fixes, [](const FileFix& fix) { return fix.fix.applicability == Applicability::Unsafe; });
    }
    if (tamper != nullptr && *tamper) (*tamper)(fixes);
    if (fixes.empty() || round == MaxFixRounds || !options.apply) {
      if (options.show) out.shown = shown_fixes(current, found, all);
      sort_by_position(found);
      out.remaining = std::move(found);
      out.text = std::move(current);
      return out;
    }
    // Finding order decides which of two overlapping fixes goes first.
    std::stable_sort(fixes.begin(), fixes.end(), [&found](const FileFix& a, const FileFix& b) {
      return position_less(found[a.diagnostic], found[b.diagnostic]);
    });
    std::vector<const Fix*> in_order;
    in_order.reserve(fixes.size());
    for (const FileFix& fix : fixes) in_order.push_back(&fix.fix);
    AppliedFixes result = apply_fixes(current, in_order);
    out.fixed += result.taken.size();
    applied.clear();
    for (size_t i : result.taken) applied.push_back(std::move(fixes[i]));
    before = std::move(current);
    current = std::move(result.text);
  }
}

namespace {

Error write_error(std::string_view path, std::string cause) {
  return Error{"failed to write " + display_path(path), {std::move(cause)}};
}

}  // namespace

Result<bool> write_fixed_file(std::string_view path, std::string_view original, std::string_view fixed) {
  // Through a symbolic link the target is replaced, never the link.
  std::string target(path);
  struct stat link_status;
  if (::lstat(target.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return write_error(path, system_error_text(errno));
    target = resolved;
    std::free(resolved);
  }
  struct stat status;
  if (::stat(target.c_str(), &status) != 0) return write_error(path, system_error_text(errno));

  // Edited by someone else since it was read: their text wins, and nothing is written.
  std::string now;
  auto current = read_whole_file(target, MaxSourceSize, now);
  if (!current || *current != original) {
    return Error{"not fixed " + display_path(path), {"the file changed while it was being fixed"}};
  }

  const size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary = directory + "." + name + ".tarn-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return write_error(path, system_error_text(errno));
  const auto fail = [&](int error) -> Result<bool> {
    ::close(fd);
    ::unlink(temporary.c_str());
    return write_error(path, system_error_text(error));
  };
  if (const int error = write_all(fd, fixed); error != 0) return fail(error);
  if (::fchmod(fd, status.st_mode & 07777) != 0) return fail(errno);
  // Kept with its owner when this process may (as root); otherwise it is the writer's.
  if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(fd, status.st_uid, status.st_gid);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return write_error(path, system_error_text(error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return write_error(path, system_error_text(error));
  }
  return true;
}

namespace {

// As for a check: a deep file recurses through the parser, the bindings and the checker.
constexpr size_t WorkerStackSize = 64u << 20;

struct FileWork {
  std::string original;
  std::optional<Result<FixedText>> result;
};

struct FixWork {
  const std::vector<std::string>* files;
  const RuleSelection* cli_selection;
  const FixOptions* options;
  const FixTamper* tamper;
  std::vector<FileWork>* results;
  std::atomic<size_t> next{0};
};

Result<FixedText> fix_one(const FixWork& work, size_t i, Workspace& workspace) {
  const std::string& path = (*work.files)[i];
  FileWork& slot = (*work.results)[i];
  auto text = read_whole_file(path, MaxSourceSize, workspace.text);
  if (!text) return std::move(text).error().wrap("failed to read " + display_path(path));
  if (!is_valid_utf8(*text)) {
    return Error{"failed to read " + display_path(path), {"stream did not contain valid UTF-8"}};
  }
  slot.original.assign(*text);
  return fix_text(path, slot.original, *work.cli_selection, *work.options, workspace, work.tamper);
}

void* fix_worker(void* argument) {
  auto& work = *static_cast<FixWork*>(argument);
  Workspace workspace;
  while (true) {
    const size_t i = work.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= work.files->size()) break;
    (*work.results)[i].result.emplace(fix_one(work, i, workspace));
    workspace.release_large_buffers();
  }
  return nullptr;
}

void run_fix_pool(FixWork& work) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = std::min<size_t>(hardware, work.files->size());
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, WorkerStackSize);
  std::vector<pthread_t> threads;
  for (size_t i = 0; i < workers; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, &attributes, fix_worker, &work) != 0) break;
    threads.push_back(thread);
  }
  pthread_attr_destroy(&attributes);
  if (threads.empty()) fix_worker(&work);
  for (const pthread_t thread : threads) pthread_join(thread, nullptr);
}

}  // namespace

Result<FixReport> run_fixes(const std::vector<std::string>& paths, const RuleSelection& cli_selection,
                            const FixOptions& options, const FixTamper* tamper,
                            const FileSelection& selection) {
  auto discovered = discover_files(paths, selection);
  if (!discovered) return std::move(discovered).error();
  const std::vector<std::string>& files = *discovered;
  std::vector<FileWork> results(files.size());
  FixWork work{&files, &cli_selection, &options, tamper, &results};
  run_fix_pool(work);

  // Written one after another, in path order, so that the run's own messages come in
  // a fixed order.
  FixReport report;
  report.files.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    FileFixOutcome outcome;
    outcome.path = files[i];
    Result<FixedText>& result = *results[i].result;
    if (!result) {
      outcome.error = std::move(result).error();
    } else {
      FixedText& fixed = *result;
      if (fixed.text != results[i].original) {
        if (options.diff) {
          outcome.diff = unified_diff(results[i].original, fixed.text, display_path(files[i]));
        } else if (auto written = write_fixed_file(files[i], results[i].original, fixed.text); !written) {
          outcome.error = std::move(written).error();
        }
      }
      if (!outcome.error) {
        outcome.fixed = fixed.fixed;
        outcome.remaining = std::move(fixed.remaining);
        outcome.shown = std::move(fixed.shown);
      }
    }
    results[i] = FileWork{};  // the texts are done with
    report.failed = report.failed || outcome.error.has_value();
    report.fixed += outcome.fixed;
    report.remaining += outcome.remaining.size();
    report.files.push_back(std::move(outcome));
  }
  return report;
}

}  // namespace tarn
