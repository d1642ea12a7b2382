// The patterns of `case` clauses: literal, capture, wildcard, value, group, sequence,
// mapping, class, star, as and or patterns, as the Python 3.12 grammar reads them.
#include <optional>
#include <utility>

#include "python/parser/parser_impl.h"

namespace tarn::python {

namespace {

using TK = TokenKind;

class Patterns {
 public:
  explicit Patterns(Parser& p) : p_(p) {}

  // `patterns`: an open sequence (`case a, *rest:`) or one pattern.
  const ast::Pattern* patterns() {
    TextSize start = p_.peek().range.start;
    const ast::Pattern* first = maybe_star_pattern();
    if (!p_.at(TK::Comma)) {
      if (first->kind == ast::PatternKind::MatchStar) p_.fail_at_current();  // `case *a:`
      return first;
    }
    size_t base = p_.pattern_scratch_.size();
    p_.pattern_scratch_.push_back(first);
    while (p_.eat(TK::Comma) && starts_pattern(p_.kind())) {
      const ast::Pattern* next = maybe_star_pattern();
      p_.pattern_scratch_.push_back(next);
    }
    auto items = p_.finish(p_.pattern_scratch_, base);
    return make<ast::MatchSequence>(ast::PatternKind::MatchSequence, start, items);
  }

 private:
  static bool starts_pattern(TK kind) {
    switch (kind) {
      case TK::Name:
      case TK::Number:
      case TK::Minus:
      case TK::String:
      case TK::FStringStart:
      case TK::None:
      case TK::True:
      case TK::False:
      case TK::LeftParen:
      case TK::LeftBracket:
      case TK::LeftBrace:
      case TK::Star: return true;
      default: return false;
    }
  }

  template <typename T, typename... Args>
  const T* make(ast::PatternKind kind, TextSize start, Args&&... args) {
    return p_.make<T>(ast::Pattern{kind, {start, p_.previous_end()}}, std::forward<Args>(args)...);
  }

  bool is_wildcard(const Token& t) const { return t.kind == TK::Name && p_.token_text(t) == "_"; }

  // `pattern_capture_target`: a name other than `_` that is not the start of a value or
  // class pattern or a keyword pattern.
  ast::Identifier capture_target() {
    const Token& t = p_.peek();
    if (t.kind != TK::Name || is_wildcard(t)) p_.fail_at(t);
    p_.advance();
    if (p_.at(TK::Dot) || p_.at(TK::LeftParen) || p_.at(TK::Equal)) p_.fail_at_current();
    return p_.identifier(t);
  }

  // `pattern`: an or-pattern, optionally bound with `as`.
  const ast::Pattern* pattern() {
    TextSize start = p_.peek().range.start;
    const ast::Pattern* result = closed_pattern();
    if (p_.at(TK::VerticalBar)) {
      // e.g. `case 1 | 2 | 3:`
      size_t base = p_.pattern_scratch_.size();
      p_.pattern_scratch_.push_back(result);
      while (p_.eat(TK::VerticalBar)) {
        const ast::Pattern* alternative = closed_pattern();
        p_.pattern_scratch_.push_back(alternative);
      }
      auto alternatives = p_.finish(p_.pattern_scratch_, base);
      result = make<ast::MatchOr>(ast::PatternKind::MatchOr, start, alternatives);
    }
    if (p_.eat(TK::As)) {
      // e.g. `case [x, y] as point:`; `as _` is an error
      ast::Identifier name = capture_target();
      result = make<ast::MatchAs>(ast::PatternKind::MatchAs, start, result, name);
    }
    return result;
  }

  const ast::Pattern* maybe_star_pattern() {
    if (!p_.at(TK::Star)) return pattern();
    // e.g. `case [first, *rest]:`, `case [*_]:`
    TextSize start = p_.advance().range.start;
    ast::OptionalIdentifier name;
    if (is_wildcard(p_.peek())) {
      p_.advance();
    } else {
      name = capture_target();
    }
    return make<ast::MatchStar>(ast::PatternKind::MatchStar, start, name);
  }

