// A table of (scope, name) pairs, each with one number, for the binding model of a module:
// every name bound in every scope of a file, asked about once per call a rule resolves.
//
// Open addressing over 8-byte slots, with the records in one array, so that a module's
// table is two allocations rather than one per name, and the slots of most modules stay
// in the first-level cache. Measured 2026-12-16 against a std::unordered_map keyed by
// (scope, name), whole stdlib check, 15 interleaved pairs: the map took 16.5% more CPU
// time and 14.5% more instructions.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class ScopedNameTable {
 public:
  // A name as the table sees it: its first 16 bytes as two little-endian words, zero
  // beyond its end, and for a longer name a hash of the rest. Made once per name and
  // reused for every scope a query walks through. It views the name, which must outlive it.
  struct Key {
    explicit Key(std::string_view name);

    uint64_t head[2];
    uint64_t tail_hash;  // 0 for names of 16 bytes or fewer
    uint32_t length;
    const char* data;
  };

  // One (scope, name) pair. A name keeps its first 16 bytes zero-padded in place: most
  // names fit, and then comparing two is two word comparisons. A longer one is also
  // kept whole in the table's own text.
  struct Record {
    uint64_t head[2];
    uint32_t length;
    uint32_t scope;
    uint32_t long_offset;  // into the table's text, for names longer than 16 bytes
    uint32_t value;        // the owner's number for the pair; 0 when first inserted
  };

  // Empties the table, keeping its memory, with room for about `expected` pairs.
  void clear(size_t expected);
  // The pair's record, or null.
  const Record* find(const Key& key, uint32_t scope) const;
  // The pair's record, added (with value 0) when absent. Records move when the table
  // grows: a reference is good until the next insertion.
  Record& insert(const Key& key, uint32_t scope);

  std::string_view name_of(const Record& record) const;
  // Every pair, in the order of insertion.
  const std::vector<Record>& records() const { return records_; }

 private:
  // A slot: `hash` is the top half of the pair's 64-bit hash (its high bits pick the
  // home slot, and all 32 turn away nearly every other pair without reading its record);
  // `record` is an index into records_ plus 1, so 0 marks an empty slot and emptying a
  // table is one memset of the slots in use.
  struct Slot {
    uint32_t hash;
    uint32_t record;
  };
  static constexpr uint32_t MinBits = 6;

  static uint32_t hash(const Key& key, uint32_t scope);
  bool same_name(const Record& record, const Key& key) const;
  void grow();

  std::string text_;  // the names longer than 16 bytes, back to back
  std::vector<Record> records_;
  // The first 2^bits_ slots are in use, at most half of them filled.
  std::vector<Slot> slots_;
  uint32_t bits_ = 0;
};

// Inline, as every query of the binding model comes through these: the key then stays in
// registers across the scopes a query walks.

inline uint32_t ScopedNameTable::hash(const Key& key, uint32_t scope) {
  // 64 bits from one 128-bit product: cheap, and every input bit reaches the top half.
  const uint64_t a = key.head[0] ^ 0x243F6A8885A308D3ull ^ (uint64_t{scope} * 0x9E3779B97F4A7C15ull);
  const uint64_t b = key.head[1] ^ key.tail_hash ^ 0x13198A2E03707344ull ^ key.length;
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint32_t>((static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64)) >> 32);
}

inline bool ScopedNameTable::same_name(const Record& record, const Key& key) const {
  if (record.head[0] != key.head[0] || record.head[1] != key.head[1] || record.length != key.length) {
    return false;
  }
  return key.length <= 16 ||
         std::memcmp(text_.data() + record.long_offset + 16, key.data + 16, key.length - 16) == 0;
}

[[gnu::always_inline]] inline const ScopedNameTable::Record* ScopedNameTable::find(const Key& key,
                                                                                   uint32_t scope) const {
  if (bits_ == 0) return nullptr;
  const uint32_t h = hash(key, scope);
  const size_t mask = (size_t{1} << bits_) - 1;
  for (size_t slot = h >> (32 - bits_);; slot = (slot + 1) & mask) {
    const Slot entry = slots_[slot];
    if (entry.record == 0) return nullptr;
    if (entry.hash == h) {
      const Record& record = records_[entry.record - 1];
      if (record.scope == scope && same_name(record, key)) return &record;
    }
  }
}

[[gnu::always_inline]] inline ScopedNameTable::Record& ScopedNameTable::insert(const Key& key,
                                                                               uint32_t scope) {
  if ((records_.size() + 1) * 2 > (size_t{1} << bits_)) grow();
  const uint32_t h = hash(key, scope);
  const size_t mask = (size_t{1} << bits_) - 1;
  for (size_t slot = h >> (32 - bits_);; slot = (slot + 1) & mask) {
    Slot& entry = slots_[slot];
    if (entry.record == 0) {
      uint32_t long_offset = 0;
      if (key.length > 16) {
        long_offset = static_cast<uint32_t>(text_.size());
        text_.append(key.data, key.length);
      }
      records_.push_back(Record{{key.head[0], key.head[1]}, key.length, scope, long_offset, 0});
      entry = Slot{h, static_cast<uint32_t>(records_.size())};
      return records_.back();
    }
    if (entry.hash == h) {
      Record& record = records_[entry.record - 1];
      if (record.scope == scope && same_name(record, key)) return record;
    }
  }
}

inline ScopedNameTable::Key::Key(std::string_view name)
    : head{0, 0}, tail_hash(0), length(static_cast<uint32_t>(name.size())), data(name.data()) {
  // The loads overlap rather than run past the name: a name views the source text and
  // may end at the end of its buffer.
  const auto load64 = [](const char* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  };
  const auto load32 = [](const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return uint64_t{word};
  };
  const char* p = name.data();
  const size_t n = name.size();
  if (n >= 8) {
    head[0] = load64(p);
    if (n >= 16) {
      head[1] = load64(p + 8);
    } else if (n > 8) {
      // The last eight bytes, shifted down past the ones head[0] already holds.
      head[1] = load64(p + n - 8) >> (8 * (16 - n));
    }
    for (size_t i = 16; i < n; i += 8) {
      // Words from byte 16 on; the last one overlaps the one before.
      const uint64_t word = load64(p + (i + 8 <= n ? i : n - 8));
      tail_hash = (tail_hash ^ word) * 0x9E3779B97F4A7C15ull + 1;
    }
  } else if (n >= 4) {
    head[0] = load32(p) | (load32(p + n - 4) << (8 * (n - 4)));
  } else if (n > 0) {
    const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    head[0] = byte(0) | (byte(n / 2) << (8 * (n / 2))) | (byte(n - 1) << (8 * (n - 1)));
  }
}

inline std::string_view ScopedNameTable::name_of(const Record& record) const {
  if (record.length > 16) return std::string_view(text_).substr(record.long_offset, record.length);
  return std::string_view(reinterpret_cast<const char*>(record.head), record.length);
}

}  // namespace tarn
