// One level of the recursive induced sort of rotations, and the recursion on
// the reduced string of LMS-substring names, kept inside the caller's SA.
#include "bits/bits.h"
#include "forward/alloc.h"
#include "forward/forward.h"
#include "lib/progress.h"

namespace bwts {

namespace {

// The level's bit vectors and its heap table, released together.
struct level_memory {
  uint8_t *stype = nullptr;
  uint8_t *uniform = nullptr;
  int32_t *table = nullptr;
  uint8_t *reduced_factors = nullptr;

  void release_table() {
    if (table) mem_free(table);
    table = nullptr;
  }
  ~level_memory() {
    release_table();
    if (reduced_factors) mem_free(reduced_factors);
    if (uniform) mem_free(uniform);
    if (stype) mem_free(stype);
  }
};

// Slots to prefetch ahead in the loops over SA; they do little per slot, so
// the fetches must start well ahead to cover a miss.
constexpr int32_t kAhead = 96;

// LMS positions 64w..64w+63 as bits: factor starts and S-type positions after
// an L-type one, outside uniform factors.
inline uint64_t lms_word(const uint8_t *factor_bits, const uint8_t *stype_bits,
                         const uint8_t *uniform_bits, int32_t w) {
  const uint64_t s = bit_word(stype_bits, w);
  const uint64_t s_before = (s << 1) | (w > 0 ? bit_word(stype_bits, w - 1) >> 63 : 0);
  return (bit_word(factor_bits, w) | (s & ~s_before)) & ~bit_word(uniform_bits, w);
}

// Calls visit(p) for every LMS position p in increasing order.
template <class Visit>
inline void for_each_lms(const uint8_t *factor_bits, const uint8_t *stype_bits,
                         const uint8_t *uniform_bits, int32_t n, Visit visit) {
  const int32_t words = (n >> 6) + 1;
  for (int32_t w = 0; w < words; ++w) {
    for (uint64_t x = lms_word(factor_bits, stype_bits, uniform_bits, w); x; x &= x - 1)
      visit((w << 6) + __builtin_ctzll(x));
  }
}

// C and B live in the spare slots when they fit, else in one heap table.
bool place_tables(int32_t *SA, int32_t n, int32_t fs, int32_t k, level_memory &mem,
                  int32_t **C, int32_t **B) {
  if (2 * (int64_t)k <= fs) {
    *C = SA + n;
    *B = SA + n + k;
  } else if (k <= fs) {
    *C = *B = SA + n;
  } else {
    mem.table = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (size_t)k));
    if (!mem.table) return false;
    *C = *B = mem.table;
  }
  return true;
}

