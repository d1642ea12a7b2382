// Edit application with its overlap rule, the token questions behind the rules' fixes,
// and the unified diff of a fixed file.
#include "fix/fix.h"

#include <algorithm>
#include <cassert>
#include <set>

namespace tarn {

using python::Token;
using python::TokenKind;

std::string_view applicability_name(Applicability applicability) {
  return applicability == Applicability::Safe ? "safe" : "unsafe";
}

size_t FixSource::token_after(TextSize offset) const {
  return static_cast<size_t>(
      std::partition_point(tokens_.begin(), tokens_.end(),
                           [offset](const Token& token) { return token.range.end <= offset; }) -
      tokens_.begin());
}

bool FixSource::has_comment(TextRange range) const {
  // Comments live only in the gaps between tokens; a `#` inside a token is text.
  TextSize from = range.start;
  for (size_t i = token_after(range.start); from < range.end; ++i) {
    const TextSize gap_end = i < tokens_.size() ? std::min(tokens_[i].range.start, range.end) : range.end;
    if (gap_end > from && slice({from, gap_end}).find('#') != std::string_view::npos) return true;
    if (i >= tokens_.size()) break;
    from = std::max(from, tokens_[i].range.end);
  }
  return false;
}

void FixSource::build_string_spans() const {
  spans_built_ = true;
  uint32_t depth = 0;  // of nested f-strings
  TextSize open = 0;
  for (const Token& token : tokens_) {
    switch (token.kind) {
      case TokenKind::String:
        if (depth == 0) string_spans_.push_back(token.range);
        break;
      case TokenKind::FStringStart:
        if (depth++ == 0) open = token.range.start;
        break;
      case TokenKind::FStringEnd:
        if (depth > 0 && --depth == 0) string_spans_.push_back({open, token.range.end});
        break;
      default: break;
    }
  }
}

bool FixSource::in_string(TextSize offset) const {
  if (!spans_built_) build_string_spans();
  auto after = std::upper_bound(string_spans_.begin(), string_spans_.end(), offset,
                                [](TextSize at, const TextRange& span) { return at < span.start; });
  return after != string_spans_.begin() && std::prev(after)->contains(offset);
}

namespace {

bool is_opener(TokenKind kind) {
  return kind == TokenKind::LeftParen || kind == TokenKind::LeftBracket || kind == TokenKind::LeftBrace;
}
bool is_closer(TokenKind kind) {
  return kind == TokenKind::RightParen || kind == TokenKind::RightBracket || kind == TokenKind::RightBrace;
}

}  // namespace

void FixSource::build_self_documenting_fields() const {
  fields_built_ = true;
  // An f-string, or one of its replacement fields with the brackets open inside it.
  struct Frame {
    bool field = false;
    bool spec = false;   // past the field's top-level `:`: text and nested fields
    bool debug = false;  // a top-level `=` ended the field's expression
    uint32_t depth = 0;
    TextSize open = 0;
  };
  std::vector<Frame> frames;
  uint32_t debug_open = 0;  // debug fields among `frames`
  const auto close_field = [&](TextSize end) {
    const Frame field = frames.back();
    frames.pop_back();
    if (!field.debug) return;
    // Only the outermost is kept: it covers the fields inside it.
    if (--debug_open == 0) self_documenting_fields_.push_back({field.open, end});
  };
  for (const Token& token : tokens_) {
    if (token.kind == TokenKind::FStringStart) {
      frames.push_back(Frame{});
      continue;
    }
    if (frames.empty()) continue;
    Frame& top = frames.back();
    if (!top.field) {
      if (token.kind == TokenKind::FStringEnd) {
        frames.pop_back();
      } else if (token.kind == TokenKind::LeftBrace) {
        frames.push_back(Frame{true, false, false, 0, token.range.start});
      }
      continue;
    }
    if (top.spec) {
      // The format spec: its text, nested fields, and the `}` that closes the field.
      if (token.kind == TokenKind::LeftBrace) {
        frames.push_back(Frame{true, false, false, 0, token.range.start});
      } else if (token.kind == TokenKind::RightBrace) {
        close_field(token.range.end);
      }
      continue;
    }
    if (is_opener(token.kind)) {
      ++top.depth;
    } else if (is_closer(token.kind)) {
      if (top.depth > 0) {
        --top.depth;
      } else if (token.kind == TokenKind::RightBrace) {
        close_field(token.range.end);
      }
    } else if (top.depth == 0 && token.kind == TokenKind::Equal && !top.debug) {
      top.debug = true;
      ++debug_open;
    } else if (top.depth == 0 && token.kind == TokenKind::Colon) {
      top.spec = true;
    }
  }
}

bool FixSource::edits_self_documenting_field(const Fix& fix) const {
  if (!fields_built_) build_self_documenting_fields();
  if (self_documenting_fields_.empty()) return false;
  for (const Edit& edit : fix.edits) {
    // The first field that ends after the edit starts is the only one it can reach.
    auto field =
        std::partition_point(self_documenting_fields_.begin(), self_documenting_fields_.end(),
                             [&edit](const TextRange& span) { return span.end <= edit.range.start; });
    if (field == self_documenting_fields_.end()) continue;
    const bool touches =
        edit.range.start == edit.range.end ? field->start < edit.range.start : field->start < edit.range.end;
    if (touches) return true;
  }
  return false;
}

TextRange FixSource::parenthesized(TextRange range) const {
  size_t first = token_after(range.start);
  size_t last = token_after(range.end);  // the token after the range
  if (first >= tokens_.size() || tokens_[first].range.start != range.start) return range;
  while (first > 0 && last < tokens_.size() && tokens_[first - 1].kind == TokenKind::LeftParen &&
         tokens_[last].kind == TokenKind::RightParen) {
    --first;
    range = {tokens_[first].range.start, tokens_[last].range.end};
    ++last;
  }
  return range;
}

std::optional<TextRange> FixSource::enclosing_parentheses(TextSize offset) const {
  // Back from `offset` to the opener with nothing unclosed between it and `offset`.
  int depth = 0;
  size_t open = token_after(offset);
  while (true) {
    if (open == 0) return std::nullopt;
    const TokenKind kind = tokens_[--open].kind;
    if (is_closer(kind)) {
      ++depth;
    } else if (is_opener(kind)) {
      if (depth == 0) break;
      --depth;
    }
  }
  if (tokens_[open].kind != TokenKind::LeftParen) return std::nullopt;
  depth = 0;
  for (size_t close = open + 1; close < tokens_.size(); ++close) {
    const TokenKind kind = tokens_[close].kind;
    if (is_opener(kind)) {
      ++depth;
    } else if (is_closer(kind)) {
      if (depth == 0) return TextRange{tokens_[open].range.start, tokens_[close].range.end};
      --depth;
    }
  }
  return std::nullopt;
}

Fix reorder_slots(const FixSource& source, std::span<const TextRange> slots, std::span<const size_t> order,
                  Applicability applicability) {
  Fix fix{applicability, {}};
  for (size_t i = 0; i < slots.size(); ++i) {
    if (order[i] != i) fix.edits.push_back(Edit{slots[i], std::string(source.slice(slots[order[i]]))});
  }
  return fix;
}

namespace {

// The edits taken so far, disjoint, by start.
class TakenEdits {
 public:
  // Two edits conflict when they share a byte, when they start at one offset (which
  // goes first would be a guess), or when an insertion falls strictly inside the other.
  bool conflicts(TextRange edit) const {
    auto next = ranges_.lower_bound(TextRange{edit.start, edit.start});
    if (next != ranges_.end() && (next->start == edit.start || next->start < edit.end)) return true;
    if (next != ranges_.begin() && std::prev(next)->end > edit.start) return true;
    return false;
  }
  void add(TextRange edit) { ranges_.insert(edit); }

