// The tokenizer: splits a Python 3.12 source text into tokens the way CPython's C tokenizer
// does, including its indentation, bracket and f-string (PEP 701) rules and its lexical errors.
#include "python/lexer/lexer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/arena.h"

namespace tarn::python {

namespace {

// CPython's limits, so that a text is refused exactly where CPython refuses it.
constexpr int MaxIndent = 100;          // indentation levels (MAXINDENT)
constexpr int MaxBracketDepth = 200;    // open brackets (MAXLEVEL)
constexpr int MaxFStringNesting = 150;  // f-strings inside f-strings (MAXFSTRINGLEVEL)
constexpr int MaxFieldNesting = 3;      // replacement fields inside format specs
constexpr int TabSize = 8;

// Byte classes for the dispatch at the start of a token. Everything that is not plain
// ASCII punctuation or a letter goes through `Other` to the slow path. The commonest
// delimiters have classes of their own so that the dispatch settles them in one jump.
enum class ByteClass : uint8_t {
  IdentStart,  // letters and underscore
  NonAscii,    // lead or continuation byte of a multi-byte character
  Other,       // control characters, `$`, `?`, backtick, DEL
  Space,       // space, tab, form feed
  LineFeed,    // \n
  Return,      // \r
  Digit,
  Quote,
  Hash,
  Backslash,
  Dot,
  Open,        // ( [ {
  Close,       // ) ] }
  Single,      // , ; ~: never part of a longer operator
  OrEqual,     // : + % & | ^ @ = !: alone, or followed by `=`
  Punct,       // - * / < >: the operators with longer forms of their own
};
// Names start at the first two classes: one compare tells them from the rest.
constexpr bool starts_name(ByteClass k) { return static_cast<uint8_t>(k) <= static_cast<uint8_t>(ByteClass::NonAscii); }

constexpr std::array<ByteClass, 256> make_byte_classes() {
  std::array<ByteClass, 256> table{};
  for (int c = 0; c < 256; ++c) {
    ByteClass k = ByteClass::Other;
    if (c >= 0x80) {
      k = ByteClass::NonAscii;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      k = ByteClass::IdentStart;
    } else if (c >= '0' && c <= '9') {
      k = ByteClass::Digit;
    } else {
      switch (c) {
        case ' ': case '\t': case '\f': k = ByteClass::Space; break;
        case '\n': k = ByteClass::LineFeed; break;
        case '\r': k = ByteClass::Return; break;
        case '\'': case '"': k = ByteClass::Quote; break;
        case '#': k = ByteClass::Hash; break;
        case '\\': k = ByteClass::Backslash; break;
        case '.': k = ByteClass::Dot; break;
        case '(': case '[': case '{': k = ByteClass::Open; break;
        case ')': case ']': case '}': k = ByteClass::Close; break;
        case ',': case ';': case '~': k = ByteClass::Single; break;
        case ':': case '+': case '%': case '&': case '|': case '^': case '@': case '=': case '!':
          k = ByteClass::OrEqual;
          break;
        case '-': case '*': case '/': case '<': case '>':
          k = ByteClass::Punct;
          break;
        default: break;
      }
    }
    table[static_cast<size_t>(c)] = k;
  }
  return table;
}
constexpr auto ByteClasses = make_byte_classes();

// Bit flags per byte for the inner scanning loops.
constexpr uint8_t IdentByte = 1;     // may continue a name (letters, digits, _, non-ASCII)
constexpr uint8_t NonAsciiByte = 2;
constexpr uint8_t PrefixLetter = 4;  // may start a string prefix
constexpr uint8_t SpaceByte = 8;     // space, tab, form feed
constexpr uint8_t IndentByte = 16;   // tab, form feed, backslash: indentation that needs line_start
constexpr uint8_t QuoteByte = 32;

constexpr std::array<uint8_t, 256> make_byte_traits() {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    ByteClass k = ByteClasses[static_cast<size_t>(c)];
    uint8_t t = 0;
    if (k == ByteClass::IdentStart || k == ByteClass::Digit || k == ByteClass::NonAscii) {
      t |= IdentByte;
    }
    if (k == ByteClass::NonAscii) {
      t |= NonAsciiByte;
    }
    if (k == ByteClass::Space) {
      t |= SpaceByte;
    }
    if (c == '\t' || c == '\f' || c == '\\') {
      t |= IndentByte;
    }
    if (k == ByteClass::Quote) {
      t |= QuoteByte;
    }
    switch (c) {
      case 'b': case 'B': case 'r': case 'R': case 'u': case 'U': case 'f': case 'F':
        t |= PrefixLetter;
        break;
      default:
        break;
    }
    table[static_cast<size_t>(c)] = t;
  }
  return table;
}
constexpr auto ByteTraits = make_byte_traits();

constexpr bool is_ident_byte(unsigned char c) {
  ByteClass k = ByteClasses[c];
  return k == ByteClass::IdentStart || k == ByteClass::Digit || k == ByteClass::NonAscii;
}
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex_digit(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The offset of the first byte in [p, n) equal to one of `needles`; n if there is none.
// Strings and comments are the long runs of a source file; sixteen bytes at a time makes
// them cheap (SSE2 is part of x86-64; other targets take the plain loop).
template <typename... Needles>
inline size_t find_any(const char* data, size_t p, size_t n, Needles... needles) {
#ifdef __SSE2__
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    __m128i hit = (_mm_cmpeq_epi8(v, _mm_set1_epi8(needles)) | ...);
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return p + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    p += 16;
  }
#endif
  while (p < n && ((data[p] != needles) && ...)) {
    ++p;
  }
  return p;
}

// The first byte from `p` on that is not a space: indentation, sixteen bytes at a time.
inline size_t skip_spaces(const unsigned char* s, size_t p, size_t n) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(' ');
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & 0xFFFFu;
    if (other != 0) {
      return p + static_cast<size_t>(__builtin_ctz(other));
    }
    p += 16;
  }
