// Line structure: indentation at the start of each physical line (Indent and Dedent
// tokens), continuation backslashes, and the end of the text.
#include "python/lexer/byte_class.h"
#include "python/lexer/fast_scan.h"
#include "python/lexer/lexer_impl.h"

namespace tarn::python::lexing {

// At the start of a physical line: measures the indentation the way CPython does (tabs to
// the next multiple of 8, checked against a tab width of 1 for consistency; a form feed
// resets the count) and emits Indent or Dedent tokens. Inside brackets the indentation
// means nothing, but a continuation backslash there must still be valid.
[[gnu::noinline]] bool Lexer::line_start() {
  at_line_start_ = false;
  blank_line_ = false;
  size_t line_begin = pos_;
  // Most indentation is spaces only.
  size_t p = skip_spaces(reinterpret_cast<const unsigned char*>(text_.data()), pos_, n_);
  int col = static_cast<int>(p - pos_);
  int alt_col = col;
  pos_ = p;
  int continued_col = 0;
  for (;;) {
    int c = peek(pos_);
    if (c == ' ') {
      ++col;
      ++alt_col;
    } else if (c == '\t') {
      col = (col / TabSize + 1) * TabSize;
      ++alt_col;
    } else if (c == '\f') {
      col = alt_col = 0;
    } else if (c == '\\') {
      // A backslash cannot split indentation: the column where the first one stands
      // is the indentation of the statement that follows.
      continued_col = continued_col ? continued_col : col;
      if (!continuation(pos_)) {
        return false;
      }
      continue;
    } else {
      break;
    }
    ++pos_;
  }
  int c = peek(pos_);
  if (c == '#' || c == '\n' || c == '\r') {
    blank_line_ = true;
    return true;
  }
  if (c == -1) {
    // The end of the text closes every block; trailing white space on a last line
    // without a newline is a blank line to CPython.
    if (!implied_newline_done_ && pos_ != line_begin) {
      blank_line_ = true;
      return true;
    }
    col = alt_col = 0;
    continued_col = 0;
  }
  if (level_ > 0) {
    return true;
  }
  if (continued_col) {
    col = alt_col = continued_col;
  }
  return indentation_tokens(line_begin, col, alt_col);
}

// The Indent or Dedent tokens of a line whose first token is at pos_, indented to `col`
// (`alt_col` with a tab width of 1), with CPython's errors. Forced inline: as a call it
// cost line_start a sixth more.
[[gnu::always_inline]] inline bool Lexer::indentation_tokens(size_t line_begin, int col, int alt_col) {
  const size_t at = pos_;
  if (col == indent_cols_[indent_]) {
    if (alt_col != indent_alt_cols_[indent_]) {
      return fail(LexErrorKind::InconsistentTabs, at);
    }
  } else if (col > indent_cols_[indent_]) {
    if (indent_ + 1 >= MaxIndent) {
      return fail(LexErrorKind::TooDeepIndentation, at);
    }
    if (alt_col <= indent_alt_cols_[indent_]) {
      return fail(LexErrorKind::InconsistentTabs, at);
    }
    ++indent_;
    indent_cols_[indent_] = col;
    indent_alt_cols_[indent_] = alt_col;
    push(TokenKind::Indent, line_begin, at);
  } else {
    while (indent_ > 0 && col < indent_cols_[indent_]) {
      --indent_;
      push(TokenKind::Dedent, at, at);
    }
    if (col != indent_cols_[indent_]) {
      return fail(LexErrorKind::UnindentMismatch, at);
    }
    if (alt_col != indent_alt_cols_[indent_]) {
      return fail(LexErrorKind::InconsistentTabs, at);
    }
  }
  return true;
}

// A backslash at `backslash` that must end its physical line.
bool Lexer::continuation(size_t backslash) {
  size_t p = backslash + 1;
  if (peek(p) == '\r') {
    ++p;
    if (peek(p) == '\n') {
      ++p;
    }
  } else if (peek(p) == '\n') {
    ++p;
  } else if (p == n_ && !implied_newline_done_) {
    return unexpected_eof(p);
  } else {
    return fail(LexErrorKind::LineContinuation, p);
  }
  if (p == n_) {
    return unexpected_eof(backslash + 1);
  }
  pos_ = p;
  return true;
}

// The text ended where more was needed. With brackets open CPython names the innermost
// one instead.
bool Lexer::unexpected_eof(size_t at) {
  if (level_ > 0) {
    size_t open = bracket_offsets_[level_ - 1];
    if (bracket_opens_field_[level_ - 1]) {
      return fail_fstring(LexErrorKind::FStringExpectingBrace, open);
    }
    return fail(LexErrorKind::UnexpectedNesting, open);
  }
  return fail(LexErrorKind::LexEof, at);
}

bool Lexer::end_of_text() {
  if (!implied_newline_done_) {
    // The newline CPython adds to a text that lacks one.
    implied_newline_done_ = true;
    if (level_ == 0 && !blank_line_) {
      push(TokenKind::Newline, n_, n_);
    }
    at_line_start_ = true;
    return true;
  }
  if (level_ > 0) {
    return unexpected_eof(n_);
  }
  while (indent_ > 0) {
    --indent_;
    push(TokenKind::Dedent, n_, n_);
  }
  push(TokenKind::EndOfFile, n_, n_);
  done_ = true;
  return true;
}

}  // namespace tarn::python::lexing