 private:
  struct ByStart {
    bool operator()(const TextRange& a, const TextRange& b) const { return a.start < b.start; }
  };
  std::set<TextRange, ByStart> ranges_;
};

}  // namespace

AppliedFixes apply_fixes(std::string_view text, std::span<const Fix* const> in_order) {
  AppliedFixes out;
  TakenEdits taken;
  std::vector<const Edit*> edits;
  for (size_t i = 0; i < in_order.size(); ++i) {
    const Fix& fix = *in_order[i];
    bool free = !fix.edits.empty();
    for (const Edit& edit : fix.edits) {
      assert(edit.range.start <= edit.range.end && edit.range.end <= text.size());
      free = free && edit.range.end <= text.size() && !taken.conflicts(edit.range);
    }
    if (!free) continue;
    // A fix's own edits are disjoint, so adding them one by one tests nothing twice.
    for (const Edit& edit : fix.edits) {
      taken.add(edit.range);
      edits.push_back(&edit);
    }
    out.taken.push_back(i);
  }
  std::sort(edits.begin(), edits.end(),
            [](const Edit* a, const Edit* b) { return a->range.start < b->range.start; });
  out.text.reserve(text.size());
  TextSize at = 0;
  for (const Edit* edit : edits) {
    out.text.append(text.substr(at, edit->range.start - at));
    out.text += edit->replacement;
    at = edit->range.end;
  }
  out.text.append(text.substr(at));
  return out;
}

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

enum class Op : char { Same = ' ', Delete = '-', Insert = '+' };

// The shortest edit script between `a` and `b` (Myers' greedy algorithm); past
// `MaxDistance` edits, all of `a` deleted then all of `b` inserted, which is still a
// correct diff of two texts that different.
std::vector<Op> edit_script(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  constexpr int64_t MaxDistance = 4000;
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t m = static_cast<int64_t>(b.size());
  // history[d][(k + d) / 2]: the furthest x on diagonal k after d edits.
  std::vector<std::vector<int64_t>> history;
  int64_t found = -1;
  for (int64_t d = 0; d <= n + m && d <= MaxDistance && found < 0; ++d) {
    std::vector<int64_t> row(static_cast<size_t>(d + 1));
    const auto previous = [&](int64_t k) { return history[d - 1][static_cast<size_t>((k + d - 1) / 2)]; };
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x;
      if (d == 0) {
        x = 0;
      } else if (k == -d || (k != d && previous(k - 1) < previous(k + 1))) {
        x = previous(k + 1);
      } else {
        x = previous(k - 1) + 1;
      }
      int64_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      row[static_cast<size_t>((k + d) / 2)] = x;
      if (x >= n && y >= m) found = d;
    }
    history.push_back(std::move(row));
  }
  std::vector<Op> ops;
  if (found < 0) {
    ops.assign(a.size(), Op::Delete);
    ops.insert(ops.end(), b.size(), Op::Insert);
    return ops;
  }
  int64_t x = n, y = m;
  for (int64_t d = found; d > 0; --d) {
    const auto previous = [&](int64_t k) { return history[d - 1][static_cast<size_t>((k + d - 1) / 2)]; };
    const int64_t k = x - y;
    const bool down = k == -d || (k != d && previous(k - 1) < previous(k + 1));
    const int64_t from_k = down ? k + 1 : k - 1;
    const int64_t from_x = previous(from_k);
    const int64_t mid_x = down ? from_x : from_x + 1;
    for (; x > mid_x; --x, --y) ops.push_back(Op::Same);
    ops.push_back(down ? Op::Insert : Op::Delete);
    x = from_x;
    y = from_x - from_k;
  }
  for (; x > 0; --x) ops.push_back(Op::Same);
  std::reverse(ops.begin(), ops.end());
  return ops;
}

