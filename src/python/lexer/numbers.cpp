// Number literals other than the plain decimal integers the core loop settles itself.
#include <string>

#include "python/lexer/byte_class.h"
#include "python/lexer/lexer_impl.h"

namespace tarn::python::lexing {

// A number starting at a digit or at a dot before a digit, as CPython's tokenizer
// delimits it, with its errors. An error's offset is the column CPython reports.
bool Lexer::number() {
  const size_t start = pos_;
  size_t p = pos_;
  auto decimal_tail = [&]() {
    for (;;) {
      while (is_digit(peek(p))) {
        ++p;
      }
      if (peek(p) != '_') {
        return true;
      }
      ++p;
      if (!is_digit(peek(p))) {
        return fail(LexErrorKind::InvalidDecimalLiteral, p - 1);
      }
    }
  };
  bool fraction = false, exponent = false, imaginary = false;
  if (text_[p] == '.') {
    ++p;
    fraction = true;
  } else if (text_[p] == '0') {
    ++p;
    int c = peek(p);
    if (c == 'x' || c == 'X') {
      return radix_number(start, p + 1, 16);
    }
    if (c == 'o' || c == 'O') {
      return radix_number(start, p + 1, 8);
    }
    if (c == 'b' || c == 'B') {
      return radix_number(start, p + 1, 2);
    }
    for (;;) {
      if (peek(p) == '_') {
        ++p;
        if (!is_digit(peek(p))) {
          return fail(LexErrorKind::InvalidDecimalLiteral, p - 1);
        }
      }
      if (peek(p) != '0') {
        break;
      }
      ++p;
    }
    bool nonzero = false;
    if (is_digit(peek(p))) {
      nonzero = true;
      if (!decimal_tail()) {
        return false;
      }
    }
    c = peek(p);
    if (c == '.') {
      ++p;
      fraction = true;
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else if (c == 'j' || c == 'J') {
      imaginary = true;
    } else if (nonzero) {
      return fail(LexErrorKind::LeadingZeros, start);
    }
  } else {
    if (!decimal_tail()) {
      return false;
    }
    int c = peek(p);
    if (c == '.') {
      ++p;
      fraction = true;
    } else if (c == 'e' || c == 'E') {
      exponent = true;
    } else if (c == 'j' || c == 'J') {
      imaginary = true;
    }
  }
  if (fraction) {
    if (is_digit(peek(p)) && !decimal_tail()) {
      return false;
    }
    int c = peek(p);
    if (c == 'e' || c == 'E') {
      exponent = true;
    } else if (c == 'j' || c == 'J') {
      imaginary = true;
    }
  }
  if (exponent) {
    size_t e_at = p++;
    int c = peek(p);
    if (c == '+' || c == '-') {
      ++p;
      if (!is_digit(peek(p))) {
        return fail(LexErrorKind::InvalidDecimalLiteral, p - 1);
      }
    } else if (!is_digit(c)) {
      // e.g. `1else`: the number ends before a keyword that may follow it.
      if (!end_of_number(e_at, LexErrorKind::InvalidDecimalLiteral)) {
        return false;
      }
      push(TokenKind::Number, start, e_at);
      pos_ = e_at;
      return true;
    }
    if (!decimal_tail()) {
      return false;
    }
    c = peek(p);
    imaginary = c == 'j' || c == 'J';
  }
  if (imaginary) {
    ++p;
    if (!end_of_number(p, LexErrorKind::InvalidImaginaryLiteral)) {
      return false;
    }
  } else if (!end_of_number(p, LexErrorKind::InvalidDecimalLiteral)) {
    return false;
  }
  push(TokenKind::Number, start, p);
  pos_ = p;
  return true;
}

// The digits of a 0x, 0o or 0b literal, from `p` just past the base letter.
bool Lexer::radix_number(size_t start, size_t p, int base) {
  auto in_base = [base](int c) {
    return base == 16 ? is_hex_digit(c) : (c >= '0' && c < '0' + base);
  };
  const LexErrorKind invalid = base == 16  ? LexErrorKind::InvalidHexLiteral
                                 : base == 8 ? LexErrorKind::InvalidOctalLiteral
                                             : LexErrorKind::InvalidBinaryLiteral;
  const std::string_view base_name = base == 8 ? "octal" : "binary";
  int c = peek(p);
  do {
    if (c == '_') {
      ++p;
      c = peek(p);
    }
    if (!in_base(c)) {
      if (base != 16 && is_digit(c)) {
        return fail(LexErrorKind::InvalidDigit, p, std::string(1, static_cast<char>(c)), base_name);
      }
      return fail(invalid, p - 1);
    }
    while (in_base(peek(p))) {
      ++p;
    }
    c = peek(p);
  } while (c == '_');
  if (base != 16 && is_digit(c)) {
    return fail(LexErrorKind::InvalidDigit, p, std::string(1, static_cast<char>(c)), base_name);
  }
  if (!end_of_number(p, invalid)) {
    return false;
  }
  push(TokenKind::Number, start, p);
  pos_ = p;
  return true;
}

// What may directly follow a number: not a letter, digit or underscore, except the start
// of a keyword that can follow a number in valid code (`1if x else y`, `0x1for`), which
// CPython only warns about.
bool Lexer::end_of_number(size_t at, LexErrorKind invalid) {
  int c = peek(at);
  // The rest of the keyword, as a whole word (`1or x`, not `1orx`); `if`, `in` and `is`
  // are matched by their first two letters alone, as CPython does.
  auto follows = [&](std::string_view rest) {
    if (text_.substr(at + 1, rest.size()) != rest) {
      return false;
    }
    int next = peek(at + 1 + rest.size());
    return next < 0 || !is_ident_byte(static_cast<unsigned char>(next));
  };
  bool keyword = false;
  switch (c) {
    case 'a': keyword = follows("nd"); break;
    case 'e': keyword = follows("lse"); break;
    case 'f': keyword = follows("or"); break;
    case 'i': keyword = peek(at + 1) == 'f' || peek(at + 1) == 'n' || peek(at + 1) == 's'; break;
    case 'o': keyword = follows("r"); break;
    case 'n': keyword = follows("ot"); break;
    default: break;
  }
  if (!keyword && c >= 0 && c < 0x80 && is_ident_byte(static_cast<unsigned char>(c))) {
    return fail(invalid, at - 1);
  }
  return true;
}

}  // namespace tarn::python::lexing
