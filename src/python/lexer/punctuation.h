// Operators and delimiters, as token_kind.def spells them: every table the tokenizer
// looks them up in is derived from that list, so that a change to the grammar's
// punctuation is one edit there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/lexer/lexer.h"

namespace tarn::python::lexing {

struct PunctSpelling {
  std::string_view text;
  TokenKind kind;
};

inline constexpr PunctSpelling PunctSpellings[] = {
#define TARN_PUNCT(Name, Text) {Text, TokenKind::Name},
#define TARN_PUNCT_ALIAS(Name, Text) {Text, TokenKind::Name},
#include "python/lexer/token_kind.def"
};

// The spellings that start with byte `c`, longest first, so that the first one the text
// matches is the longest match; each with its bytes after the first, zero-padded.
inline constexpr size_t MaxSpellingsPerByte = 6;
struct PunctCandidate {
  unsigned char second = 0, third = 0;
  uint8_t size = 0;
  TokenKind kind{};
};
struct PunctCandidates {
  std::array<PunctCandidate, MaxSpellingsPerByte> spellings{};
  size_t count = 0;
};

constexpr std::array<PunctCandidates, 256> make_punct_candidates() {
  std::array<PunctCandidates, 256> table{};
  for (size_t length = 3; length >= 1; --length) {
    for (const PunctSpelling& spelling : PunctSpellings) {
      if (spelling.text.size() == length) {
        PunctCandidates& c = table[static_cast<unsigned char>(spelling.text[0])];
        c.spellings[c.count++] = PunctCandidate{static_cast<unsigned char>(length > 1 ? spelling.text[1] : 0),
                                                static_cast<unsigned char>(length > 2 ? spelling.text[2] : 0),
                                                static_cast<uint8_t>(length), spelling.kind};
      }
    }
  }
  return table;
}
inline constexpr auto PunctCandidatesByByte = make_punct_candidates();
static_assert(
    [] {
      for (const PunctSpelling& spelling : PunctSpellings) {
        if (spelling.text.empty() || spelling.text.size() > 3) return false;
      }
      return true;
    }(),
    "punctuation is one to three bytes long");

// The kind of the single byte `c` as a token, and of `c` followed by `=`; Name where the
// grammar has no such token.
struct PunctKinds {
  std::array<TokenKind, 256> alone{};
  std::array<TokenKind, 256> with_equal{};
};
constexpr PunctKinds make_punct_kinds() {
  PunctKinds k;
  k.alone.fill(TokenKind::Name);
  k.with_equal.fill(TokenKind::Name);
  for (const PunctSpelling& spelling : PunctSpellings) {
    const auto c = static_cast<unsigned char>(spelling.text[0]);
    if (spelling.text.size() == 1) {
      k.alone[c] = spelling.kind;
    } else if (spelling.text.size() == 2 && spelling.text[1] == '=') {
      k.with_equal[c] = spelling.kind;
    }
  }
  return k;
}
inline constexpr PunctKinds PunctKindsByByte = make_punct_kinds();

// How the core loop may settle a token starting with byte `c` without the general match:
// only `c` is spelled so (Single), or only `c` and `c=` (OrEqual); Longer for anything
// else that starts punctuation, None for a byte that starts none.
enum class PunctShape : uint8_t { None, Single, OrEqual, Longer };
constexpr PunctShape punct_shape(unsigned char c) {
  const PunctCandidates& candidates = PunctCandidatesByByte[c];
  if (candidates.count == 0) return PunctShape::None;
  if (candidates.count == 1 && candidates.spellings[0].size == 1) return PunctShape::Single;
  if (candidates.count == 2 && PunctKindsByByte.alone[c] != TokenKind::Name &&
      PunctKindsByByte.with_equal[c] != TokenKind::Name) {
    return PunctShape::OrEqual;
  }
  return PunctShape::Longer;
}

// The longest operator or delimiter at `s`, of which `available` bytes are text: its kind
// and size, or size 0 when none starts there.
inline PunctCandidate longest_punctuation(const unsigned char* s, size_t available) {
  const PunctCandidates& candidates = PunctCandidatesByByte[s[0]];
  const unsigned char second = available > 1 ? s[1] : 0, third = available > 2 ? s[2] : 0;
  for (size_t i = 0; i < candidates.count; ++i) {
    const PunctCandidate& c = candidates.spellings[i];
    if ((c.size < 2 || c.second == second) && (c.size < 3 || c.third == third)) {
      return c;
    }
  }
  return {};
}

// The opening bracket each closing one needs (0 for other bytes).
constexpr std::array<char, 256> make_openers() {
  std::array<char, 256> table{};
  table[')'] = '(';
  table[']'] = '[';
  table['}'] = '{';
  return table;
}
inline constexpr auto Openers = make_openers();

}  // namespace tarn::python::lexing
