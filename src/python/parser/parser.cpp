// The parser's entry: lexes a module, runs the recursive-descent parser over the tokens
// and turns the first syntax error into a value; also the shared error helpers.
#include "python/parser/parser.h"

#include "python/parser/literal.h"
#include "python/parser/parser_impl.h"

namespace tarn::python {

Result<const ast::Module*, ParseError> parse_module(std::string_view text,
                                                    std::string_view source_path,
                                                    Arena& arena) {
  ParseBuffers buffers;
  return parse_module(text, source_path, arena, buffers);
}

Result<const ast::Module*, ParseError> parse_module(std::string_view text,
                                                    std::string_view /*source_path*/,
                                                    Arena& arena, ParseBuffers& buffers) {
  LexOutput lexed = tokenize(text, std::move(buffers.tokens));
  Result<const ast::Module*, ParseError> result = [&]() -> Result<const ast::Module*, ParseError> {
    Parser parser(text, lexed.tokens, lexed.error, arena);
    try {
      return parser.parse_file();
    } catch (SyntaxFailure& failure) {
      return std::move(failure.error);
    }
  }();
  buffers.tokens = std::move(lexed.tokens);
  return result;
}

std::string token_display(std::string_view text, const Token& token) {
  switch (token.kind) {
    case TokenKind::EndOfFile:
    case TokenKind::Newline:
    case TokenKind::Indent:
    case TokenKind::Dedent:
      return std::string(token_kind_text(token.kind));
    default:
      break;
  }
  std::string out;
  out.reserve(token.range.length() + 2);
  out += '\'';
  out += text.substr(token.range.start, token.range.length());
  out += '\'';
  return out;
}

void Parser::fail_at_current() { fail_at(peek()); }

void Parser::fail_at(const Token& token) {
  switch (token.kind) {
    case TokenKind::ErrorToken:
      // Lexing stopped here; its reason is the error, as the parser got this far cleanly.
      if (lex_error_) throw SyntaxFailure{*lex_error_};
      fail(ParseErrorKind::InvalidToken, token.range.start);
    case TokenKind::EndOfFile:
      fail(ParseErrorKind::UnexpectedEof, token.range.start);
    case TokenKind::Indent:
      fail(ParseErrorKind::UnexpectedIndent, token.range.start);
    default:
      fail(ParseErrorKind::UnexpectedToken, token.range.start, token_display(text_, token));
  }
}

void Parser::fail_too_deep() { fail(ParseErrorKind::UnexpectedNesting, peek().range.start); }

ast::Identifier Parser::non_ascii_identifier(const Token& name_token) {
  return literal::normalize_identifier(token_text(name_token), arena_);
}

}  // namespace tarn::python