void put_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::string unified_diff(std::string_view before, std::string_view after, std::string_view shown_path) {
  if (before == after) return {};
  const auto a = split_lines(before);
  const auto b = split_lines(after);
  // The common head and tail cost no search.
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<Op> ops(head, Op::Same);
  const auto middle = edit_script(std::span(a).subspan(head, a.size() - head - tail),
                                  std::span(b).subspan(head, b.size() - head - tail));
  ops.insert(ops.end(), middle.begin(), middle.end());
  ops.insert(ops.end(), tail, Op::Same);

  // Lines of each side consumed before each op.
  std::vector<size_t> a_at(ops.size() + 1), b_at(ops.size() + 1);
  for (size_t i = 0; i < ops.size(); ++i) {
    a_at[i + 1] = a_at[i] + (ops[i] != Op::Insert);
    b_at[i + 1] = b_at[i] + (ops[i] != Op::Delete);
  }
  constexpr size_t Context = 3;
  std::string out = "--- " + std::string(shown_path) + "\n+++ " + std::string(shown_path) + "\n";
  size_t i = 0;
  while (true) {
    while (i < ops.size() && ops[i] == Op::Same) ++i;
    if (i == ops.size()) break;
    const size_t start = i >= Context ? i - Context : 0;
    // The hunk runs on while the next change is within two contexts' reach.
    size_t end = i;
    while (true) {
      while (end < ops.size() && ops[end] != Op::Same) ++end;
      size_t same = end;
      while (same < ops.size() && ops[same] == Op::Same && same - end <= 2 * Context) ++same;
      if (same < ops.size() && ops[same] != Op::Same && same - end <= 2 * Context) {
        end = same;
        continue;
      }
      end = std::min(ops.size(), end + Context);
      break;
    }
    const size_t a_count = a_at[end] - a_at[start];
    const size_t b_count = b_at[end] - b_at[start];
    out += "@@ -" + std::to_string(a_count == 0 ? a_at[start] : a_at[start] + 1) + "," +
           std::to_string(a_count) + " +" + std::to_string(b_count == 0 ? b_at[start] : b_at[start] + 1) +
           "," + std::to_string(b_count) + " @@\n";
    for (size_t j = start; j < end; ++j) {
      switch (ops[j]) {
        case Op::Same: put_line(out, ' ', a[a_at[j]]); break;
        case Op::Delete: put_line(out, '-', a[a_at[j]]); break;
        case Op::Insert: put_line(out, '+', b[b_at[j]]); break;
      }
    }
    i = end;
  }
  return out;
}

}  // namespace tarn
