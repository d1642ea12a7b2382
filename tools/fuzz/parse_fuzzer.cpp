// libFuzzer target: any bytes the program would accept as a source file go through the
// parser; a crash, a sanitizer report, a hang or a leak is a bug. An accepted module is
// also dumped, so every node and string the tree points at is read under AddressSanitizer,
// its `contains` bits are checked against their recomputation (the walks skip on them),
// and it is checked as the program checks a file: line index, suppression comments, bindings,
// the walk with every rule enabled, and the sorted findings printed.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "bindings/bindings.h"
#include "checker/checker.h"
#include "locator/locator.h"
#include "noqa/noqa.h"
#include "run/run.h"
#include "python/ast/dump.h"
#include "python/parser/parser.h"
#include "python/parser/testing.h"

namespace {

struct Job {
  std::string_view text;
};

// The rest of one file's task, with settings that enable every rule and restrict `msg`
// (no configuration file is looked for).
void check(std::string_view text, const tarn::ast::Module& module) {
  auto locator = tarn::Locator::build(text);
  if (!locator) return;
  const tarn::SuppressionIndex index = tarn::build_suppression_index(text);
  tarn::Settings settings;
  settings.enabled_rules = tarn::RuleSet::all();
  settings.restricted_names.insert("msg");
  tarn::Bindings bindings;
  tarn::build_bindings(module, bindings);
  std::vector<tarn::Diagnostic> diagnostics;
  tarn::check_module(module, bindings, *locator, index, "fuzz.py", settings, diagnostics);
  tarn::sort_by_position(diagnostics);
  std::string out;
  for (const auto& diagnostic : diagnostics) {
    if (diagnostic.row < 1 || diagnostic.row > locator->line_count()) std::abort();
    tarn::append_display(out, diagnostic);
  }
  volatile size_t printed = out.size();
  (void)printed;
}

void* parse_one(void* arg) {
  const Job& job = *static_cast<const Job*>(arg);
  tarn::Arena arena;
  auto module = tarn::python::parse_module(job.text, "fuzz.py", arena);
  if (module) {
    volatile size_t length = tarn::ast::dump_module(**module).size();
    (void)length;
    if (tarn::python::test_support::ContainsCheck().run(**module)) std::abort();
    check(job.text, **module);
  } else {
    // The display form must point inside the text (or at its end).
    if (module.error().offset > job.text.size()) std::abort();
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The reader refuses what is not UTF-8 before the parser sees it.
  if (!tarn::is_valid_utf8(text)) return 0;

  // The program parses on worker threads with 64 MiB stacks; sanitizer builds use
  // several times the stack per frame, so the fuzzer gives the parse 256 MiB to report
  // only overflows the program itself could hit.
  Job job{text};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, size_t{256} << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, parse_one, &job) == 0) {
    pthread_join(thread, nullptr);
  } else {
    parse_one(&job);
  }
  pthread_attr_destroy(&attributes);
  return 0;
}
