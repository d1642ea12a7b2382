// The stages of one file's check and the order they run in.
#include "pipeline/pipeline.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/file.h"
#include "base/paths.h"
#include "base/utf8.h"
#include "checker/checker.h"

namespace tarn {

void Workspace::release_large_buffers() {
  // A large file's buffers go back to the heap at once, where the report's diagnostics
  // reuse them: kept for the rest of the run, they pinned megabytes while the report
  // took fresh pages, which the kernel must zero (a run's largest system cost after
  // its file queries). A later large file grows them again at little cost.
  constexpr size_t LargeBuffer = size_t{256} << 10;
  if (text.capacity() > LargeBuffer) std::string().swap(text);
  // Tokens are kept up to a far larger size: the lexer grows its buffer by copying
  // it, which a stream of large files would pay again and again.
  constexpr size_t LargeTokenBuffer = size_t{64} << 20;
  if (parse.tokens.capacity() * sizeof(python::Token) > LargeTokenBuffer) {
    std::vector<python::Token>().swap(parse.tokens);
  }
  if (line_starts.capacity() * sizeof(TextSize) > LargeBuffer) {
    std::vector<TextSize>().swap(line_starts);
  }
}

const Settings& SettingsSource::settings_for(std::string_view path,
                                             std::optional<bool> path_is_regular_file,
                                             std::optional<Settings>& storage) const {
  if (fixed_ != nullptr) return *fixed_;
  const bool regular = path_is_regular_file ? *path_is_regular_file : is_regular_file(path);
  return storage.emplace(resolve_settings(path, *cli_selection_, regular));
}

FileCheck::~FileCheck() {
  if (locator_) workspace_.line_starts = std::move(*locator_).take_storage();
}

Status FileCheck::run(const SettingsSource& settings) {
  if (auto done = read(); !done) return done;
  if (auto done = parse(); !done) return done;
  if (auto done = index(); !done) return done;
  settle(settings);
  bind();
  walk();
  return Ok{};
}

Status FileCheck::read() {
  if (!given_text_) {
    bool regular = false;
    auto text = read_whole_file(path_, MaxSourceSize, workspace_.text, &regular);
    if (!text) return std::move(text).error().wrap("failed to read " + display_path(path_));
    text_ = *text;
    regular_file_ = regular;
  }
  if (!is_valid_utf8(text_)) {
    return Error{"failed to read " + display_path(path_), {"stream did not contain valid UTF-8"}};
  }
  // The one test of a text's size: everything after this indexes it with 32-bit offsets.
  if (text_.size() > MaxSourceSize) return Error{display_path(path_), {"source too large"}};
  return Ok{};
}

Status FileCheck::parse() {
  // A tree takes about three times its source (3.2 over the standard library); a first
  // block of four times spares most files any growth step, and the arena grows on its
  // own for denser ones. A worker's block is kept from file to file anyway.
  workspace_.arena.reset(std::max<size_t>(64 * 1024, 4 * text_.size()));
  auto module = python::parse_module(text_, workspace_.arena, workspace_.parse);
  if (!module) {
    parse_error_ = std::move(module).error();
    module_ = nullptr;
    return Error{display_path(path_) + ": parse error", {parse_error_->display()}};
  }
  parse_error_.reset();
  module_ = *module;
  return Ok{};
}

Status FileCheck::index() {
  std::vector<TextSize> storage = locator_ ? std::move(*locator_).take_storage()
                                           : std::move(workspace_.line_starts);
  locator_.reset();
  auto locator = Locator::build(text_, std::move(storage));
  if (!locator) return std::move(locator).error().wrap(display_path(path_));
  locator_.emplace(std::move(*locator));
  suppressions_.emplace(build_suppression_index(text_));
  return Ok{};
}

void FileCheck::settle(const SettingsSource& settings) {
  settings_ = &settings.settings_for(path_, regular_file_, settings_storage_);
}

void FileCheck::bind() { build_bindings(*module_, workspace_.bindings); }

void FileCheck::walk() {
  std::vector<Diagnostic>& found = workspace_.diagnostics;
  found.clear();
  if (!want_fixes_) {
    check_module(*module_, workspace_.bindings, *locator_, *suppressions_, path_, *settings_, found);
    return;
  }
  // The tokens of the parse are still in the workspace: fixes read them to find
  // comments, strings and the parentheses around a node.
  FixSource source(text_, workspace_.parse.tokens);
  check_module(*module_, workspace_.bindings, *locator_, *suppressions_, path_, *settings_, found, &source);
  fixes_ = std::move(source.fixes);
}

std::vector<Diagnostic> FileCheck::take_findings() {
  std::vector<Diagnostic>& found = workspace_.diagnostics;
  // A huge report hands over the buffer itself: an exact copy would double its peak
  // memory (5 million findings in one generated file take half a gigabyte).
  constexpr size_t LargeList = size_t{1} << 16;
  if (found.size() > LargeList) return std::exchange(found, {});
  return std::vector<Diagnostic>(std::make_move_iterator(found.begin()),
                                 std::make_move_iterator(found.end()));
}

}  // namespace tarn
