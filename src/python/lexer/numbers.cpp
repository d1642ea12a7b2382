// Number literals other than the plain decimal integers the core loop settles itself.
#include <string>

#include "python/lexer/byte_class.h"
#include "python/lexer/lexer_impl.h"

namespace tarn::python::lexing {

constexpr bool is_exponent_mark(int c) { return c == 'e' || c == 'E'; }
constexpr bool is_imaginary_mark(int c) { return c == 'j' || c == 'J'; }

// A number starting at a digit or at a dot before a digit, as CPython's tokenizer
// delimits it, with its errors: an integer part, a fraction, an exponent and a `j`, each
// where present, in that order. An error's offset is the column CPython reports.
bool Lexer::number() {
  const size_t start = pos_;
  size_t p = start;
  if (text_[start] == '0') {
    const int c = peek(start + 1);
    const int base = (c == 'x' || c == 'X')   ? 16
                     : (c == 'o' || c == 'O') ? 8
                     : (c == 'b' || c == 'B') ? 2
                                              : 0;
    if (base != 0) {
      return radix_number(start, start + 2, base);
    }
  }
  if (!decimal_digits(p)) {
    return false;
  }
  // A plain integer may not have leading zeros; a float or an imaginary number may.
  const bool leading_zeros = text_[start] == '0' && text_.find_first_not_of("0_", start) < p;
  bool plain_integer = true;
  if (peek(p) == '.') {
    plain_integer = false;
    ++p;
    if (is_digit(peek(p)) && !decimal_digits(p)) {
      return false;
    }
  }
  if (is_exponent_mark(peek(p))) {
    plain_integer = false;
    const size_t e_at = p++;
    if (peek(p) == '+' || peek(p) == '-') {
      ++p;
      if (!is_digit(peek(p))) {
        return fail(LexErrorKind::InvalidDecimalLiteral, p - 1);
      }
    } else if (!is_digit(peek(p))) {
      // e.g. `1else`: the number ends before a keyword that may follow it.
      return push_number(start, e_at, LexErrorKind::InvalidDecimalLiteral);
    }
    if (!decimal_digits(p)) {
      return false;
    }
  }
  if (is_imaginary_mark(peek(p))) {
    return push_number(start, p + 1, LexErrorKind::InvalidImaginaryLiteral);
  }
  if (plain_integer && leading_zeros) {
    return fail(LexErrorKind::LeadingZeros, start);
  }
  return push_number(start, p, LexErrorKind::InvalidDecimalLiteral);
}

// Decimal digits from `p` on, each `_` between two of them; `p` is left past them.
bool Lexer::decimal_digits(size_t& p) {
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
}

// The Number token [start, end), if what follows it may follow a number.
bool Lexer::push_number(size_t start, size_t end, LexErrorKind invalid) {
  if (!end_of_number(end, invalid)) {
    return false;
  }
  push(TokenKind::Number, start, end);
  pos_ = end;
  return true;
}

// The digits of a 0x, 0o or 0b literal, from `p` just past the base letter.
bool Lexer::radix_number(size_t start, size_t p, int base) {
  auto in_base = [base](int c) { return base == 16 ? is_hex_digit(c) : (c >= '0' && c < '0' + base); };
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
  return push_number(start, p, invalid);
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