  const ast::Pattern* closed_pattern() {
    Parser::DepthGuard guard(p_);
    const Token& t = p_.peek();
    TextSize start = t.range.start;
    switch (t.kind) {
      case TK::Number:
      case TK::Minus: {
        const ast::Expr* value = number_value();
        return make<ast::MatchValue>(ast::PatternKind::MatchValue, start, value);
      }
      case TK::String:
      case TK::FStringStart: {
        const ast::Expr* value = p_.strings();
        return make<ast::MatchValue>(ast::PatternKind::MatchValue, start, value);
      }
      case TK::None:
      case TK::True:
      case TK::False:
        p_.advance();
        return make<ast::MatchSingleton>(ast::PatternKind::MatchSingleton, start, singleton_kind(t.kind));
      case TK::LeftParen: return group_or_sequence();
      case TK::LeftBracket: {
        p_.advance();
        size_t base = p_.pattern_scratch_.size();
        while (!p_.at(TK::RightBracket)) {
          const ast::Pattern* item = maybe_star_pattern();
          p_.pattern_scratch_.push_back(item);
          if (!p_.eat(TK::Comma)) break;
        }
        p_.expect(TK::RightBracket);
        auto items = p_.finish(p_.pattern_scratch_, base);
        return make<ast::MatchSequence>(ast::PatternKind::MatchSequence, start, items);
      }
      case TK::LeftBrace: return mapping();
      case TK::Name: {
        if (is_wildcard(t)) {
          // `_` is the wildcard even before `.` or `(`, which then cannot follow.
          p_.advance();
          return make<ast::MatchAs>(ast::PatternKind::MatchAs, start, nullptr, ast::OptionalIdentifier{});
        }
        TK next = p_.kind(1);
        if (next == TK::Dot || next == TK::LeftParen) {
          const ast::Expr* value = name_or_attr();
          if (p_.at(TK::LeftParen)) return class_pattern(start, value);
          if (p_.at(TK::Equal)) p_.fail_at_current();
          return make<ast::MatchValue>(ast::PatternKind::MatchValue, start, value);
        }
        // e.g. `case x:` binds x; `x=` belongs in a class pattern's keywords only
        ast::Identifier name = capture_target();
        return make<ast::MatchAs>(ast::PatternKind::MatchAs, start, nullptr, name);
      }
      default: p_.fail_at(t);
    }
  }

  static ast::ConstantKind singleton_kind(TK kind) {
    return kind == TK::None   ? ast::ConstantKind::None
           : kind == TK::True ? ast::ConstantKind::True
                              : ast::ConstantKind::False;
  }

  // `(p)` is p itself; `()`, `(p,)` and `(p, q)` are sequences; `(*p)` is an error.
  const ast::Pattern* group_or_sequence() {
    TextSize start = p_.advance().range.start;
    if (p_.eat(TK::RightParen)) {
      return make<ast::MatchSequence>(ast::PatternKind::MatchSequence, start, ast::List<ast::Pattern>{});
    }
    const ast::Pattern* first = maybe_star_pattern();
    if (first->kind != ast::PatternKind::MatchStar && p_.eat(TK::RightParen)) return first;
    if (!p_.at(TK::Comma)) p_.fail_at_current();
    size_t base = p_.pattern_scratch_.size();
    p_.pattern_scratch_.push_back(first);
    while (p_.eat(TK::Comma) && !p_.at(TK::RightParen)) {
      const ast::Pattern* item = maybe_star_pattern();
      p_.pattern_scratch_.push_back(item);
    }
    p_.expect(TK::RightParen);
    auto items = p_.finish(p_.pattern_scratch_, base);
    return make<ast::MatchSequence>(ast::PatternKind::MatchSequence, start, items);
  }

  // `signed_number` or `complex_number`: `1`, `-1.5`, `-1 + 2j`, `3 - 4j`.
  const ast::Expr* number_value() {
    TextSize start = p_.peek().range.start;
    bool negative = p_.eat(TK::Minus);
    if (!p_.at(TK::Number)) p_.fail_at_current();
    const Token& real_token = p_.peek();
    const ast::Expr* value = p_.number_atom();
    if (negative) {
      value = p_.make<ast::UnaryOp>(ast::Expr{ast::ExprKind::UnaryOp, {start, p_.previous_end()}},
                                    ast::UnaryOpKind::USub, value);
    }
    if (!p_.at(TK::Plus) && !p_.at(TK::Minus)) return value;
    // e.g. `case 1j + 2j:` (the real part must be real) or `case 1 + 2:` (imaginary).
    if (is_imaginary(real_token)) p_.fail_at(real_token);
    ast::Operator op = p_.advance().kind == TK::Plus ? ast::Operator::Add : ast::Operator::Sub;
    const Token& imaginary_token = p_.peek();
    if (imaginary_token.kind != TK::Number || !is_imaginary(imaginary_token)) {
      p_.fail_at(imaginary_token);
    }
    const ast::Expr* imaginary = p_.number_atom();
    return p_.make<ast::BinOp>(ast::Expr{ast::ExprKind::BinOp, {start, p_.previous_end()}}, op, value,
                               imaginary);
  }