#endif
  while (p < n && s[p] == ' ') {
    ++p;
  }
  return p;
}

// The end of the run of name bytes (letters, digits, `_`, any non-ASCII byte) from `p`;
// `non_ascii` is set if the run holds a non-ASCII byte. Names average about six bytes, so
// one sixteen-byte step usually settles one, without a loop exit the branch predictor
// could only guess.
#ifdef __SSE2__
// 0xFF in each byte of `v` that is an ASCII letter, digit or `_`. A byte is in a range
// [lo, lo + k) when byte + (0x80 - lo), wrapping, is below 0x80 + k as a signed byte: one
// add and one compare per range (no byte from 0x80 up passes either).
inline __m128i ascii_name_bytes(__m128i v) {
  const __m128i letter = _mm_cmplt_epi8(
      _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
      _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                       _mm_set1_epi8(static_cast<char>(0x80 + 10)));
  return _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}

// The same with every non-ASCII byte, which the sign bits of `v` mark: the bytes that may
// continue a name.
inline __m128i name_bytes(__m128i v) { return _mm_or_si128(ascii_name_bytes(v), v); }
#endif

inline size_t scan_name(const unsigned char* s, size_t p, size_t n, bool& non_ascii) {
#ifdef __SSE2__
  while (p + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
    unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(name_bytes(v)));
    unsigned length = static_cast<unsigned>(__builtin_ctz(stop));
    if (length < 16) {
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      non_ascii |= (high & ((1u << length) - 1)) != 0;
      return p + length;
    }
    non_ascii |= _mm_movemask_epi8(v) != 0;
    p += 16;
  }
#endif
  while (p < n) {
    uint8_t traits = ByteTraits[s[p]];
    if (!(traits & IdentByte)) {
      break;
    }
    non_ascii |= (traits & NonAsciiByte) != 0;
    ++p;
  }
  return p;
}

// Which of 64 bytes are ASCII letters, digits or `_`, one bit per byte. A name's end is
// then a shift and a count of trailing zeros away from its start, rather than a vector
// scan the next token would wait for.
inline uint64_t ascii_name_mask(const unsigned char* s) {
  uint64_t mask = 0;
#ifdef __SSE2__
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i));
    mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(ascii_name_bytes(v)))} << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    mask |= uint64_t{(ByteTraits[s[i]] & (IdentByte | NonAsciiByte)) == IdentByte} << i;
  }
#endif
  return mask;
}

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

// Keyword lookup: a name is compared whole, packed into 64 bits as it lies in memory (no
// keyword is longer than eight bytes).
struct KeywordEntry {
  std::string_view text;
  TokenKind kind;
};
constexpr KeywordEntry Keywords[] = {
#define TARN_KEYWORD(Name, Text) {Text, TokenKind::Name},
#include "python/lexer/token_kind.def"
};
constexpr size_t MaxKeywordSize = 8;

