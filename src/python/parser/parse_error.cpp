// Parse-error descriptions: the tables of lex_error.def and parse_error.def, in the order
// of ParseErrorKind, with their arguments filled in.
#include "python/parser/parse_error.h"

namespace tarn::python {

namespace {
constexpr std::string_view Templates[] = {
#define TARN_LEX_ERROR(Name, Text) Text,
#include "python/lexer/lex_error.def"
#define TARN_PARSE_ERROR(Name, Text) Text,
#include "python/parser/parse_error.def"
};
}  // namespace

std::string describe(ParseErrorKind kind, std::string_view arg1, std::string_view arg2) {
  return fill_description(Templates[static_cast<size_t>(kind)], arg1, arg2);
}

}  // namespace tarn::python
