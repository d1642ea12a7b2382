// String literals, and f-strings: their start, and their literal text and format specs
// (the tokens of their replacement fields are lexed by the core loop).
#include "python/lexer/fast_scan.h"
#include "python/lexer/lexer_impl.h"

namespace tarn::python::lexing {


// A string literal other than an f-string, from its prefix at `start`; one token.
bool Lexer::string(size_t start, size_t quote_at) {
  char quote = text_[quote_at];
  size_t p = quote_at + 1;
  int quote_size = 1;
  if (peek(p) == quote && peek(p + 1) == quote) {
    quote_size = 3;
    p += 2;
  } else if (peek(p) == quote) {
    push(TokenKind::String, start, p + 1);
    pos_ = p + 1;
    return true;
  }
  const char* data = text_.data();
  const size_t n = n_;
  if (quote_size == 1) {
    for (;;) {
      p = find_any(data, p, n, quote, '\\', '\n', '\r', '\0');
      if (p >= n || data[p] == '\n' || data[p] == '\r') {
        return unterminated_string(start, quote, 1);
      }
      if (data[p] == quote) {
        pos_ = p + 1;
        push(TokenKind::String, start, pos_);
        return true;
      }
      if (data[p] == '\0' || peek(p + 1) == '\0') {
        return null_byte();
      }
      // A backslash escapes the next character, in raw strings too; an escaped CR LF is
      // one line end.
      p += (peek(p + 1) == '\r' && peek(p + 2) == '\n') ? 3 : 2;
    }
  }
  for (;;) {
    p = find_any(data, p, n, quote, '\\', '\0');
    if (p >= n) {
      return unterminated_string(start, quote, 3);
    }
    if (data[p] == '\0' || (data[p] == '\\' && peek(p + 1) == '\0')) {
      return null_byte();
    }
    if (data[p] == '\\') {
      p += 2;
      continue;
    }
    if (peek(p + 1) == quote && peek(p + 2) == quote) {
      pos_ = p + 3;
      push(TokenKind::String, start, pos_, token_flags::TripleQuoted);
      return true;
    }
    ++p;
  }
}

// An unterminated string from `start`. Inside a replacement field, a string that runs
// into the end of the text with the enclosing f-string's own quotes is really a field that
// was never closed, which is how CPython reports it.
bool Lexer::unterminated_string(size_t start, char quote, int quote_size) {
  if (!modes_.empty() && modes_.back().quote == quote && modes_.back().quote_size == quote_size) {
    return fail_fstring(LexErrorKind::FStringExpectingBrace, start);
  }
  return fail(quote_size == 3 ? LexErrorKind::UnexpectedString : LexErrorKind::EolInString, start);
}

// The prefix and opening quote(s) of an f-string; the literal text follows in its own mode.
bool Lexer::fstring_start(size_t start, size_t quote_at) {
  char quote = text_[quote_at];
  size_t p = quote_at + 1;
  uint8_t quote_size = 1;
  if (peek(p) == quote && peek(p + 1) == quote) {
    quote_size = 3;
    p += 2;
  }
  if (modes_.size() + 1 >= MaxFStringNesting) {
    return fail(LexErrorKind::TooManyFStrings, start);
  }
  FStringMode mode;
  mode.start = static_cast<TextSize>(start);
  mode.quote = quote;
  mode.quote_size = quote_size;
  for (size_t i = start; i < quote_at; ++i) {
    mode.raw |= text_[i] == 'r' || text_[i] == 'R';
  }
  modes_.push_back(mode);
  push(TokenKind::FStringStart, start, p, quote_size == 3 ? token_flags::TripleQuoted : 0);
  pos_ = p;
  return true;
}

// Literal text of the innermost f-string (or of its format spec), up to a replacement
// field, the end of the format spec, or the closing quote. Doubled braces stay in the text.
bool Lexer::fstring_literal() {
  FStringMode& mode = modes_.back();
  const bool in_spec = mode.spec_started && mode.field_depth >= 0;
  const char quote = mode.quote;
  size_t start = pos_;
  size_t p = pos_;
  bool named_escape = false;  // inside \N{...}, whose closing brace is text
  auto emit_middle = [&](size_t end) {
    if (end > start) {
      push(TokenKind::FStringMiddle, start, end);
    }
  };
  for (;;) {
    if (p >= n_) {
      if (mode.quote_size == 1 && in_spec && !implied_newline_done_) {
        // The newline CPython adds ends the format spec; the field is then never closed.
        emit_middle(n_);
        pos_ = n_;
        mode.in_literal = false;
        return true;
      }
      return fail_fstring(LexErrorKind::FStringUnterminated, mode.start);
    }
    char c = text_[p];
    if (c == quote) {
      if (mode.quote_size == 1 || (peek(p + 1) == quote && peek(p + 2) == quote)) {
        emit_middle(p);
        push(TokenKind::FStringEnd, p, p + mode.quote_size);
        pos_ = p + mode.quote_size;
        modes_.pop_back();
        return true;
      }
      ++p;
      continue;
    }
    switch (c) {
      case '\n':
      case '\r':
        if (mode.quote_size == 1) {
          if (in_spec) {
            // A line end closes a format spec of a single-quoted f-string; what follows
            // is lexed as the rest of the field.
            emit_middle(p);
            pos_ = p;
            mode.in_literal = false;
            return true;
          }
          return fail_fstring(LexErrorKind::FStringUnterminated, mode.start);
        }
        ++p;
        continue;
      case '{':
        if (peek(p + 1) == '{' && !in_spec) {
          // CPython ends a piece of text at a doubled brace, and with it a pending \N{.
          named_escape = false;
          p += 2;
          continue;
        }
        emit_middle(p);
        if (++mode.field_depth >= MaxFieldNesting) {
          return fail_fstring(LexErrorKind::FStringNestedTooDeeply, p);
        }
        pos_ = p;
        mode.in_literal = false;
        return true;
      case '}':
        if (named_escape) {
          named_escape = false;
          ++p;
          continue;
        }
        if (peek(p + 1) == '}' && !in_spec) {
          named_escape = false;
          p += 2;
          continue;
        }
        emit_middle(p);
        pos_ = p;
        mode.in_literal = false;
        return true;
      case '\0':
        return null_byte();
      case '\\': {
        int next = peek(p + 1);
        if (next == 0) {
          return null_byte();
        }
        if (next == '{' || next == '}') {
          // The brace keeps its meaning; the backslash stays in the text.
          ++p;
          continue;
        }
        if (!mode.raw && next == 'N' && peek(p + 2) == '{') {
          named_escape = true;
          p += 3;
          continue;
        }
        p += (next == '\r' && peek(p + 2) == '\n') ? 3 : 2;
        continue;
      }
      default:
        ++p;
        continue;
    }
  }
}

}  // namespace tarn::python::lexing
