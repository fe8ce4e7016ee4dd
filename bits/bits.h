// Packed bit vectors and bucket tables used by the forward transform's sort.
//
// A bit vector is a byte array in which position i is bit (i mod 8) of byte
// (i div 8), least significant bit first. These helpers sit in the innermost
// loops, so they are inline and do no bound tests: callers keep the sentinel
// bits that end the searches.
#ifndef BWTS_BITS_H
#define BWTS_BITS_H

#include <cstdint>
#include <cstring>

namespace bwts {

// Positions are int32_t or int64_t, the index type of the caller's arrays.
template <class I>
inline int bit_get(const uint8_t *v, I i) {
  return (v[i >> 3] >> (i & 7)) & 1;
}

template <class I>
inline void bit_assign(uint8_t *v, I i, int flag) {
  const uint8_t mask = static_cast<uint8_t>(1u << (i & 7));
  v[i >> 3] = flag ? static_cast<uint8_t>(v[i >> 3] | mask)
                   : static_cast<uint8_t>(v[i >> 3] & ~mask);
}

// Smallest set position greater than i (i >= -1). A set bit must exist past i:
// the search has no end test of its own.
template <class I>
inline I bit_next(const uint8_t *v, I i) {
  I a = i + 1;
  unsigned b = static_cast<unsigned>(v[a >> 3]) >> (a & 7);
  if (b == 0) {
    a = (a & ~7) + 8;
    while ((b = v[a >> 3]) == 0) a += 8;
  }
  return a + __builtin_ctz(b);
}

// Largest set position smaller than i, or -1 when none; for i <= 0 returns i-1.
template <class I>
inline I bit_prev(const uint8_t *v, I i) {
  I a = i - 1;
  if (a < 0) return a;
  unsigned b = static_cast<uint8_t>(v[a >> 3] << (7 - (a & 7)));
  if (b == 0) {
    a = (a & ~7) - 1;
    while (a >= 0 && (b = v[a >> 3]) == 0) a -= 8;
    if (a < 0) return -1;
    return (a & ~7) + 31 - __builtin_clz(b);
  }
  return a - (__builtin_clz(b) - 24);
}

// Bytes allocated for a vector over positions 0..n: whole 64-bit words, so
// that bit_word can read every word that holds one of those positions.
inline int64_t bits_alloc_bytes(int64_t n) { return ((n >> 6) + 1) * 8; }

// Positions 64w..64w+63 as one word, position 64w in the lowest bit.
inline uint64_t bit_word(const uint8_t *v, int64_t w) {
  uint64_t x;
  std::memcpy(&x, v + 8 * (size_t)w, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;
}

// Sets in word w of v the bits that are set in bits (position 64w lowest).
inline void bit_or_word(uint8_t *v, int64_t w, uint64_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bits = __builtin_bswap64(bits);
#endif
  uint64_t x;
  std::memcpy(&x, v + 8 * (size_t)w, 8);
  x |= bits;
  std::memcpy(v + 8 * (size_t)w, &x, 8);
}

// C[c] = occurrences of symbol c in T[0..n), for c < k.
template <class Sym, class Idx>
inline void count_symbols(const Sym *T, Idx *C, Idx n, Idx k) {
  for (Idx c = 0; c < k; ++c) C[c] = 0;
  for (Idx i = 0; i < n; ++i) ++C[T[i]];
}

// Bucket ends (end != 0: C[0]+..+C[c]) or starts (C[0]+..+C[c-1]). B may be C.
template <class Idx>
inline void bucket_bounds(const Idx *C, Idx *B, Idx k, int end) {
  Idx sum = 0;
  if (end) {
    for (Idx c = 0; c < k; ++c) { sum += C[c]; B[c] = sum; }
  } else {
    for (Idx c = 0; c < k; ++c) { Idx t = C[c]; B[c] = sum; sum += t; }
  }
}

}  // namespace bwts

#endif
