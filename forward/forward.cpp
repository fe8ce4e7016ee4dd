// Forward entry: factorise, sort the rotations, emit the byte preceding each
// rotation within its factor into a same, overlapping or disjoint buffer.
#include <cstdint>

#include "bits/bits.h"
#include "bwts.h"
#include "forward/alloc.h"
#include "forward/forward.h"

namespace {

// Cyclic predecessor within the factor: a factor start wraps to its last byte.
inline int32_t predecessor(const uint8_t *factor_bits, int32_t p) {
  return bwts::bit_get(factor_bits, p) ? bwts::bit_next(factor_bits, p) - 1 : p - 1;
}

constexpr int32_t kAhead = 32;  // rows to prefetch ahead while emitting

inline void prefetch_predecessor(const uint8_t *T, const uint8_t *factor_bits, int32_t p) {
  __builtin_prefetch(factor_bits + (p >> 3));
  if (p > 0) __builtin_prefetch(T + p - 1);
}

}  // namespace

extern "C" int32_t bwts_forward(const uint8_t *T, uint8_t *U, int32_t *SA, int32_t n) {
  using namespace bwts;
  if (!T || !U || !SA || n < 0) return BWTS_ERROR_ARGUMENT;
  if (n <= 1) {
    if (n == 1) U[0] = T[0];
    return BWTS_OK;
  }
  uint8_t *factor_bits = lyndon_factorize(T, n);
  if (!factor_bits) return BWTS_ERROR_MEMORY;
  if (bwts_sort_core<uint8_t>(T, SA, factor_bits, 0, n, 256) != 0) {
    mem_free(factor_bits);
    return BWTS_ERROR_MEMORY;
  }

  const uintptr_t t0 = reinterpret_cast<uintptr_t>(T), u0 = reinterpret_cast<uintptr_t>(U);
  if (t0 == u0) {
    // In place: each input byte about to be overwritten is parked in the SA
    // slot just read for the last time, where a later predecessor finds it.
    for (int32_t h = 0; h < n; ++h) {
      if (h + kAhead < n) prefetch_predecessor(T, factor_bits, SA[h + kAhead]);
      const int32_t q = predecessor(factor_bits, SA[h]);
      const uint8_t x = T[h];
      U[h] = q >= h ? T[q] : static_cast<uint8_t>(SA[q]);
      SA[h] = x;
    }
  } else if (t0 < u0 + (uintptr_t)n && u0 < t0 + (uintptr_t)n) {
    // Overlapping: gather into SA first, then copy out.
    for (int32_t h = 0; h < n; ++h) {
      if (h + kAhead < n) prefetch_predecessor(T, factor_bits, SA[h + kAhead]);
      SA[h] = T[predecessor(factor_bits, SA[h])];
    }
    for (int32_t h = 0; h < n; ++h) U[h] = static_cast<uint8_t>(SA[h]);
  } else {
    for (int32_t h = 0; h < n; ++h) {
      if (h + kAhead < n) prefetch_predecessor(T, factor_bits, SA[h + kAhead]);
      U[h] = T[predecessor(factor_bits, SA[h])];
    }
  }
  mem_free(factor_bits);
  return BWTS_OK;
}
