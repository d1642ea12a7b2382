// Operators and delimiters that the core loop leaves: all of them inside f-strings, the
// longer operators, and the bracket errors.
#include <cassert>
#include <string>

#include "python/lexer/lexer_impl.h"
#include "python/lexer/punctuation.h"

namespace tarn::python::lexing {

// Operators and delimiters, with the bracket stack and the f-string field bookkeeping.
bool Lexer::punctuation() {
  const size_t start = pos_;
  const char c = text_[pos_];
  const int c2 = peek(pos_ + 1);

  if (!modes_.empty() && (c == ':' || c == '}' || c == '!' || c == '{') && modes_.back().field_depth >= 0) {
    FStringMode& mode = modes_.back();
    int cursor = mode.curly_depth - (c != '{');
    if (cursor == 0) {
      // A field's expression ends at its first top-level `!`, `:` or `}`.
      mode.spec_started = c != '{';
    }
    if (c == ':' && cursor == mode.field_depth) {
      push(TokenKind::Colon, start, start + 1);
      pos_ = start + 1;
      mode.in_literal = true;
      return true;
    }
  }

  TokenKind kind;
  size_t len = 1;
  auto with_equal = [&](TokenKind plain, TokenKind equal) {
    if (c2 == '=') {
      len = 2;
      return equal;
    }
    return plain;
  };
  switch (c) {
    case '(':
    case '[':
    case '{':
      if (level_ >= MaxBracketDepth) {
        return fail(LexErrorKind::UnexpectedNesting, start);
      }
      brackets_[level_] = c;
      bracket_offsets_[level_] = static_cast<TextSize>(start);
      bracket_opens_field_[level_] = false;
      if (!modes_.empty()) {
        FStringMode& mode = modes_.back();
        bracket_opens_field_[level_] = c == '{' && mode.curly_depth == mode.field_depth;
        ++mode.curly_depth;
      }
      ++level_;
      kind = c == '(' ? TokenKind::LeftParen : c == '[' ? TokenKind::LeftBracket : TokenKind::LeftBrace;
      break;
    case ')':
    case ']':
    case '}': {
      if (!modes_.empty() && modes_.back().curly_depth == 0 && c == '}') {
        return fail_fstring(LexErrorKind::FStringSingleBrace, start);
      }
      if (level_ == 0) {
        return fail(LexErrorKind::UnexpectedNesting, start);
      }
      --level_;
      char opening = brackets_[level_];
      if (!((opening == '(' && c == ')') || (opening == '[' && c == ']') || (opening == '{' && c == '}'))) {
        if (!modes_.empty()) {
          const FStringMode& mode = modes_.back();
          if (opening == '{' && mode.curly_depth - 1 == mode.field_depth) {
            return fail_fstring(LexErrorKind::FStringUnmatched, start, std::string(1, c));
          }
          return fail_fstring(LexErrorKind::FStringMismatchedParen, start, std::string(1, c),
                              std::string(1, opening));
        }
        return fail(LexErrorKind::UnexpectedNesting, start);
      }
      if (!modes_.empty()) {
        FStringMode& mode = modes_.back();
        --mode.curly_depth;
        if (c == '}' && mode.curly_depth == mode.field_depth) {
          --mode.field_depth;
          mode.in_literal = true;
        }
      }
      kind = c == ')' ? TokenKind::RightParen : c == ']' ? TokenKind::RightBracket : TokenKind::RightBrace;
      break;
    }
    case ':':
      kind = with_equal(TokenKind::Colon, TokenKind::ColonEqual);
      break;
    case ',': kind = TokenKind::Comma; break;
    case ';': kind = TokenKind::Semicolon; break;
    case '~': kind = TokenKind::Tilde; break;
    case '+': kind = with_equal(TokenKind::Plus, TokenKind::PlusEqual); break;
    case '%': kind = with_equal(TokenKind::Percent, TokenKind::PercentEqual); break;
    case '&': kind = with_equal(TokenKind::Ampersand, TokenKind::AmperEqual); break;
    case '|': kind = with_equal(TokenKind::VerticalBar, TokenKind::VbarEqual); break;
    case '^': kind = with_equal(TokenKind::Circumflex, TokenKind::CircumflexEqual); break;
    case '@': kind = with_equal(TokenKind::At, TokenKind::AtEqual); break;
    case '=': kind = with_equal(TokenKind::Equal, TokenKind::EqEqual); break;
    case '!': kind = with_equal(TokenKind::Exclamation, TokenKind::NotEqual); break;
    case '-':
      if (c2 == '>') {
        kind = TokenKind::RightArrow;
        len = 2;
      } else {
        kind = with_equal(TokenKind::Minus, TokenKind::MinEqual);
      }
      break;
    case '*':
      if (c2 == '*') {
        const int c3 = peek(pos_ + 2);
        kind = c3 == '=' ? TokenKind::DoubleStarEqual : TokenKind::DoubleStar;
        len = c3 == '=' ? 3 : 2;
      } else {
        kind = with_equal(TokenKind::Star, TokenKind::StarEqual);
      }
      break;
    case '/':
      if (c2 == '/') {
        const int c3 = peek(pos_ + 2);
        kind = c3 == '=' ? TokenKind::DoubleSlashEqual : TokenKind::DoubleSlash;
        len = c3 == '=' ? 3 : 2;
      } else {
        kind = with_equal(TokenKind::Slash, TokenKind::SlashEqual);
      }
      break;
    case '<':
      if (c2 == '<') {
        const int c3 = peek(pos_ + 2);
        kind = c3 == '=' ? TokenKind::LeftShiftEqual : TokenKind::LeftShift;
        len = c3 == '=' ? 3 : 2;
      } else if (c2 == '>') {
        kind = TokenKind::NotEqual;  // the parser refuses its spelling
        len = 2;
      } else {
        kind = with_equal(TokenKind::Less, TokenKind::LessEqual);
      }
      break;
    case '>':
      if (c2 == '>') {
        const int c3 = peek(pos_ + 2);
        kind = c3 == '=' ? TokenKind::RightShiftEqual : TokenKind::RightShift;
        len = c3 == '=' ? 3 : 2;
      } else {
        kind = with_equal(TokenKind::Greater, TokenKind::GreaterEqual);
      }
      break;
    default:
      assert(false && "byte classed as punctuation");
      return fail(LexErrorKind::InvalidToken, start);
  }
  push(kind, start, start + len);
  pos_ = start + len;
  return true;
}
}  // namespace tarn::python::lexing
