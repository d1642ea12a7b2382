// libFuzzer target for the tokenizer: any bytes must lex without a crash, a hang or a
// sanitizer report, and the token vector must keep its invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "python/lexer/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarn::python;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  LexOutput out = tokenize(text);
  if (out.tokens.empty()) {
    std::abort();
  }
  const Token& last = out.tokens.back();
  if (out.error.has_value() != (last.kind == TokenKind::ErrorToken)) {
    std::abort();
  }
  if (out.error && out.error->offset > size) {
    std::abort();
  }
  tarn::TextSize previous = 0;
  for (size_t i = 0; i < out.tokens.size(); ++i) {
    const Token& token = out.tokens[i];
    if (token.range.start > token.range.end || token.range.end > size) {
      std::abort();
    }
    // Tokens are in text order; a final ErrorToken sits at the error, which may be an
    // earlier bracket that was never closed.
    if (i + 1 < out.tokens.size() && token.range.start < previous) {
      std::abort();
    }
    previous = token.range.start;
  }
  return 0;
}
