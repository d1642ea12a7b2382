// Search of a sorted array by halving without branches: the steps are conditional moves,
// since the keys looked up (findings' offsets, calls' starts) come in no order a branch
// predictor could learn, and a branching search mispredicted about half of its steps.
#pragma once

#include <cstddef>

namespace tarn {

// The last of the `count` (at least one) elements from `first`, sorted by `key_of`, whose
// key is at most `key`; `first` itself when none is, which the caller tells apart by
// comparing its key.
template <typename T, typename Key, typename KeyOf>
const T* last_not_above(const T* first, size_t count, const Key& key, KeyOf key_of) {
  while (count > 1) {
    const size_t half = count / 2;
    first = key_of(first[half]) <= key ? first + half : first;
    count -= half;
  }
  return first;
}

}  // namespace tarn
