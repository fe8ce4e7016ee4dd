// Cyclic S/L classification of one sorting level, 64 positions at a time.
//
// Inside a factor, position j is S-type when T[j] < T[j+1], L-type when
// T[j] > T[j+1], and of the type of j+1 when they are equal; the last
// position of a factor is L-type and its start is stored S-type. Along a
// word, "of the type of j+1" is a carry running from high positions to low
// ones, so with the word's bits in reverse order it is the carry of one
// addition: the types of 64 positions cost a few word operations instead
// of a dependent step per position.
#include "bits/bits.h"
#include "forward/forward.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bwts {

namespace {

inline uint64_t reverse_bits(uint64_t x) {
  x = __builtin_bswap64(x);
  x = ((x >> 4) & 0x0f0f0f0f0f0f0f0full) | ((x & 0x0f0f0f0f0f0f0f0full) << 4);
  x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
  x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
  return x;
}

// Bit k of *lt (*gt) is set when T[lo+k] < T[lo+k+1] (>), for k < count;
// reads T[lo .. lo+count].
template <class Sym, class Idx>
inline void compare_neighbours(const Sym *T, Idx lo, int count, uint64_t *lt, uint64_t *gt) {
  uint64_t l = 0, g = 0;
  for (int k = 0; k < count; ++k) {
    const Sym x = T[lo + k], y = T[lo + k + 1];
    l |= (uint64_t)(x < y) << k;
    g |= (uint64_t)(x > y) << k;
  }
  *lt = l;
  *gt = g;
}

#if defined(__SSE2__)
// Bytes, a whole word: sixteen comparisons at a time.
template <class Idx>
inline void compare_word_of_bytes(const uint8_t *T, Idx lo, uint64_t *lt, uint64_t *gt) {
  uint64_t l = 0, g = 0;
  for (int k = 0; k < 64; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + lo + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + lo + k + 1));
    const __m128i eq = _mm_cmpeq_epi8(x, y);
    const __m128i le = _mm_cmpeq_epi8(_mm_max_epu8(x, y), y);  // x <= y, unsigned
    l |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_andnot_si128(eq, le)) << k;
    g |= (uint64_t)(uint32_t)(~_mm_movemask_epi8(le) & 0xffff) << k;
  }
  *lt = l;
  *gt = g;
}

// Names of 32 bits (never negative), a whole word: four at a time.
template <class Idx>
inline void compare_word_of_names(const int32_t *T, Idx lo, uint64_t *lt, uint64_t *gt) {
  uint64_t l = 0, g = 0;
  for (int k = 0; k < 64; k += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + lo + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + lo + k + 1));
    l |= (uint64_t)(uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(x, y))) << k;
    g |= (uint64_t)(uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(x, y))) << k;
  }
  *lt = l;
  *gt = g;
}
#endif

}  // namespace

template <class Sym, class Idx>
void bwts_classify_range(const Sym *T, Idx n, const uint8_t *factor_bits,
                         uint8_t *stype_bits, uint8_t *uniform_bits, Idx a, Idx b) {
  if (a >= b) return;
  // The factor after the range starts at e; the type of position b, which
  // the last positions of the range take when they equal it, comes from the
  // first symbol after b that differs (b is not a factor's last position:
  // that one's type never carries, its own is L).
  Idx e = bit_next(factor_bits, b - 1);
  uint64_t carry = 0;
  if (e > b && b < n) {
    for (Idx j = b;; ++j) {
      if (bit_get(factor_bits, j + 1)) break;  // j ends the factor: L
      if (T[j] != T[j + 1]) {
        carry = T[j] < T[j + 1];
        break;
      }
    }
  }
  for (Idx w = (b - 1) >> 6; w >= (a >> 6); --w) {
    const Idx lo = w << 6;
    const int count = (int)(b - lo < 64 ? b - lo : 64);  // positions of the range in w
    uint64_t lt, gt;
#if defined(__SSE2__)
    if constexpr (sizeof(Sym) == 1 || std::is_same<Sym, int32_t>::value) {
      if (lo + 64 < n) {
        if constexpr (sizeof(Sym) == 1)
          compare_word_of_bytes(T, lo, &lt, &gt);
        else
          compare_word_of_names(T, lo, &lt, &gt);
      } else {
        compare_neighbours(T, lo, (int)(n - 1 - lo < count ? n - 1 - lo : count), &lt, &gt);
      }
    } else
#endif
    {
      compare_neighbours(T, lo, (int)(n - 1 - lo < count ? n - 1 - lo : count), &lt, &gt);
    }
    const uint64_t starts = bit_word(factor_bits, w);
    // Last positions of factors: those just before a start (the next word's
    // first bit covers position lo + 63); position n - 1 is one.
    const uint64_t next_starts = lo + 64 <= n ? (uint64_t)bit_get(factor_bits, lo + 64) : 0;
    const uint64_t ends = (starts >> 1) | (next_starts << 63);
    const uint64_t valid = count == 64 ? ~0ull : (1ull << count) - 1;
    // Generate: S by itself; propagate: equal to the next symbol, not an end.
    lt &= valid;
    gt &= valid;
    const uint64_t gen = lt & ~ends;
    const uint64_t prop = ~(lt | gt | ends) & valid;
    const uint64_t g = reverse_bits(gen), p = reverse_bits(prop);
    // Reversed, bit k takes its carry from bit k - 1: the carries of (g|p) + g,
    // the carry into the word being the type just above it. (A range that
    // ends inside a word ends at n, after a factor's last position, so its
    // carry is 0.)
    const uint64_t sum = (g | p) + g + carry;
    const uint64_t s_rev = g | (p & (sum ^ p));
    const uint64_t s = (reverse_bits(s_rev) | starts) & valid;
    carry = s & 1;
    if (s) bit_or_word(stype_bits, w, s);
    // Uniform factors: one symbol repeated, so equal first and last symbols
    // (a longer Lyndon word's first symbol is below its last).
    for (uint64_t f = starts & valid; f;) {
      const int k = 63 - __builtin_clzll(f);
      const Idx j = lo + k;
      if (T[j] == T[e - 1]) bit_assign(uniform_bits, j, 1);
      e = j;
      f &= ~(1ull << k);
    }
  }
}

template <class Sym, class Idx>
void bwts_classify(const Sym *T, Idx n, const uint8_t *factor_bits, uint8_t *stype_bits,
                   uint8_t *uniform_bits) {
  bwts_classify_range(T, n, factor_bits, stype_bits, uniform_bits, Idx(0), n);
  bit_assign(uniform_bits, n, 1);
}

#define BWTS_CLASSIFY(Sym, Idx)                                                             \
  template void bwts_classify<Sym, Idx>(const Sym *, Idx, const uint8_t *, uint8_t *,      \
                                        uint8_t *);                                         \
  template void bwts_classify_range<Sym, Idx>(const Sym *, Idx, const uint8_t *, uint8_t *, \
                                              uint8_t *, Idx, Idx);
#define BWTS_CLASSIFY_LEVELS(Idx) BWTS_CLASSIFY(uint8_t, Idx) BWTS_CLASSIFY(Idx, Idx)
BWTS_FORWARD_WIDTHS(BWTS_CLASSIFY_LEVELS, BWTS_NO_WIDTH)
#undef BWTS_CLASSIFY_LEVELS
#undef BWTS_CLASSIFY

}  // namespace bwts
