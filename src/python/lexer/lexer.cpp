// The tokenizer: splits a Python 3.12 source text into tokens the way CPython's C tokenizer
// does, including its indentation, bracket and f-string (PEP 701) rules and its lexical errors.
// This file: the core loop, which settles the common tokens itself, and the run around it.
#include "python/lexer/lexer.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "base/arena.h"
#include "python/lexer/byte_class.h"
#include "python/lexer/fast_scan.h"
#include "python/lexer/keyword.h"
#include "python/lexer/lexer_impl.h"
#include "python/lexer/punctuation.h"

// Whether the core loop dispatches through a table of label addresses (the build's
// TARN_COMPUTED_GOTO option) or through the portable switch.
#ifndef TARN_COMPUTED_GOTO
#if defined(__GNUC__)
#define TARN_COMPUTED_GOTO 1
#else
#define TARN_COMPUTED_GOTO 0
#endif
#endif

namespace tarn::python::lexing {

[[gnu::noinline]] void Lexer::grow() {
  const size_t used = token_count();
  // Small enough to stay in the first-level cache until written; within the reserved
  // capacity while that lasts. Every element is constructed before it is written, and
  // what the file leaves unused is cut off and built again for the next one: near the
  // end of the text, about as many as the rest of it needs at six bytes a token.
  size_t size = used + std::min<size_t>(1024, (n_ - std::min(pos_, n_)) / 6 + 32);
  if (used < tokens_.capacity() && size > tokens_.capacity()) {
    size = tokens_.capacity();
  }
  if (size > max_tokens_) [[unlikely]] {
    if (used >= max_tokens_) throw MemoryBudgetExceeded{};
    size = max_tokens_;
  }
  tokens_.resize(size);
  out_ = tokens_.data() + used;
  out_end_ = tokens_.data() + tokens_.size();
}

// The vector cut to the tokens written.
void Lexer::finish_tokens() {
  tokens_.resize(token_count());
}

std::optional<ParseError> Lexer::run() {
  if (n_ >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
  }
  if (pos_ == n_ || text_[n_ - 1] == '\n' || text_[n_ - 1] == '\r') {
    implied_newline_done_ = true;
  }
  while (!done_) {
    bool ok = (!modes_.empty() && modes_.back().in_literal) ? fstring_literal() : next_tokens();
    if (!ok) {
      if (!invalid_token_) {
        TextSize at = error_->offset;
        push(TokenKind::ErrorToken, at, at);
      }
      break;
    }
  }
  // CPython refuses a text holding a NUL byte before tokenizing any of it, so a NUL
  // anywhere outranks whatever lexing found. Lexing stops at the first NUL it meets (the
  // scans over strings and comments stop at one too), so a text lexed without an error
  // holds none, and only a failed text needs looking through.
  if (error_) {
    if (const void* nul = std::memchr(text_.data(), 0, n_)) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text_.data());
      out_ = tokens_.data();
      fail(LexErrorKind::NullBytes, at);
      push(TokenKind::ErrorToken, at, at);
      finish_tokens();
      return std::move(error_);
    }
  }
  assert(error_ || !std::memchr(text_.data(), 0, n_));
  if (invalid_token_) {
    // The tokens after the invalid one were lexed only to look for a lexical error.
    tokens_.resize(invalid_token_index_ + 1);
    if (!error_) {
      TextSize at = tokens_.back().range.start;
      error_ = ParseError{describe(LexErrorKind::InvalidToken), at};
    }
    return std::move(error_);
  }
  finish_tokens();
  return std::move(error_);
}

