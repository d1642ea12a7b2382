// Parse-error descriptions: the table of parse_error.def with its arguments filled in.
#include <string>

#include "python/lexer/lexer.h"

namespace tarn::python {

namespace {
constexpr std::string_view Templates[] = {
#define TARN_PARSE_ERROR(Name, Text) Text,
#include "python/parser/parse_error.def"
};
}  // namespace

std::string describe(ParseErrorKind kind, std::string_view arg1, std::string_view arg2) {
  std::string_view tmpl = Templates[static_cast<size_t>(kind)];
  std::string out;
  out.reserve(tmpl.size() + arg1.size() + arg2.size());
  int used = 0;
  for (size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out += used++ == 0 ? arg1 : arg2;
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

std::string ParseError::display() const {
  return description + " at byte offset " + std::to_string(offset);
}

}  // namespace tarn::python
