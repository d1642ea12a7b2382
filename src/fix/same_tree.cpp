// The comparable form of a tree: its dump with the positions cut out and the lists whose
// order a safe fix may change put in one order.
#include "fix/same_tree.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "python/ast/dump.h"

namespace tarn {

namespace {

// One line of the dump (see dump.h): "<indent><label>: <Kind> [start,end) <scalars>", the
// range cut out; a list field's line reads "<indent><label>: [n]".
struct Line {
  std::string_view head;  // up to the range, indentation included
  std::string_view tail;  // after it
  uint32_t depth = 0;
  size_t end = 0;  // the index of the first line after this one's subtree
  // What follows the indentation.
  std::string_view content() const {
    return head.substr(head.starts_with('@') ? head.find(' ') + 1 : head.find_first_not_of(' '));
  }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the " [start,end)" that follows a node's kind ends, or 0 when `line` holds none.
size_t range_end(std::string_view line, size_t at) {
  size_t i = at + 2;
  const size_t digits = i;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == digits || i >= line.size() || line[i] != ',') return 0;
  const size_t more = ++i;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i == more || i >= line.size() || line[i] != ')') return 0;
  return i + 1;
}

std::vector<Line> split_dump(std::string_view dump) {
  std::vector<Line> lines;
  std::vector<size_t> open;  // lines whose subtree may go on
  size_t start = 0;
  while (start < dump.size()) {
    size_t stop = dump.find('\n', start);
    if (stop == std::string_view::npos) stop = dump.size();
    const std::string_view text = dump.substr(start, stop - start);
    start = stop + 1;
    Line line;
    // Two spaces a level, or "@<depth> " past the depth where spaces would grow too long.
    if (!text.empty() && text[0] == '@') {
      for (size_t i = 1; i < text.size() && is_digit(text[i]); ++i)
        line.depth = line.depth * 10 + (text[i] - '0');
    } else {
      line.depth = static_cast<uint32_t>(text.find_first_not_of(' ') / 2);
    }
    // The range follows the kind, before any scalar: the line's first " [" is either it
    // or a list field's count.
    const size_t bracket = text.find(" [");
    const size_t after = bracket == std::string_view::npos ? 0 : range_end(text, bracket);
    line.head = after == 0 ? text : text.substr(0, bracket);
    line.tail = after == 0 ? std::string_view() : text.substr(after);
    while (!open.empty() && lines[open.back()].depth >= line.depth) {
      lines[open.back()].end = lines.size();
      open.pop_back();
    }
    open.push_back(lines.size());
    lines.push_back(line);
  }
  for (const size_t i : open) lines[i].end = lines.size();
  return lines;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_str_or_bytes_constant(const Line& line) {
  return ends_with(line.head, " Constant") &&
         (line.tail.starts_with(" value=str:") || line.tail.starts_with(" value=bytes:"));
}

// Whether the items of the list field at `lines[i]` may come in any order.
bool any_order(const std::vector<Line>& lines, size_t i) {
  const Line& field = lines[i];
  if (field.content().starts_with("kwonlyargs: [")) return true;
  // A set's one field: its elements, each a single line.
  if (i == 0 || !field.content().starts_with("elts: [") || !ends_with(lines[i - 1].head, " Set"))
    return false;
  for (size_t j = i + 1; j < field.end; j = lines[j].end) {
    if (lines[j].end != j + 1 || !is_str_or_bytes_constant(lines[j])) return false;
  }
  return true;
}

void put(const Line& line, std::string& out) {
  out += line.head;
  out += line.tail;
  out += '\n';
}

// Lines [begin, end), each list whose order does not count in one order (its items
// sorted by their own comparable form).
void write_lines(const std::vector<Line>& lines, size_t begin, size_t end, std::string& out) {
  for (size_t i = begin; i < end;) {
    put(lines[i], out);
    if (!any_order(lines, i)) {
      ++i;
      continue;
    }
    std::vector<std::string> items;
    for (size_t j = i + 1; j < lines[i].end; j = lines[j].end) {
      write_lines(lines, j, lines[j].end, items.emplace_back());
    }
    std::sort(items.begin(), items.end());
    for (const std::string& item : items) out += item;
    i = lines[i].end;
  }
}

}  // namespace

std::string comparable_tree(const ast::Module& module) {
  const std::string dump = ast::dump_module(module);
  const std::vector<Line> lines = split_dump(dump);
  std::string out;
  out.reserve(dump.size());
  write_lines(lines, 0, lines.size(), out);
  return out;
}

}  // namespace tarn
