// The values the literal-ordering rules compare: exact integers of any size, finite
// floats and words, with the one order each kind is sorted by.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/ast/ast.h"

namespace tarn::rules {

// A view of one display element's value; the integer's big digits and the word view the
// tree or the source. Zero is never negative.
struct LiteralValue {
  enum class Kind : uint8_t { Integer, Float, Word };
  Kind kind = Kind::Integer;
  bool negative = false;        // Integer: the sign
  uint64_t small = 0;           // Integer: the magnitude when `big_digits` is empty
  std::string_view big_digits;  // Integer: decimal digits of a magnitude above 2^64-1
  double number = 0;            // Float: always finite
  std::string_view word;        // Word: a string's decoded value or a name's text

  bool is_number() const { return kind != Kind::Word; }
};

// None when the element has no literal value (a call, `None`, bytes, an infinite float,
// a negated word, ...): the whole display is then left alone.
std::optional<LiteralValue> literal_value(const ast::Expr& element);

// The integer's nearest double, ties to even; +-infinity when no finite double is near.
double integer_to_double(const LiteralValue& integer);

// Number order: integers exactly, an integer against a float through the integer's
// nearest double. Both arguments are numbers. Returns <0, 0 or >0.
int compare_numbers(const LiteralValue& a, const LiteralValue& b);

}  // namespace tarn::rules
