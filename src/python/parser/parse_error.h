// The kinds of syntax error the parser reports: the lexer's own, under the same names, and
// the parser's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "python/lexer/lexer.h"

namespace tarn::python {

enum class ParseErrorKind : uint8_t {
#define TARN_LEX_ERROR(Name, Text) Name,
#include "python/lexer/lex_error.def"
#define TARN_PARSE_ERROR(Name, Text) Name,
#include "python/parser/parse_error.def"
};

// The description of `kind` with each "{}" replaced by the next argument.
std::string describe(ParseErrorKind kind, std::string_view arg1 = {}, std::string_view arg2 = {});

}  // namespace tarn::python