// At the start of a physical line: measures the indentation the way CPython does (tabs to
// the next multiple of 8, checked against a tab width of 1 for consistency; a form feed
// resets the count) and emits Indent or Dedent tokens. Inside brackets the indentation
// means nothing, but a continuation backslash there must still be valid.
// of the mode checks.
//
// This loop is most of the time spent lexing. The cursor and the token output live in
// locals here (a token store may alias any member); the common tokens are settled inline
// and everything else goes to the member functions, with the locals handed over before
// and taken back after. Each pass writes at most one token inline.
bool Lexer::next_tokens() {
  const auto* const s = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = n_;
  size_t p = pos_;
  Token* out = out_;
  Token* out_end = out_end_;
  bool fstrings = !modes_.empty();
  // The bytes that end a name among the 64 from `block_start`, one bit each: all but the
  // ASCII name bytes, and the last byte whatever it is, so that a name's end is always
  // found within the block. They serve the names starting in its first `BlockReach`
  // bytes; none yet (no position of a text lies within reach of it).
  constexpr size_t BlockReach = 48;
  uint64_t name_stops = 0;
  size_t block_start = ~size_t{0} >> 1;
  // Below `limit`, the two bytes at `p` are text, and there is room for a token for each
  // byte up to it, since every token written inline takes up at least one byte: a single
  // compare for both.
  size_t limit = 0;
  auto set_limit = [&]() __attribute__((always_inline)) {
    limit = std::min(n == 0 ? 0 : n - 1, p + static_cast<size_t>(out_end - out));
  };
  set_limit();
  auto store = [&]() __attribute__((always_inline)) {
    pos_ = p;
    out_ = out;
  };
  auto load = [&]() __attribute__((always_inline)) {
    p = pos_;
    out = out_;
    out_end = out_end_;
    fstrings = !modes_.empty();
    set_limit();
  };
  auto emit = [&](TokenKind kind, size_t start, size_t end) __attribute__((always_inline)) {
    store_token(out++, kind, start, end);
  };
  // At the start of a physical line. Most lines are indented by spaces alone as deep as
  // the line before, or are blank, or lie inside brackets: nothing to emit. The rest is
  // line_start's.
  // Before `limit`: steps over one space, if there is one, and returns the byte there;
  // the loop's head and the ends of the common tokens take the next token's byte so.
  auto step_to_token = [&]() __attribute__((always_inline)) -> unsigned char {
    const unsigned char first = s[p], second = s[p + 1];
    if (first == ' ') {
      ++p;
      return second;
    }
    return first;
  };
  auto begin_line = [&]() __attribute__((always_inline)) -> bool {
    at_line_start_ = false;
    // Most lines are indented as deep as the block they are in. That depth is known before
    // the line is read, so the line's first token can be looked for there while the check
    // that only spaces lead up to it runs beside: the next token does not wait for a
    // count of the spaces.
    if (const int expect = indent_cols_[indent_]; expect < 16 && p + 16 <= n) {
      const unsigned spaces = space_mask16(s + p);
      if ((spaces & ((2u << expect) - 1)) == (1u << expect) - 1 && expect == indent_alt_cols_[indent_]) {
        const size_t q = p + static_cast<size_t>(expect);
        const unsigned char c = s[q];
        if (!(ByteTraits[c] & IndentByte)) {
          blank_line_ = c == '#' || c == '\n' || c == '\r';
          p = q;
          // The name block starts with the line: most lines fit in it, so that a new
          // block is seldom a question a name asks, and never one the predictor has to
          // guess at the first name of a line.
          if (q + 64 <= n) {
            name_stops = ~ascii_name_mask(s + q) | uint64_t{1} << 63;
            block_start = q;
          }
          return true;
        }
      }
    }
    const size_t q = skip_spaces(s, p, n);
    if (q < n && !(ByteTraits[s[q]] & IndentByte)) {
      const unsigned char c = s[q];
      const int col = static_cast<int>(q - p);
      if (c == '#' || c == '\n' || c == '\r') {
        blank_line_ = true;
        p = q;
        return true;
      }
      if (level_ > 0 || (col == indent_cols_[indent_] && col == indent_alt_cols_[indent_])) {
        blank_line_ = false;
        p = q;
        return true;
      }
    }
    store();
    if (!line_start()) {
      return false;
    }
    load();
    return true;
  };
  // The dispatch on a token's first byte: where the compiler has label addresses, one
  // jump through a table of them by byte (no class lookup before it, no range check), else
  // a switch on the byte's class.
#if TARN_COMPUTED_GOTO
#define TARN_CLASS(k) \
  case ByteClass::k:  \
  k##_target
#define TARN_DISPATCH(byte) goto* ByteTargets[byte]
// The end of a common token: the next one's first byte and its dispatch are taken here,
// a jump of its own per kind of token, which the predictor learns from (the byte after a
// name is not the byte after a comma). Only the fast case; the rest goes round the loop.
#define TARN_NEXT                  \
  {                                \
    if (p < limit) [[likely]] {    \
      c = step_to_token();         \
      goto* ByteTargets[c];        \
    }                              \
    continue;                      \
  }
  static const void* const ClassTargets[] = {
      &&IdentStart_target, &&NonAscii_target, &&Other_target, &&Space_target,    &&LineFeed_target,
      &&Return_target,     &&Digit_target,    &&Quote_target, &&Hash_target,     &&Backslash_target,
      &&Dot_target,        &&Open_target,     &&Close_target, &&Single_target,   &&OrEqual_target,
      &&Punct_target};
  static_assert(sizeof(ClassTargets) / sizeof(ClassTargets[0]) == static_cast<size_t>(ByteClass::Punct) + 1);
  static const std::array<const void*, 256> ByteTargets = [] {
    std::array<const void*, 256> targets{};
    for (size_t byte = 0; byte < 256; ++byte) {
      targets[byte] = ClassTargets[static_cast<uint8_t>(ByteClasses[byte])];
    }
    return targets;
  }();
#else
#define TARN_CLASS(k) case ByteClass::k
#define TARN_DISPATCH(byte) static_cast<void>(byte)
#define TARN_NEXT { continue; }
#endif
  if (at_line_start_ && !begin_line()) {
    return false;
  }
  for (;;) {
    // Tokens are mostly apart by no space or by one: one is stepped over here, the byte
    // after it taken from the same two loads. A branch on it, rather than arithmetic, lets
    // the next token's start run ahead of the load, and the compiler gives each side a
    // dispatch jump of its own, which the predictor tells apart (measured: 9% faster than
    // the arithmetic). More white space is rare enough to go through the dispatch.
    unsigned char c;
    if (p < limit) [[likely]] {
      c = step_to_token();
    } else if (p + 1 < n) {
      // Room for the tokens of the next stretch of text.
      if (out == out_end) {
        store();
        grow();
        load();
      } else {
        set_limit();
      }
      continue;
    } else {
      if (p < n) {
        p += s[p] == ' ';
      }
      if (p >= n) {
        store();
        if (!end_of_text()) {
          return false;
        }
        if (done_) {
          return true;
        }
        load();
        if (at_line_start_ && !begin_line()) {
          return false;
        }
        continue;
      }
      c = s[p];
      if (out == out_end) {
        store();
        grow();
        load();
      }
    }
    // One indirect jump per token, names (a third of all tokens) included.
    TARN_DISPATCH(c);
    switch (ByteClasses[c]) {
      TARN_CLASS(IdentStart):
      TARN_CLASS(NonAscii): {
        const size_t start = p;
        size_t offset = p - block_start;
        if (offset >= BlockReach) [[unlikely]] {
          if (p + 64 > n) {
            goto long_name;  // too near the end of the text for a block
          }
          name_stops = ~ascii_name_mask(s + p) | uint64_t{1} << 63;
          block_start = p;
          offset = 0;
        }
        {
          // The stops from the name's start on; the arithmetic shift brings in copies of
          // the last byte's stop bit, so `rest` is never 0 and the count is at most
          // 63 - offset: no test for a name running off the block before the count.
          const auto rest = static_cast<uint64_t>(static_cast<int64_t>(name_stops) >> offset);
          const size_t length = static_cast<unsigned>(__builtin_ctzll(rest));
          if (!(ByteTraits[s[start + length]] & (QuoteByte | NonAsciiByte | IdentByte))) [[likely]] {
            // An ASCII name that ends at neither a quote nor a non-ASCII byte, nor at the
            // block's last byte with more of the name beyond it.
            p = start + length;
            emit(short_name_kind(s, start, length), start, p);
            continue;
          }
        }
      long_name:
        bool non_ascii = c >= 0x80;
        const size_t end = scan_name(s, p + 1, n, non_ascii);
        if (end < n && (ByteTraits[s[end]] & QuoteByte) && end - start <= 2 && (ByteTraits[c] & PrefixLetter)) {
          // Perhaps a string prefix.
          store();
          if (!name_or_string()) {
            return false;
          }
          load();
          if (fstrings && modes_.back().in_literal) {
            store();
            return true;
          }
          TARN_NEXT
        }
        p = end;
        if (non_ascii) [[unlikely]] {
          store();
          if (!non_ascii_identifier(start, end)) {
            return false;
          }
          load();
          continue;
        }
        emit(name_kind(s, start, end - start, n), start, end);
        continue;
      }
      TARN_CLASS(Digit): {
        // A plain decimal integer here; number() takes any other.
        size_t q = p + 1;
        if (c != '0') {
          while (q < n && is_digit(s[q])) {
            ++q;
          }
        }
        if (q == n || (!(ByteTraits[s[q]] & IdentByte) && s[q] != '.')) {
          emit(TokenKind::Number, p, q);
          p = q;
          TARN_NEXT
        }
        store();
        if (!number()) {
          return false;
        }
        load();
        continue;
      }
      TARN_CLASS(Quote):
        store();
        if (!string(p, p)) {
          return false;
        }
        load();
        TARN_NEXT
      TARN_CLASS(Open):
        if (fstrings || level_ >= MaxBracketDepth) {
          goto punctuation_token;
        }
        brackets_[level_] = static_cast<char>(c);
        bracket_offsets_[level_] = static_cast<TextSize>(p);
        bracket_opens_field_[level_] = false;
        ++level_;
        emit(PunctKindsByByte.alone[c], p, p + 1);
        ++p;
        TARN_NEXT
      TARN_CLASS(Close):
        if (fstrings || level_ == 0 || brackets_[level_ - 1] != Openers[c]) {
          goto punctuation_token;
        }
        --level_;
        emit(PunctKindsByByte.alone[c], p, p + 1);
        ++p;
        TARN_NEXT
      TARN_CLASS(Single):
        emit(PunctKindsByByte.alone[c], p, p + 1);
        ++p;
        TARN_NEXT
      TARN_CLASS(OrEqual): {
        if (fstrings && (c == ':' || c == '!')) {
          goto punctuation_token;
        }
        const size_t length = (p + 1 < n && s[p + 1] == '=') ? 2 : 1;
        emit(length == 2 ? PunctKindsByByte.with_equal[c] : PunctKindsByByte.alone[c], p, p + length);
        p += length;
        TARN_NEXT
      }
      TARN_CLASS(Punct):
        goto punctuation_token;
      TARN_CLASS(Dot):
        if (p + 1 < n && is_digit(s[p + 1])) {
          store();
          if (!number()) {
            return false;
          }
          load();
        } else if (p + 2 < n && s[p + 1] == '.' && s[p + 2] == '.') {
          emit(TokenKind::Ellipsis, p, p + 3);
          p += 3;
        } else {
          emit(TokenKind::Dot, p, p + 1);
          ++p;
        }
        TARN_NEXT
      TARN_CLASS(Hash):
        // A comment runs to the line end, a lone CR included. (Two memchr calls would
        // rescan the rest of a file whose lines all end in CR, once per comment.)
        p = find_any(text_.data(), p, n, '\n', '\r', '\0');
        TARN_NEXT
      TARN_CLASS(LineFeed):
      TARN_CLASS(Return): {
        const size_t start = p;
        p += (c == '\r' && p + 1 < n && s[p + 1] == '\n') ? 2 : 1;
        if (!blank_line_ && level_ == 0) {  // no Newline for blank lines or inside brackets
          emit(TokenKind::Newline, start, p);
        }
        if (!begin_line()) {
          return false;
        }
        TARN_NEXT
      }
      TARN_CLASS(Backslash):
        store();
        if (!continuation(p)) {
          return false;
        }
        load();
        continue;
      TARN_CLASS(Space):
        ++p;
        while (p < n && (ByteTraits[s[p]] & SpaceByte)) {
          ++p;
        }
        TARN_NEXT
      TARN_CLASS(Other):
        if (c == '$' || c == '?' || c == '`') {
          // The grammar, not the tokenizer, rejects these; CPython then reads on to the
          // end and reports a lexical error found there in place of "invalid syntax".
          if (!invalid_token_) {
            invalid_token_ = true;
            invalid_token_index_ = static_cast<size_t>(out - tokens_.data());
            emit(TokenKind::ErrorToken, p, p);
          }
          ++p;
          continue;
        }
        store();
        return invalid_character(p);
    }
  punctuation_token:
    // Operators and delimiters the cases above left: all of them inside f-strings, for the
    // field bookkeeping, and the errors.
    store();
    if (!punctuation()) {
      return false;
    }
    load();
    if (fstrings && modes_.back().in_literal) {
      store();
      return true;
    }
  }
}
#undef TARN_CLASS
#undef TARN_DISPATCH
#undef TARN_NEXT

// A NUL byte inside a string or a comment: lexing stops, and run() reports the text's
}  // namespace tarn::python::lexing

namespace tarn::python {

LexOutput tokenize(std::string_view text) { return tokenize(text, {}); }

LexOutput tokenize(std::string_view text, std::vector<Token> buffer, size_t max_tokens) {
  LexOutput out{std::move(buffer), std::nullopt};
  out.error = lexing::Lexer(text, out.tokens, max_tokens).run();
  return out;
}

}  // namespace tarn::python
