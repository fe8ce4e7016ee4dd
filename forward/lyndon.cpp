// Lyndon factorisation by Duval's algorithm, with runs of equal Lyndon words
// kept together as one factor.
#include "bits/bits.h"
#include "lib/alloc.h"
#include "forward/forward.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bwts {

namespace {

// First position j >= from, j < n, whose byte is at most c; n when none.
template <class Idx>
inline Idx next_at_most(const uint8_t *T, Idx from, Idx n, uint8_t c) {
  Idx j = from;
#if defined(__SSE2__)
  const __m128i cv = _mm_set1_epi8(static_cast<char>(c));
  for (; j <= n - 16; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(T + j));
    const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, cv), v));
    if (m) return j + __builtin_ctz((unsigned)m);
  }
#endif
  while (j < n && T[j] > c) ++j;
  return j;
}

}  // namespace

template <class Idx>
uint8_t *lyndon_factorize(const uint8_t *T, Idx n) {
  uint8_t *bits = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  if (!bits) return nullptr;
  Idx i = 0;  // start of the factor being built
  for (;;) {
    Idx b = i + 1;  // end of the candidate root w = T[i..b)
    Idx k = i, j = b, last = b;
    Idx r = 0;  // the root's first run of T[i], once it is longer than the run
    while (j < n) {
      if (k == i && T[j] > T[i]) {
        // Every byte above the root's first one makes T[i..j] a longer
        // Lyndon word: in text that is most bytes, so skip them in bulk.
        // So does a run of T[i] shorter than the root's first run followed
        // by a larger byte: on small alphabets (DNA) that is most of the
        // stops, so they are skipped here too.
        const uint8_t c = T[i];
        if (r == 0)
          while (T[i + r] == c) ++r;  // the root holds a larger byte after its run: j
        for (;;) {
          j = next_at_most(T, j, n, c);
          if (j == n || T[j] != c) break;
          Idx len = 1;
          while (len < r && j + len < n && T[j + len] == c) ++len;
          if (len == r || j + len == n || T[j + len] < c) break;
          j += len + 1;
        }
        b = last = j;
        if (j == n) break;
      }
      if (T[j] == T[k]) {
        if (++k == b) {  // a complete copy of w ends at j
          k = i;
          last = j + 1;
        }
        ++j;
      } else if (T[k] < T[j]) {  // T[i..j] is a longer Lyndon word
        b = j + 1;
        k = i;
        j = b;
        last = b;
      } else {
        break;
      }
    }
    // Close every complete copy of w as one factor; the incomplete copy that
    // may follow is scanned again as the start of the next one.
    bit_assign(bits, i, 1);
    i = last;
    if (i >= n) break;
  }
  bit_assign(bits, n, 1);
  return bits;
}

#define BWTS_LYNDON(Idx) template uint8_t *lyndon_factorize<Idx>(const uint8_t *, Idx);
BWTS_FORWARD_WIDTHS(BWTS_LYNDON, BWTS_NO_WIDTH)
#undef BWTS_LYNDON

}  // namespace bwts