template <class Sym>
bool same_symbols(const Sym *a, const Sym *b, int32_t len) {
  for (int32_t i = 0; i < len; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

template <class Sym>
int32_t bwts_sort_core(const Sym *T, int32_t *SA, const uint8_t *factor_bits,
                       int32_t fs, int32_t n, int32_t k, emit_mode emit, uint8_t *U) {
  progress_note(BWTS_PHASE_SORT, n);  // levels are entered in order: the caller counts them
  level_memory mem;
  mem.stype = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  mem.uniform = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  if (!mem.stype || !mem.uniform) return -2;
  const uint8_t *stype = mem.stype, *uniform = mem.uniform;
  bwts_classify(T, n, factor_bits, mem.stype, mem.uniform);

  // Seed the LMS positions at their bucket ends and sort their substrings.
  int32_t *C, *B;
  if (!place_tables(SA, n, fs, k, mem, &C, &B)) return -2;
  count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  for (int32_t i = 0; i < n; ++i) SA[i] = -1;
  // Bytes: count the LMS positions of each symbol on the way, so that the
  // final placement needs no look at the text.
  int32_t lms_per_symbol[sizeof(Sym) == 1 ? 256 : 1] = {0};
  for_each_lms(factor_bits, stype, uniform, n, [&](int32_t p) {
    if (sizeof(Sym) == 1) ++lms_per_symbol[T[p] & 0xff];
    SA[--B[T[p]]] = p;
  });
  bwts_induce(T, SA, C, B, factor_bits, stype, uniform, n, k, emit_mode::mark_lms);
  mem.release_table();

  // Compact the LMS positions, in their induced order, into SA[0..m).
  // The induce pass flagged them with the sign bit.
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Branch-free: the flags fall at random. SA[m] with m <= i is either
    // kept or written again later.
    const int32_t p = SA[i];
    SA[m] = p & INT32_MAX;
    m += p < 0;
  }
  for (int32_t i = m; i < n; ++i) SA[i] = 0;

  // Length of each LMS substring, up to the next LMS position of its factor or
  // the factor's end, at slot m + p/2 (LMS positions are never neighbours).
  {
    int32_t prev = -1, prev_end = 0;  // last LMS position seen, end of its factor
    for_each_lms(factor_bits, stype, uniform, n, [&](int32_t p) {
      if (prev >= 0) SA[m + (prev >> 1)] = (p < prev_end ? p : prev_end) - prev;
      if (p >= prev_end) prev_end = bit_next(factor_bits, p);
      prev = p;
    });
    if (prev >= 0) SA[m + (prev >> 1)] = prev_end - prev;
  }

  // Name the substrings in sorted order; neighbours with equal length and
  // symbols share a name.
  int32_t d = 0;
  {
    int32_t h = 0, t = 0;
    for (int32_t idx = 0; idx < m; ++idx) {
      if (idx + kAhead < m) {
        const int32_t w = SA[idx + kAhead];
        __builtin_prefetch(SA + m + (w >> 1));
        __builtin_prefetch(T + w);
      }
      const int32_t u = SA[idx];
      const int32_t v = SA[m + (u >> 1)];
      if (!(v == h && same_symbols(T + u, T + t, h))) {
        ++d;
        t = u;
        h = v;
      }
      SA[m + (u >> 1)] = d;
    }
  }

  if (d < m) {
    // Reduced factor bits: one bit per LMS position in text order.
    mem.reduced_factors = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(m)));
    if (!mem.reduced_factors) return -2;
    {
      int32_t r = 0;
      uint8_t *reduced_factors = mem.reduced_factors;
      for_each_lms(factor_bits, stype, uniform, n, [&](int32_t p) {
        if (bit_get(factor_bits, p)) bit_assign(reduced_factors, r, 1);
        ++r;
      });
    }
    bit_assign(mem.reduced_factors, m, 1);

    // Reduced string of names - 1, in text order, at the top of the region.
    int32_t *reduced = SA + n + fs - m;
    for (int32_t idx = n - 1, w = n + fs - 1; idx >= m; --idx)
      if (SA[idx] != 0) SA[w--] = SA[idx] - 1;

    if (bwts_sort_core<int32_t>(reduced, SA, mem.reduced_factors, fs + n - 2 * m, m, d) != 0)
      return -2;
    mem_free(mem.reduced_factors);
    mem.reduced_factors = nullptr;

    // Map reduced positions back to LMS positions.
    {
      int32_t r = 0;
      for_each_lms(factor_bits, stype, uniform, n, [&](int32_t p) { reduced[r++] = p; });
    }
    for (int32_t i = 0; i < m; ++i) {
      if (i + kAhead < m) __builtin_prefetch(reduced + SA[i + kAhead]);
      SA[i] = reduced[SA[i]];
    }
  }

  // Place the sorted LMS positions at their bucket ends and induce the rest.
  if (!place_tables(SA, n, fs, k, mem, &C, &B)) return -2;
  count_symbols(T, C, n, k);
  bucket_bounds(C, B, k, 1);
  for (int32_t i = m; i < n; ++i) SA[i] = -1;
  if (sizeof(Sym) == 1) {
    // Sorted rotations come grouped by first symbol, and the counts say how
    // many of each: no random reads of the text.
    int32_t idx = m - 1;
    for (int32_t c = 255; c >= 0; --c) {
      for (int32_t r = lms_per_symbol[c]; r > 0; --r, --idx) {
        const int32_t p = SA[idx];
        SA[idx] = -1;
        SA[--B[c]] = p;
      }
    }
  } else {
    for (int32_t idx = m - 1; idx >= 0; --idx) {
      if (idx >= kAhead) __builtin_prefetch(T + SA[idx - kAhead]);
      const int32_t p = SA[idx];
      SA[idx] = -1;
      SA[--B[T[p]]] = p;
    }
  }
  bwts_induce(T, SA, C, B, factor_bits, stype, uniform, n, k, emit, U);
  return 0;
}

template int32_t bwts_sort_core<uint8_t>(const uint8_t *, int32_t *, const uint8_t *,
                                         int32_t, int32_t, int32_t, emit_mode, uint8_t *);
template int32_t bwts_sort_core<int32_t>(const int32_t *, int32_t *, const uint8_t *,
                                         int32_t, int32_t, int32_t, emit_mode, uint8_t *);

}  // namespace bwts
