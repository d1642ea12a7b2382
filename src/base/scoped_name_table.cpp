#include "base/scoped_name_table.h"

namespace tarn {

void ScopedNameTable::clear(size_t expected) {
  text_.clear();
  records_.clear();
  bits_ = MinBits;
  while ((size_t{1} << bits_) < expected * 2) ++bits_;
  const size_t slots = size_t{1} << bits_;
  if (slots_.size() < slots) slots_.resize(slots);
  // Only the slots this table uses; they are about to be written anyway.
  std::memset(slots_.data(), 0, slots * sizeof(Slot));
}

void ScopedNameTable::grow() {
  const uint32_t bits = bits_ == 0 ? MinBits : bits_ + 1;
  std::vector<Slot> fresh(size_t{1} << bits);
  const size_t mask = fresh.size() - 1;
  // A table never cleared has no slots yet.
  const size_t old_slots = bits_ == 0 ? 0 : size_t{1} << bits_;
  for (size_t i = 0; i < old_slots; ++i) {
    const Slot entry = slots_[i];
    if (entry.record == 0) continue;
    size_t slot = entry.hash >> (32 - bits);
    while (fresh[slot].record != 0) slot = (slot + 1) & mask;
    fresh[slot] = entry;
  }
  slots_ = std::move(fresh);
  bits_ = bits;
}

}  // namespace tarn