// Bytes [0, size) of `s` as a little-endian number: the first byte lowest.
constexpr uint64_t pack_word(const unsigned char* s, size_t size) {
  uint64_t word = 0;
  for (size_t i = 0; i < size; ++i) {
    word |= uint64_t{s[i]} << (8 * i);
  }
  return word;
}

// A perfect hash of the packed keywords: a multiplier that sends each to a slot of its
// own, so that a name costs one multiplication, one load and one compare, with no branch
// on which letter it starts with. Names up to eight bytes are looked up; an empty slot
// holds 0, which no name packs to.
constexpr int KeywordSlotBits = 7;

struct KeywordSlot {
  uint64_t word = 0;
  uint8_t kind_xor_name = 0;  // the keyword's kind ^ Name: a miss then yields Name
};

constexpr uint64_t keyword_word(std::string_view text) {
  std::array<unsigned char, MaxKeywordSize> bytes{};
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(text[i]);
  }
  return pack_word(bytes.data(), text.size());
}

constexpr size_t keyword_slot(uint64_t word, uint64_t multiplier) {
  return static_cast<size_t>((word * multiplier) >> (64 - KeywordSlotBits));
}

constexpr uint64_t find_keyword_multiplier() {
  uint64_t multiplier = 0x9E3779B97F4A7C15u;
  for (int attempt = 0; attempt < 100000; ++attempt, multiplier += 0x632BE59BD9B4E01Au) {
    std::array<bool, size_t{1} << KeywordSlotBits> used{};
    bool clash = false;
    for (const auto& entry : Keywords) {
      size_t slot = keyword_slot(keyword_word(entry.text), multiplier);
      clash |= used[slot];
      used[slot] = true;
    }
    if (!clash) {
      return multiplier;
    }
  }
  return 0;
}
constexpr uint64_t KeywordMultiplier = find_keyword_multiplier();
static_assert(KeywordMultiplier != 0, "no perfect hash for the keywords");

constexpr std::array<KeywordSlot, size_t{1} << KeywordSlotBits> make_keyword_slots() {
  std::array<KeywordSlot, size_t{1} << KeywordSlotBits> slots{};
  for (const auto& entry : Keywords) {
    uint64_t word = keyword_word(entry.text);
    slots[keyword_slot(word, KeywordMultiplier)] =
        KeywordSlot{word, static_cast<uint8_t>(static_cast<uint8_t>(entry.kind) ^ static_cast<uint8_t>(TokenKind::Name))};
  }
  return slots;
}
constexpr auto KeywordSlots = make_keyword_slots();
static_assert([] {
  for (const auto& entry : Keywords) {
    if (entry.text.size() < 2 || entry.text.size() > MaxKeywordSize) {
      return false;
    }
  }
  return true;
}());

// The kind of the ASCII name [start, start + size) of `s`, whose length is `n`. Whether a
// name is a keyword is a coin toss for a branch predictor; selects keep it out of the
// question.
// The kind of a name packed by `keyword_word`, or with the top bit set when it is longer
// than any keyword. Whether a name is a keyword is a coin toss for a branch predictor;
// the mask arithmetic keeps the compiler from branching on it.
inline TokenKind word_kind(uint64_t word) {
  const KeywordSlot& slot = KeywordSlots[keyword_slot(word, KeywordMultiplier)];
  const auto hit = static_cast<uint8_t>(-static_cast<uint8_t>(slot.word == word));
  return static_cast<TokenKind>(static_cast<uint8_t>(TokenKind::Name) ^ (slot.kind_xor_name & hit));
}

// The kind of the ASCII name [start, start + size) of `s`, whose length is `n`.
inline TokenKind name_kind(const unsigned char* s, size_t start, size_t size, size_t n) {
  uint64_t word;
  if (std::endian::native == std::endian::little && start + 8 <= n) {
    std::memcpy(&word, s + start, 8);
    // The name's first bytes, at most eight; the shift keeps the count below 64.
    const unsigned drop = 8 * static_cast<unsigned>(MaxKeywordSize - std::min(size, MaxKeywordSize));
    word = (word << drop) >> drop;
  } else {
    word = pack_word(s + start, std::min(size, MaxKeywordSize));
  }
  // A longer name gets the top bit, which no keyword (ASCII) has, and matches nothing.
  // The sign of 8 - size says so without a branch.
  return word_kind(word | ((uint64_t{MaxKeywordSize} - size) & (uint64_t{1} << 63)));
}

