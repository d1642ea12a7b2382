// libFuzzer target: any bytes the program would accept as a source file go through the
// parser; a crash, a sanitizer report, a hang or a leak is a bug. An accepted module is
// also dumped, so every node and string the tree points at is read under AddressSanitizer.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/arena.h"
#include "base/utf8.h"
#include "python/ast/dump.h"
#include "python/parser/parser.h"

namespace {

struct Job {
  std::string_view text;
};

void* parse_one(void* arg) {
  const Job& job = *static_cast<const Job*>(arg);
  tarn::Arena arena;
  auto module = tarn::python::parse_module(job.text, "fuzz.py", arena);
  if (module) {
    volatile size_t length = tarn::ast::dump_module(**module).size();
    (void)length;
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
