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

// Bytes sampled to tell how often a root's first byte occurs.
constexpr int kSample = 4096;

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

// Where the Duval loop must look again, from j (T[j] > c), while the
// candidate root starts with a run of r >= 2 bytes c (and, after it, holds
// a larger byte): the first start s >= j of a run of c that is at least r
// long, or that ends at a byte below c or at n; or a byte below c that
// follows a larger one; n when there is none. Every other run, shorter and
// followed by a larger byte, keeps the root a Lyndon word.
// A run of r bytes c covers one of every r positions, so the scan probes
// j + r - 1 and every r-th position after it, and looks around only where
// a probe meets c: on small alphabets, about one byte in r. Bytes below c
// are found apart, a block at a time: *below is the first at or after j
// (kept between calls while *below_c is c).
template <class Idx>
inline Idx next_long_run(const uint8_t *T, Idx j, Idx n, uint8_t c, Idx r, Idx *below,
                         int *below_c) {
  if (*below < j || *below_c != c) {
    *below = c ? next_at_most(T, j, n, static_cast<uint8_t>(c - 1)) : n;
    *below_c = c;
  }
  const Idx lo = *below;
  for (Idx x = j + r - 1; x < lo;) {
    if (T[x] != c) {  // above c, as x < lo
      x += r;
      continue;
    }
    Idx s = x, e = x + 1;
    while (s > j && T[s - 1] == c) --s;
    while (e < lo && e - s < r && T[e] == c) ++e;
    if (e - s >= r || e == lo) return s;
    x = e + r;  // T[e] > c: a run of r after it covers e + r
  }
  // No run of r before lo: the run of c just before it, if any, ends there.
  Idx s = lo;
  while (s > j && T[s - 1] == c) --s;
  return s;
}

// Occurrences of c among the *sampled (up to kSample) bytes from j.
template <class Idx>
inline int32_t count_byte(const uint8_t *T, Idx j, Idx n, uint8_t c, int32_t *sampled) {
  const Idx end = n - j > kSample ? j + kSample : n;
  int32_t count = 0;
  for (Idx x = j; x < end; ++x) count += T[x] == c;
  *sampled = static_cast<int32_t>(end - j);
  return count;
}

// Whether next_long_run beats the block search of next_at_most for a root
// whose first run is r bytes c, c making up count / sampled of the text:
// a probe costs about as much as a block of 16 bytes, and each stop of the
// block search, at every run of c, about as much as 8 blocks. Dense and
// long runs favour the probes (DNA's A: 23 % of the bytes, runs of 4 to
// 11 at the factor starts); a rare byte (text's newline) the blocks.
inline bool probes_pay(int64_t r, int32_t count, int32_t sampled) {
  return r >= 2 && r * (sampled + 16 * (int64_t)count) > 10 * (int64_t)sampled;
}

}  // namespace

template <class Idx>
uint8_t *lyndon_factorize(const uint8_t *T, Idx n) {
  uint8_t *bits = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  if (!bits) return nullptr;
  Idx i = 0;  // start of the factor being built
  Idx below = -1;  // for next_long_run
  int below_c = -1;
  int sampled_c = -1;  // the byte last sampled, and how often it occurs
  int32_t count = 0, sampled = 0;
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
        if (sampled_c != c) {
          count = count_byte(T, j, n, c, &sampled);
          sampled_c = c;
        }
        if (probes_pay(r, count, sampled)) {
          j = next_long_run(T, j, n, c, r, &below, &below_c);
        } else {
          for (;;) {
            j = next_at_most(T, j, n, c);
            if (j == n || T[j] != c) break;
            Idx len = 1;
            while (len < r && j + len < n && T[j + len] == c) ++len;
            if (len == r || j + len == n || T[j + len] < c) break;
            j += len + 1;
          }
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