// What to keep of the eight bytes loaded from the start of a name of a given length, in
// one load instead of shifts a compiler may turn into a branch on the length. Nothing of a
// name longer than any keyword: the 0 left looks up as Name, since a slot holding a
// keyword holds a word other than 0 and an empty slot says Name.
constexpr size_t MaxMaskedName = 63;
constexpr std::array<uint64_t, MaxMaskedName + 1> make_name_word_masks() {
  std::array<uint64_t, MaxMaskedName + 1> masks{};
  for (size_t size = 0; size <= MaxMaskedName; ++size) {
    masks[size] = size > MaxKeywordSize ? 0 : size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
  }
  return masks;
}
constexpr auto NameWordMasks = make_name_word_masks();
static_assert(KeywordSlots[keyword_slot(0, KeywordMultiplier)].word != 0 ||
              KeywordSlots[keyword_slot(0, KeywordMultiplier)].kind_xor_name == 0);

// The kind of an ASCII name of at most `MaxMaskedName` bytes with at least eight bytes of
// text from its start.
inline TokenKind short_name_kind(const unsigned char* s, size_t start, size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t word;
    std::memcpy(&word, s + start, 8);
    return word_kind(word & NameWordMasks[size]);
  } else {
    return name_kind(s, start, size, start + 8);
  }
}

// One f-string being scanned. `curly_depth` counts the brackets open inside this
// f-string's replacement fields; `field_depth` is the bracket depth at which the innermost
// replacement field was opened (-1 outside any field), as CPython's tokenizer tracks them.
struct FStringMode {
  TextSize start = 0;  // the prefix
  char quote = '"';
  uint8_t quote_size = 1;
  bool raw = false;
  bool in_literal = true;     // scanning literal text (or format spec text), not tokens
  bool spec_started = false;  // a `!`, `:` or `}` closed the expression of the current field
  int curly_depth = 0;
  int field_depth = -1;
};

std::string hex_code_point(UChar32 c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  return buf;
}

// Writes a token in two stores, kind and start in one eight-byte word, rather than one
// per field.
inline void store_token(Token* out, TokenKind kind, size_t start, size_t end, uint8_t flags = 0) {
  if constexpr (std::endian::native == std::endian::little && offsetof(Token, flags) == 1 &&
                offsetof(Token, range) == 4 && sizeof(TextSize) == 4) {
    const uint64_t head = static_cast<uint64_t>(kind) | uint64_t{flags} << 8 | uint64_t{static_cast<TextSize>(start)} << 32;
    const auto tail = static_cast<TextSize>(end);
    std::memcpy(reinterpret_cast<char*>(out), &head, 8);
    std::memcpy(reinterpret_cast<char*>(out) + 8, &tail, 4);
  } else {
    *out = Token{kind, flags, TextRange{static_cast<TextSize>(start), static_cast<TextSize>(end)}};
  }
}

class Lexer {
 public:
  Lexer(std::string_view text, std::vector<Token>& tokens, size_t max_tokens = SIZE_MAX)
      : text_(text), n_(text.size()), tokens_(tokens), max_tokens_(max_tokens) {
    // CPython 3.12's standard library averages 6.15 bytes per token (1,740 files,
    // 31.7 MB, measured 2026-12-16); size/5 leaves room for denser files without
    // regrowing. A buffer reused from an earlier file keeps its elements: they are
    // overwritten, so only the part beyond them is ever constructed.
    const size_t estimate = text.size() / 5 + 16;
    if (tokens_.capacity() < estimate) {
      tokens_.clear();
      tokens_.reserve(estimate);
    }
    out_ = tokens_.data();
    out_end_ = tokens_.data() + tokens_.size();
    indent_cols_[0] = 0;
    indent_alt_cols_[0] = 0;
  }

  // Lexes the whole text into the token vector; the lexical error, if any.
  std::optional<ParseError> run();

 private:
  // Current byte, or -1 at the end of the text.
  int peek(size_t at) const { return at < n_ ? static_cast<unsigned char>(text_[at]) : -1; }

