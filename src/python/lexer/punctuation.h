// Token kinds of operators and delimiters by their bytes.
#pragma once

#include <array>

#include "python/lexer/lexer.h"

namespace tarn::python::lexing {

// The token kinds of the one-byte delimiters and of `X` / `X=` operator pairs, by byte.
struct PunctKinds {
  std::array<TokenKind, 256> alone{};
  std::array<TokenKind, 256> with_equal{};
};
constexpr PunctKinds make_punct_kinds() {
  PunctKinds k;
  auto set = [&](char c, TokenKind alone, TokenKind with_equal) {
    k.alone[static_cast<unsigned char>(c)] = alone;
    k.with_equal[static_cast<unsigned char>(c)] = with_equal;
  };
  set('(', TokenKind::LeftParen, TokenKind::LeftParen);
  set('[', TokenKind::LeftBracket, TokenKind::LeftBracket);
  set('{', TokenKind::LeftBrace, TokenKind::LeftBrace);
  set(')', TokenKind::RightParen, TokenKind::RightParen);
  set(']', TokenKind::RightBracket, TokenKind::RightBracket);
  set('}', TokenKind::RightBrace, TokenKind::RightBrace);
  set(',', TokenKind::Comma, TokenKind::Comma);
  set(';', TokenKind::Semicolon, TokenKind::Semicolon);
  set('~', TokenKind::Tilde, TokenKind::Tilde);
  set(':', TokenKind::Colon, TokenKind::ColonEqual);
  set('+', TokenKind::Plus, TokenKind::PlusEqual);
  set('%', TokenKind::Percent, TokenKind::PercentEqual);
  set('&', TokenKind::Ampersand, TokenKind::AmperEqual);
  set('|', TokenKind::VerticalBar, TokenKind::VbarEqual);
  set('^', TokenKind::Circumflex, TokenKind::CircumflexEqual);
  set('@', TokenKind::At, TokenKind::AtEqual);
  set('=', TokenKind::Equal, TokenKind::EqEqual);
  set('!', TokenKind::Exclamation, TokenKind::NotEqual);
  return k;
}
constexpr PunctKinds PunctKindsByByte = make_punct_kinds();

// The opening bracket each closing one needs (0 for other bytes).
constexpr std::array<char, 256> make_openers() {
  std::array<char, 256> table{};
  table[')'] = '(';
  table[']'] = '[';
  table['}'] = '{';
  return table;
}
constexpr auto Openers = make_openers();

}  // namespace tarn::python::lexing
