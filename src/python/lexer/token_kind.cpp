// The names and display texts of the token kinds, from token_kind.def.
#include "python/lexer/lexer.h"

namespace tarn::python {

namespace {

constexpr std::string_view KindNames[] = {
#define TARN_TOKEN(Name, Text) #Name,
#define TARN_PUNCT(Name, Text) #Name,
#define TARN_KEYWORD(Name, Text) #Name,
#include "python/lexer/token_kind.def"
};

constexpr std::string_view KindTexts[] = {
#define TARN_TOKEN(Name, Text) Text,
#define TARN_PUNCT(Name, Text) Text,
#define TARN_KEYWORD(Name, Text) Text,
#include "python/lexer/token_kind.def"
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) { return KindNames[static_cast<size_t>(kind)]; }

std::string_view token_kind_text(TokenKind kind) { return KindTexts[static_cast<size_t>(kind)]; }

}  // namespace tarn::python