  void push(TokenKind kind, size_t start, size_t end, uint8_t flags = 0) {
    if (out_ == out_end_) [[unlikely]] {
      grow();
    }
    store_token(out_++, kind, start, end, flags);
  }
  // Room for more tokens: the next chunk of the vector's elements.
  void grow();
  void finish_tokens();
  size_t token_count() const { return static_cast<size_t>(out_ - tokens_.data()); }

  bool fail(std::string description, size_t offset) {
    error_ = ParseError{std::move(description), static_cast<TextSize>(offset)};
    return false;
  }
  bool fail(ParseErrorKind kind, size_t offset, std::string_view a = {}, std::string_view b = {}) {
    return fail(describe(kind, a, b), offset);
  }
  bool fail_fstring(ParseErrorKind kind, size_t offset, std::string_view a = {}, std::string_view b = {}) {
    return fail(describe(ParseErrorKind::FString, describe(kind, a, b)), offset);
  }

  bool line_start();
  bool next_tokens();
  bool fstring_literal();
  bool name_or_string();
  bool string(size_t start, size_t quote_at);
  bool fstring_start(size_t start, size_t quote_at);
  bool unterminated_string(size_t start, char quote, int quote_size);
  bool number();
  bool radix_number(size_t start, size_t p, int base);
  bool end_of_number(size_t at, ParseErrorKind invalid);
  bool punctuation();
  bool continuation(size_t backslash);
  bool end_of_text();
  bool unexpected_eof(size_t at);
  bool non_ascii_identifier(size_t start, size_t end);
  bool invalid_character(size_t at);
  bool null_byte();

  std::string_view text_;
  size_t n_;
  size_t pos_ = 0;
  // Tokens are written through `out_` into the vector's elements up to `out_end_`; the
  // vector grows a chunk at a time, its new elements constructed just before they are
  // overwritten, while that memory is in cache, and is cut to the tokens written at the
  // end. A plain push_back would keep the vector's end pointer in memory, reloaded after
  // every token since a token's byte-sized fields may alias it. (Writing into a small
  // buffer and appending it to the vector cost more: the append copies element by
  // element, Token not being trivial.)
  std::vector<Token>& tokens_;
  size_t max_tokens_;
  Token* out_ = nullptr;
  Token* out_end_ = nullptr;
  std::optional<ParseError> error_;

  bool at_line_start_ = true;
  // Whether the current physical line holds only white space and a comment so far; such
  // lines end without a Newline token.
  bool blank_line_ = false;
  // CPython appends a newline to a text that does not end with one; this marks that the
  // implied newline has been consumed.
  bool implied_newline_done_ = false;
  bool done_ = false;
  // A `$`, `?` or backtick was seen: its ErrorToken ends the token list, and the error is
  // the first lexical error after it, if any, else "Got invalid token".
  bool invalid_token_ = false;
  size_t invalid_token_index_ = 0;

  // The stacks below are written before they are read (the depths say how far) and are
  // left uninitialised: clearing their 2.4 KB for every file was wasted work.
  int indent_ = 0;
  std::array<int, MaxIndent + 1> indent_cols_;
  std::array<int, MaxIndent + 1> indent_alt_cols_;

  int level_ = 0;
  std::array<char, MaxBracketDepth> brackets_;
  std::array<TextSize, MaxBracketDepth> bracket_offsets_;
  // Whether the bracket is the `{` of an f-string replacement field.
  std::array<bool, MaxBracketDepth> bracket_opens_field_;

  std::vector<FStringMode> modes_;
};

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
      fail(ParseErrorKind::NullBytes, at);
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
      error_ = ParseError{describe(ParseErrorKind::InvalidToken), at};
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
  size_t at = pos_;
  if (col == indent_cols_[indent_]) {
    if (alt_col != indent_alt_cols_[indent_]) {
      return fail(ParseErrorKind::InconsistentTabs, at);
    }
  } else if (col > indent_cols_[indent_]) {
    if (indent_ + 1 >= MaxIndent) {
      return fail(ParseErrorKind::TooDeepIndentation, at);
    }
    if (alt_col <= indent_alt_cols_[indent_]) {
      return fail(ParseErrorKind::InconsistentTabs, at);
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
      return fail(ParseErrorKind::UnindentMismatch, at);
    }
    if (alt_col != indent_alt_cols_[indent_]) {
      return fail(ParseErrorKind::InconsistentTabs, at);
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
    return fail(ParseErrorKind::LineContinuation, p);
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
      return fail_fstring(ParseErrorKind::FStringExpectingBrace, open);
    }
    return fail(ParseErrorKind::UnexpectedNesting, open);
  }
  return fail(ParseErrorKind::LexEof, at);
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

