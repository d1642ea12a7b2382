// Keyword lookup for names: a perfect hash over the hard keywords of token_kind.def,
// computed at compile time, so that telling a keyword from a name costs no branch.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "python/lexer/lexer.h"

namespace tarn::python::lexing {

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
    slots[keyword_slot(word, KeywordMultiplier)] = KeywordSlot{
        word, static_cast<uint8_t>(static_cast<uint8_t>(entry.kind) ^ static_cast<uint8_t>(TokenKind::Name))};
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

}  // namespace tarn::python::lexing
