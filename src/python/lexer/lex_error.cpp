// Lexical error descriptions: the table of lex_error.def with its arguments filled in.
#include <string>

#include "python/lexer/lexer.h"

namespace tarn::python {

namespace {
constexpr std::string_view Templates[] = {
#define TARN_LEX_ERROR(Name, Text) Text,
#include "python/lexer/lex_error.def"
};
}  // namespace

std::string fill_description(std::string_view pattern, std::string_view arg1, std::string_view arg2) {
  std::string out;
  out.reserve(pattern.size() + arg1.size() + arg2.size());
  int used = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += used++ == 0 ? arg1 : arg2;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string describe(LexErrorKind kind, std::string_view arg1, std::string_view arg2) {
  return fill_description(Templates[static_cast<size_t>(kind)], arg1, arg2);
}

std::string ParseError::display() const { return description + " at byte offset " + std::to_string(offset); }

}  // namespace tarn::python