// Tokens outside f-string literal text, until the end, an error, or the start of f-string
// literal text. Looping here rather than returning per token keeps the common path free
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
#ifdef __SSE2__
    // Most lines are indented as deep as the block they are in. That depth is known before
    // the line is read, so the line's first token can be looked for there while the check
    // that only spaces lead up to it runs beside: the next token does not wait for a
    // count of the spaces.
    if (const int expect = indent_cols_[indent_]; expect < 16 && p + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
      const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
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
#endif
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
#if defined(__GNUC__)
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
#define TARN_NEXT continue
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
// first NUL.
bool Lexer::null_byte() {
  return fail(ParseErrorKind::NullBytes, 0);
}

// A control character or DEL outside a string.
bool Lexer::invalid_character(size_t at) {
  unsigned char c = static_cast<unsigned char>(text_[at]);
  return fail(ParseErrorKind::NonPrintableCharacter, at, hex_code_point(c));
}

bool Lexer::name_or_string() {
  const size_t start = pos_;
  const char* data = text_.data();
  size_t p = start;
  if (ByteTraits[static_cast<unsigned char>(data[p])] & PrefixLetter) {
    // String prefixes: any case of b, r, u, f and the pairs br/rb, fr/rf.
    bool saw_b = false, saw_r = false, saw_u = false, saw_f = false;
    for (;;) {
      int c = peek(p);
      if (!(saw_b || saw_u || saw_f) && (c == 'b' || c == 'B')) {
        saw_b = true;
      } else if (!(saw_b || saw_u || saw_r || saw_f) && (c == 'u' || c == 'U')) {
        saw_u = true;
      } else if (!(saw_r || saw_u) && (c == 'r' || c == 'R')) {
        saw_r = true;
      } else if (!(saw_f || saw_b || saw_u) && (c == 'f' || c == 'F')) {
        saw_f = true;
      } else {
        break;
      }
      ++p;
      int q = peek(p);
      if (q == '"' || q == '\'') {
        return saw_f ? fstring_start(start, p) : string(start, p);
      }
    }
  }
  // Local copies keep the loop in registers: stores through `char` may alias members.
  uint8_t seen = 0;
  const size_t n = n_;
  while (p < n) {
    uint8_t traits = ByteTraits[static_cast<unsigned char>(data[p])];
    if (!(traits & IdentByte)) {
      break;
    }
    seen |= traits;
    ++p;
  }
  pos_ = p;
  if (seen & NonAsciiByte) [[unlikely]] {
    return non_ascii_identifier(start, p);
  }
  push(name_kind(reinterpret_cast<const unsigned char*>(data), start, p - start, n), start, p);
  return true;
}

// An identifier holding non-ASCII characters: each must be XID_Start (first) or
// XID_Continue (the rest), as Python's identifier rule requires.
[[gnu::noinline]] bool Lexer::non_ascii_identifier(size_t start, size_t end) {
  const auto* s = reinterpret_cast<const uint8_t*>(text_.data());
  int32_t i = static_cast<int32_t>(start);
  bool first = true;
  while (static_cast<size_t>(i) < end) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(end), c);
    if (c < 0) {
      // The caller guarantees valid UTF-8; a stray byte is still refused, not trusted.
      return fail(ParseErrorKind::InvalidCharacter, at, "\xEF\xBF\xBD", "FFFD");
    }
    bool ok = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START))
                    : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
    first = false;
    if (!ok) {
      int8_t type = u_charType(c);
      bool printable = !(type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_SURROGATE ||
                         type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED ||
                         type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
                         (type == U_SPACE_SEPARATOR && c != ' '));
      if (printable) {
        return fail(ParseErrorKind::InvalidCharacter, at, text_.substr(at, i - at), hex_code_point(c));
      }
      return fail(ParseErrorKind::NonPrintableCharacter, at, hex_code_point(c));
    }
  }
  push(TokenKind::Name, start, end, token_flags::NonAscii);
  return true;
}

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
    return fail_fstring(ParseErrorKind::FStringExpectingBrace, start);
  }
  return fail(quote_size == 3 ? ParseErrorKind::UnexpectedString : ParseErrorKind::EolInString, start);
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
    return fail(ParseErrorKind::TooManyFStrings, start);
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
      return fail_fstring(ParseErrorKind::FStringUnterminated, mode.start);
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
          return fail_fstring(ParseErrorKind::FStringUnterminated, mode.start);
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
          return fail_fstring(ParseErrorKind::FStringNestedTooDeeply, p);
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
        return fail(ParseErrorKind::InvalidDecimalLiteral, p - 1);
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
          return fail(ParseErrorKind::InvalidDecimalLiteral, p - 1);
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
      return fail(ParseErrorKind::LeadingZeros, start);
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
        return fail(ParseErrorKind::InvalidDecimalLiteral, p - 1);
      }
    } else if (!is_digit(c)) {
      // e.g. `1else`: the number ends before a keyword that may follow it.
      if (!end_of_number(e_at, ParseErrorKind::InvalidDecimalLiteral)) {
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
    if (!end_of_number(p, ParseErrorKind::InvalidImaginaryLiteral)) {
      return false;
    }
  } else if (!end_of_number(p, ParseErrorKind::InvalidDecimalLiteral)) {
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
  const ParseErrorKind invalid = base == 16  ? ParseErrorKind::InvalidHexLiteral
                                 : base == 8 ? ParseErrorKind::InvalidOctalLiteral
                                             : ParseErrorKind::InvalidBinaryLiteral;
  const std::string_view base_name = base == 8 ? "octal" : "binary";
  int c = peek(p);
  do {
    if (c == '_') {
      ++p;
      c = peek(p);
    }
    if (!in_base(c)) {
      if (base != 16 && is_digit(c)) {
        return fail(ParseErrorKind::InvalidDigit, p, std::string(1, static_cast<char>(c)), base_name);
      }
      return fail(invalid, p - 1);
    }
    while (in_base(peek(p))) {
      ++p;
    }
    c = peek(p);
  } while (c == '_');
  if (base != 16 && is_digit(c)) {
    return fail(ParseErrorKind::InvalidDigit, p, std::string(1, static_cast<char>(c)), base_name);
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
bool Lexer::end_of_number(size_t at, ParseErrorKind invalid) {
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
        return fail(ParseErrorKind::UnexpectedNesting, start);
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
        return fail_fstring(ParseErrorKind::FStringSingleBrace, start);
      }
      if (level_ == 0) {
        return fail(ParseErrorKind::UnexpectedNesting, start);
      }
      --level_;
      char opening = brackets_[level_];
      if (!((opening == '(' && c == ')') || (opening == '[' && c == ']') || (opening == '{' && c == '}'))) {
        if (!modes_.empty()) {
          const FStringMode& mode = modes_.back();
          if (opening == '{' && mode.curly_depth - 1 == mode.field_depth) {
            return fail_fstring(ParseErrorKind::FStringUnmatched, start, std::string(1, c));
          }
          return fail_fstring(ParseErrorKind::FStringMismatchedParen, start, std::string(1, c),
                              std::string(1, opening));
        }
        return fail(ParseErrorKind::UnexpectedNesting, start);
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
      return fail(ParseErrorKind::InvalidToken, start);
  }
  push(kind, start, start + len);
  pos_ = start + len;
  return true;
}

constexpr std::string_view KindNames[] = {
#define TARN_TOKEN(Name, Text) #Name,
#define TARN_PUNCT(Name, Text) #Name,
#define TARN_KEYWORD(Name, Text) #Name,
#include "python/lexer/token_kind.def"
};

constexpr std::string_view KindTexts[] = {
#define TARN_TOKEN(Name, Text) Text,
#define TARN_PUNCT(Name, Text) Text,
#define TARN_KEYWORD(Name, Text) Text,
#include "python/lexer/token_kind.def"
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) { return KindNames[static_cast<size_t>(kind)]; }

std::string_view token_kind_text(TokenKind kind) { return KindTexts[static_cast<size_t>(kind)]; }

LexOutput tokenize(std::string_view text) { return tokenize(text, {}); }

LexOutput tokenize(std::string_view text, std::vector<Token> buffer, size_t max_tokens) {
  LexOutput out{std::move(buffer), std::nullopt};
  out.error = Lexer(text, out.tokens, max_tokens).run();
  return out;
}

}  // namespace tarn::python