  bool is_imaginary(const Token& number) const {
    char last = p_.text_[number.range.end - 1];
    return last == 'j' || last == 'J';
  }

  // `name_or_attr`: `a` or `a.b.c` in Load context.
  const ast::Expr* name_or_attr() {
    const Token& first = p_.expect(TK::Name);
    TextSize start = first.range.start;
    const ast::Expr* value = p_.make<ast::Name>(ast::Expr{ast::ExprKind::Name, first.range},
                                                ast::ExprContext::Load, p_.identifier(first));
    while (p_.eat(TK::Dot)) {
      const Token& attr = p_.expect(TK::Name);
      value = p_.make<ast::Attribute>(ast::Expr{ast::ExprKind::Attribute, {start, attr.range.end}},
                                      ast::ExprContext::Load, value, p_.identifier(attr));
    }
    return value;
  }

  // A mapping key: a literal (`1`, `-1`, `1+2j`, `"k"`, `None`, ...) or a dotted value.
  const ast::Expr* mapping_key() {
    const Token& t = p_.peek();
    switch (t.kind) {
      case TK::Number:
      case TK::Minus: return number_value();
      case TK::String:
      case TK::FStringStart: return p_.strings();
      case TK::None:
      case TK::True:
      case TK::False:
        p_.advance();
        return p_.make<ast::Constant>(ast::constant_node(t.range, singleton_kind(t.kind)));
      case TK::Name:
        // A bare name is no key: `{x: 1}` would read as a capture.
        if (p_.kind(1) != TK::Dot) p_.fail_at(p_.peek(1));
        return name_or_attr();
      default: p_.fail_at(t);
    }
  }

  // e.g. `{"x": x, **rest}`; `**rest` comes last.
  const ast::Pattern* mapping() {
    TextSize start = p_.advance().range.start;
    size_t key_base = p_.expr_scratch_.size();
    size_t pattern_base = p_.pattern_scratch_.size();
    ast::OptionalIdentifier rest;
    while (!p_.at(TK::RightBrace)) {
      if (p_.eat(TK::DoubleStar)) {
        rest = capture_target();
        p_.eat(TK::Comma);
        break;
      }
      const ast::Expr* key = mapping_key();
      p_.expr_scratch_.push_back(key);
      p_.expect(TK::Colon);
      const ast::Pattern* value = pattern();
      p_.pattern_scratch_.push_back(value);
      if (!p_.eat(TK::Comma)) break;
    }
    p_.expect(TK::RightBrace);
    auto keys = p_.finish(p_.expr_scratch_, key_base);
    auto values = p_.finish(p_.pattern_scratch_, pattern_base);
    return make<ast::MatchMapping>(ast::PatternKind::MatchMapping, start, keys, values, rest);
  }

  // e.g. `Point(0, y=0)`: positional patterns, then keyword patterns.
  const ast::Pattern* class_pattern(TextSize start, const ast::Expr* cls) {
    p_.advance();  // '('
    size_t positional_base = p_.pattern_scratch_.size();
    size_t keyword_base = SIZE_MAX;
    size_t name_base = p_.name_scratch_.size();
    while (!p_.at(TK::RightParen)) {
      if (p_.at(TK::Name) && p_.kind(1) == TK::Equal) {
        if (keyword_base == SIZE_MAX) keyword_base = p_.pattern_scratch_.size();
        const Token& name = p_.advance();
        p_.advance();  // '='
        p_.name_scratch_.push_back(p_.identifier(name));
        const ast::Pattern* value = pattern();
        p_.pattern_scratch_.push_back(value);
      } else {
        // e.g. `Point(x=0, 1)`: positional patterns cannot follow keyword patterns
        if (keyword_base != SIZE_MAX) p_.fail_at_current();
        const ast::Pattern* value = pattern();
        p_.pattern_scratch_.push_back(value);
      }
      if (!p_.eat(TK::Comma)) break;
    }
    p_.expect(TK::RightParen);
    if (keyword_base == SIZE_MAX) keyword_base = p_.pattern_scratch_.size();
    auto kwd_patterns = p_.finish(p_.pattern_scratch_, keyword_base);
    auto positional = p_.finish(p_.pattern_scratch_, positional_base);
    auto kwd_attrs = p_.finish(p_.name_scratch_, name_base);
    return make<ast::MatchClass>(ast::PatternKind::MatchClass, start, cls, positional, kwd_attrs,
                                 kwd_patterns);
  }

  Parser& p_;
};

}  // namespace

const ast::Pattern* Parser::pattern() { return Patterns(*this).patterns(); }

}  // namespace tarn::python
