// The collection entry points' common check of their strings' lengths.
#ifndef BWTS_LIB_LENGTHS_H
#define BWTS_LIB_LENGTHS_H

#include <cstdint>

namespace bwts {

// Adds up lengths[0..count) into *n. False, with *n untouched, when one is
// negative or the sum passes the largest value of the index type.
template <class I>
bool sum_lengths(const I *lengths, I count, I *n) {
  const int64_t most = sizeof(I) == 4 ? (int64_t)INT32_MAX : INT64_MAX;
  int64_t sum = 0;
  for (I i = 0; i < count; ++i) {
    if (lengths[i] < 0 || (int64_t)lengths[i] > most - sum) return false;
    sum += lengths[i];
  }
  *n = (I)sum;
  return true;
}

}  // namespace bwts

#endif
