// Test-only tool: prints the tokens of Python files, one per line, for comparison with
// CPython's tokenizer; with --bench, measures tokenizing speed instead.
//
//   lexer_dump FILE...            "== FILE", then "Kind start end" per token, then
//                                 "error OFFSET DESCRIPTION" if lexing failed
//   lexer_dump --list LISTFILE    the same for every path listed in LISTFILE
//   lexer_dump --bench N LISTFILE tokenizes every listed file N times into one reused
//                                 token buffer, prints MB/s
//   lexer_dump --lines FILE       tokenizes each line of FILE as a text of its own and
//                                 prints "ok" or "error OFFSET DESCRIPTION" per line
#include <cstdint>
#include <algorithm>
#include <ctime>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "python/lexer/lexer.h"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  out = std::move(buf).str();
  return true;
}

std::vector<std::string> read_list(const std::string& path) {
  std::vector<std::string> paths;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      paths.push_back(line);
    }
  }
  return paths;
}

void dump(const std::string& path, std::string& out) {
  std::string text;
  out += "== ";
  out += path;
  out += '\n';
  if (!read_file(path, text)) {
    out += "unreadable\n";
    return;
  }
  auto result = tarn::python::tokenize(text);
  for (const auto& token : result.tokens) {
    if (token.kind == tarn::python::TokenKind::ErrorToken) {
      continue;
    }
    out += tarn::python::token_kind_name(token.kind);
    out += ' ';
    out += std::to_string(token.range.start);
    out += ' ';
    out += std::to_string(token.range.end);
    out += '\n';
  }
  if (result.error) {
    out += "error " + std::to_string(result.error->offset) + " " + result.error->description + "\n";
  }
}

int bench(int rounds, const std::string& list) {
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (const auto& path : read_list(list)) {
    std::string text;
    if (read_file(path, text)) {
      bytes += text.size();
      texts.push_back(std::move(text));
    }
  }
  size_t tokens = 0;
  // A checksum of every token's kind, flags and range and of each error, so that a change
  // meant only for speed shows at once whether it changed the output.
  uint64_t checksum = 0;
  // CPU time of this process: the figure per core, whatever else the machine runs.
  auto cpu_seconds = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  double begin = cpu_seconds();
  // One token buffer for every file, as each worker of a check keeps one.
  std::vector<tarn::python::Token> buffer;
  // The fastest round too: on a machine shared with other work it varies less than the
  // total.
  double best_round = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double round_begin = cpu_seconds();
    for (const auto& text : texts) {
      auto result = tarn::python::tokenize(text, std::move(buffer));
      tokens += result.tokens.size();
      if (r == 0) {
        for (const auto& token : result.tokens) {
          uint64_t word = static_cast<uint64_t>(token.kind) | uint64_t{token.flags} << 8 |
                          (uint64_t{token.range.start} << 16 ^ uint64_t{token.range.end} << 40);
          checksum = (checksum ^ word) * 0x100000001B3u;
        }
        if (result.error) {
          checksum = (checksum ^ result.error->offset ^ std::hash<std::string>{}(result.error->description)) *
                     0x100000001B3u;
        }
      }
      buffer = std::move(result.tokens);
    }
    best_round = std::min(best_round, cpu_seconds() - round_begin);
  }
  double seconds = cpu_seconds() - begin;
  double total = static_cast<double>(bytes) * rounds;
  std::printf("files %zu, bytes %zu, tokens/round %zu, bytes/token %.2f\n", texts.size(), bytes,
              tokens / rounds, static_cast<double>(bytes) / (tokens / rounds));
  std::printf("%.1f MB/s, %.1f Mtokens/s per CPU-second (%d rounds, %.3f s CPU)\n", total / seconds / 1e6,
              static_cast<double>(tokens) / seconds / 1e6, rounds, seconds);
  std::printf("checksum %016llx\n", static_cast<unsigned long long>(checksum));
  std::printf("best round %.1f MB/s\n", static_cast<double>(bytes) / best_round / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--lines") {
    std::string text;
    if (!read_file(args[1], text)) {
      return 2;
    }
    std::string out;
    size_t begin = 0;
    while (begin < text.size()) {
      size_t end = text.find('\n', begin);
      if (end == std::string::npos) {
        end = text.size();
      }
      auto result = tarn::python::tokenize(std::string_view(text).substr(begin, end - begin));
      if (result.error) {
        out += "error " + std::to_string(result.error->offset) + " " + result.error->description + "\n";
      } else {
        out += "ok\n";
      }
      begin = end + 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (args.size() == 3 && args[0] == "--bench") {
    return bench(std::stoi(args[1]), args[2]);
  }
  std::vector<std::string> paths = args;
  if (args.size() == 2 && args[0] == "--list") {
    paths = read_list(args[1]);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: lexer_dump FILE... | --list LISTFILE | --bench N LISTFILE\n");
    return 2;
  }
  std::string out;
  for (const auto& path : paths) {
    dump(path, out);
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
