// Test-only tool: times the stages of checking files in one process, so the cost of the
// binding model and the walk can be set against the cost of parsing the same files.
//
//   check_bench [--rounds R] [--repeat N] FILE...
//                                per stage seconds and MB per second: parse; line index +
//                                suppression comments; bindings; walk. The files are taken
//                                R times over (default 5) and each stage's median round is
//                                shown. Each stage runs N times per file (default 1, as in
//                                the program), timed as a mean; N above 1 leaves the later
//                                runs of a stage warmer than the program ever finds it.
//   check_bench --parsable FILE...  prints the paths that read as UTF-8 text and parse
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "pipeline/pipeline.h"
#include "settings/settings.h"

namespace {

// The monotonic clock, read in user space. The process CPU clock is a system call here
// (1.3 to 1.6 us a reading on this VM, 2026-12-16): one in every stage of every file
// added a tenth to the short stages and cooled the caches they start with.
double now_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Input {
  const char* path;
  std::string text;
};

std::vector<Input> read_inputs(int argc, char** argv) {
  std::vector<Input> inputs;
  for (int i = 0; i < argc; ++i) {
    auto text = read_file(argv[i]);
    if (!text || !tarn::is_valid_utf8(*text)) continue;
    inputs.push_back({argv[i], std::move(*text)});
  }
  return inputs;
}

int list_parsable(int argc, char** argv) {
  tarn::Workspace workspace;
  for (const Input& input : read_inputs(argc, argv)) {
    tarn::FileCheck file(input.path, input.text, workspace);
    if (file.read().ok() && file.parse().ok()) std::printf("%s\n", input.path);
  }
  return 0;
}

struct StageTimes {
  double parse = 0, text_services = 0, bindings = 0, walk = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int bench(int argc, char** argv, int rounds, int repeat) {
  const std::vector<Input> inputs = read_inputs(argc, argv);
  tarn::Settings settings;
  settings.enabled_rules = tarn::RuleSet::all();
  settings.restricted_names.insert("msg");
  // TARN_BENCH_SELECT=TARN001 (say) times the walk with only the codes it names.
  if (const char* select = std::getenv("TARN_BENCH_SELECT")) {
    settings.enabled_rules = tarn::RuleSet();
    for (std::string_view codes = select; !codes.empty();) {
      const size_t comma = std::min(codes.find(','), codes.size());
      if (comma > 0) settings.enabled_rules.insert_all(tarn::codes_for(codes.substr(0, comma)));
      codes.remove_prefix(std::min(comma + 1, codes.size()));
    }
  }
  size_t bytes = 0, files = 0, findings = 0;
  // Memory reused from file to file, as each worker of the program reuses it.
  tarn::Workspace workspace;
  std::string text;
  std::vector<StageTimes> times;
  for (int round = 0; round < rounds; ++round) {
    StageTimes t;
    bytes = files = findings = 0;
    for (const Input& input : inputs) {
      // The program parses a text it has just read into its buffer, so the text starts
      // out in the cache; a copy here, untimed, does the same. The stages are the
      // pipeline's own, in its order, each run `repeat` times.
      text.assign(input.text);
      tarn::FileCheck file(input.path, text, workspace);
      if (!file.read()) continue;
      double t0 = now_seconds();
      bool parsed = true;
      for (int i = 0; i < repeat; ++i) parsed = file.parse().ok();
      double t1 = now_seconds();
      t.parse += (t1 - t0) / repeat;
      if (!parsed) continue;
      for (int i = 0; i < repeat; ++i) (void)file.index();
      double t2 = now_seconds();
      t.text_services += (t2 - t1) / repeat;
      file.settle(settings);
      for (int i = 0; i < repeat; ++i) file.bind();
      double t3 = now_seconds();
      t.bindings += (t3 - t2) / repeat;
      for (int i = 0; i < repeat; ++i) file.walk();
      t.walk += (now_seconds() - t3) / repeat;
      bytes += text.size();
      findings += file.findings().size();
      ++files;
    }
    times.push_back(t);
  }
  const auto stage = [&](double StageTimes::*field) {
    std::vector<double> values;
    for (const StageTimes& t : times) values.push_back(t.*field);
    return median(values);
  };
  const double parse = stage(&StageTimes::parse);
  const double text_services = stage(&StageTimes::text_services);
  const double bindings_time = stage(&StageTimes::bindings);
  const double walk = stage(&StageTimes::walk);
  // The ratios of the same round, so that a round slowed as a whole does not skew them.
  std::vector<double> bindings_ratio, walk_ratio;
  for (const StageTimes& t : times) {
    bindings_ratio.push_back(t.bindings / t.parse);
    walk_ratio.push_back(t.walk / t.parse);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("files %zu bytes %zu findings %zu rounds %d repeat %d (medians of the rounds)\n", files, bytes,
              findings, rounds, repeat);
  std::printf("parse          %.4f s  %.1f MB/s\n", parse, mb / parse);
  std::printf("text services  %.4f s  (%.1f%% of parse)\n", text_services, 100 * text_services / parse);
  std::printf("bindings       %.4f s  (%.1f%% of parse)\n", bindings_time, 100 * median(bindings_ratio));
  std::printf("walk and rules %.4f s  (%.1f%% of parse)\n", walk, 100 * median(walk_ratio));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--parsable") == 0) return list_parsable(argc - 2, argv + 2);
  int rounds = 5, repeat = 1;
  int first = 1;
  while (first + 1 < argc) {
    if (std::strcmp(argv[first], "--rounds") == 0) {
      rounds = std::max(1, std::atoi(argv[first + 1]));
    } else if (std::strcmp(argv[first], "--repeat") == 0) {
      repeat = std::max(1, std::atoi(argv[first + 1]));
    } else {
      break;
    }
    first += 2;
  }
  if (first < argc && argv[first][0] != '-') return bench(argc - first, argv + first, rounds, repeat);
  std::fprintf(stderr, "usage: check_bench [--rounds R] [--repeat N] FILE... | --parsable FILE...\n");
  return 2;
}
