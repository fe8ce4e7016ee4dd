// Extended transform of a collection of strings: every rotation of every
// string sorted in omega-order, the last byte of each.
//
// Each string is rotated to its least rotation, a power w^k of a Lyndon word,
// and marked as one factor: the sort of the plain transform then orders the
// rotations of all of them as it orders those of a text's factors. It relies
// on what a text's factorisation gives: each factor a Lyndon power, and the
// factors in non-increasing order of their roots; so the least rotations are
// laid out in that order first. The row of each string's own rotation is
// read off the sorted order afterwards.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "bits/bits.h"
#include "bwts.h"
#include "forward/forward.h"
#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {
namespace {

// Start of the least rotation of s[0..len), len >= 1: the first one when
// several are equal (powers).
template <class Idx>
Idx least_rotation(const uint8_t *s, Idx len) {
  Idx i = 0, j = 1, k = 0;
  while (i < len && j < len && k < len) {
    Idx a = i + k, b = j + k;
    if (a >= len) a -= len;
    if (b >= len) b -= len;
    if (s[a] == s[b]) {
      ++k;
      continue;
    }
    if (s[a] > s[b]) {
      i += k + 1;
    } else {
      j += k + 1;
    }
    if (i == j) ++j;
    k = 0;
  }
  return i < j ? i : j;
}

// Compares the infinite repetitions of two strings already rotated to their
// least rotations: those are w^k for a Lyndon word w, and Lyndon words
// compare as their repetitions do. Two repetitions that agree on la + lb
// bytes are equal.
template <class Idx>
int compare_roots(const uint8_t *sa, Idx la, const uint8_t *sb, Idx lb) {
  Idx xa = 0, xb = 0;
  int64_t left = (int64_t)la + lb;
  while (left > 0) {
    Idx chunk = la - xa < lb - xb ? la - xa : lb - xb;
    if (chunk > left) chunk = (Idx)left;
    if (const int c = std::memcmp(sa + xa, sb + xb, (size_t)chunk)) return c;
    left -= chunk;
    if ((xa += chunk) == la) xa = 0;
    if ((xb += chunk) == lb) xb = 0;
  }
  return 0;
}

// U and SA never overlap (the caller's contract): told so, the compiler
// turns the copy into vector code.
template <class Idx, class Word>
void copy_bytes(uint8_t *__restrict U, const Word *__restrict SA, Idx len) {
  for (Idx h = 0; h < len; ++h) U[h] = static_cast<uint8_t>(SA[h]);
}

// Set bits of v before position p: counts[p / 512] and the words of p's
// block below it.
template <class Idx>
Idx rank(const uint8_t *v, const Idx *counts, Idx p) {
  Idx r = counts[p >> 9];
  for (int64_t w = (int64_t)(p >> 9) << 3; w < (int64_t)(p >> 6); ++w)
    r += (Idx)__builtin_popcountll(bit_word(v, w));
  return r + (Idx)__builtin_popcountll(bit_word(v, p >> 6) & ((uint64_t{1} << (p & 63)) - 1));
}

// Offset of string i: samples hold every 64th.
template <class Idx>
Idx offset_of(const Idx *lengths, const Idx *samples, Idx i) {
  Idx at = samples[i >> 6];
  for (Idx j = i & ~Idx{63}; j < i; ++j) at += lengths[j];
  return at;
}

}  // namespace

// The transform keeps no table of five words per string: besides bit
// vectors over the bytes, it has one byte per nonempty string, and rows
// serves as its table of strings from start to end.
//
// Before the sort, rows[i] is the offset of string i, and each string is
// written to U at that offset as its least rotation, with the position of
// its own first byte marked in `firsts`. The nonempty strings are sorted by
// their roots in SA, and laid out again in U in that order. During the
// sort, rows[k] is the string laid out k-th, `factor_bits` marks the
// factors, and `own_bits` the first byte of each string in the layout.
//
// SA's entries (Word) may be unsigned: the string numbers parked in SA
// after the sort are kept apart from positions by their value, for which
// the caller keeps count + n below 2^32 when Word is uint32_t.
template <class Idx, class Word>
int32_t collection_forward(const uint8_t *T, const Idx *lengths, Idx count, Idx n, uint8_t *U,
                           Idx *rows, Word *SA, int32_t threads) {
  threads = thread_count(threads);
  if (n <= 1) {
    if (n == 1) U[0] = T[0];
    for (Idx i = 0; i < count; ++i) rows[i] = 0;
    return BWTS_OK;
  }

  // The sort needs what a text's Lyndon factorisation gives: factors w^k
  // in non-increasing order of w, equal roots in one factor (its induced
  // scans place the uniform factors of every level in that order). So the
  // strings' least rotations are laid out in that order, in U itself.
  // Reported as the plain transform's phases: the least rotations and their
  // order stand for its factorisation.
  progress_note(BWTS_PHASE_FACTOR, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  Idx m = 0;
  for (Idx i = 0; i < count; ++i) m += lengths[i] > 0;
  const uintptr_t t0 = reinterpret_cast<uintptr_t>(T), u0 = reinterpret_cast<uintptr_t>(U);
  const bool overlap = t0 < u0 + (uintptr_t)n && u0 < t0 + (uintptr_t)n;
  // Everything is allocated before anything is written: a failure here
  // leaves all as it was. The copy U is laid out from goes in SA past the
  // sort's keys when it fits there.
  const size_t bit_bytes = (size_t)bits_alloc_bytes(n);
  const bool copy_in_sa = (int64_t)(n - m) * (int64_t)sizeof(Word) >= (int64_t)n;
  uint8_t *factor_bits = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
  uint8_t *own_bits = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
  uint8_t *firsts = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
  uint8_t *own_bytes = static_cast<uint8_t *>(mem_alloc((size_t)m));
  Idx *counts = static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)((n >> 9) + 2)));
  uint8_t *copy = copy_in_sa ? nullptr : static_cast<uint8_t *>(mem_alloc((size_t)n));
  Idx *samples =
      overlap ? static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)((count >> 6) + 1))) : nullptr;
  auto release = [&] {
    for (void *block : {(void *)factor_bits, (void *)own_bits, (void *)firsts,
                        (void *)own_bytes, (void *)counts, (void *)copy, (void *)samples})
      if (block) mem_free(block);
  };
  if (!factor_bits || !own_bits || !firsts || !own_bytes || !counts ||
      (!copy_in_sa && !copy) || (overlap && !samples)) {
    release();
    return BWTS_ERROR_MEMORY;
  }
  if (copy_in_sa) copy = reinterpret_cast<uint8_t *>(SA + m);

  // Each string as its least rotation, at its own offset in U. Strings
  // that share bytes with U are read from a copy in SA, free until the sort.
  const uint8_t *src = T;
  if (overlap) {
    std::memcpy(SA, T, (size_t)n);
    src = reinterpret_cast<const uint8_t *>(SA);
  }
  {
    Idx at = 0;
    for (Idx i = 0; i < count; ++i) {
      const Idx len = lengths[i];
      if (overlap && (i & 63) == 0) samples[i >> 6] = at;
      rows[i] = at;
      if (len > 0) {
        const uint8_t *s = src + at;
        const Idx rot = least_rotation(s, len);
        std::memmove(U + at, s + rot, (size_t)(len - rot));
        std::memmove(U + at + len - rot, s, (size_t)rot);
        bit_assign(firsts, at + (rot == 0 ? 0 : len - rot), 1);
      }
      at += len;
    }
  }
  // The nonempty strings in decreasing order of their roots.
  {
    Idx k = 0;
    for (Idx i = 0; i < count; ++i)
      if (lengths[i] > 0) SA[k++] = static_cast<Word>(i);
  }
  std::sort(SA, SA + m, [&](Idx a, Idx b) {
    return compare_roots(U + rows[a], lengths[a], U + rows[b], lengths[b]) > 0;
  });
  std::memcpy(copy, U, (size_t)n);
  {
    Idx start = 0;
    for (Idx k = 0; k < m; ++k) {
      const Idx i = SA[k], at = rows[i], len = lengths[i];
      std::memcpy(U + start, copy + at, (size_t)len);
      if (k == 0 || compare_roots(copy + rows[SA[k - 1]], lengths[SA[k - 1]], copy + at, len) != 0)
        bit_assign(factor_bits, start, 1);
      bit_assign(own_bits, start + (bit_next(firsts, at - 1) - at), 1);
      start += len;
    }
  }
  for (Idx k = 0; k < m; ++k) rows[k] = SA[k];
  bit_assign(factor_bits, n, 1);
  mem_free(firsts);
  firsts = nullptr;
  if (!copy_in_sa) mem_free(copy);
  copy = nullptr;

  int32_t status = bwts_sort_core<uint8_t, Idx, Word>(U, SA, factor_bits, 0, n, 256,
                                                      emit_mode::none, nullptr, threads);
  if (status == BWTS_OK) {
    // A call cancelled once its sort is done stops as a failed one does.
    progress_note(BWTS_PHASE_EMIT, n);
    if (progress_cancelled()) status = BWTS_ERROR_CANCELLED;
  }
  if (status != BWTS_OK) {
    if (overlap) {
      // T's bytes back where they were, from the laid-out strings.
      uint8_t *scratch = reinterpret_cast<uint8_t *>(SA);
      std::memcpy(scratch, U, (size_t)n);
      uint8_t *t = U + (t0 - u0);
      Idx start = 0;
      for (Idx k = 0; k < m; ++k) {
        const Idx i = rows[k], len = lengths[i], at = offset_of(lengths, samples, i);
        const Idx own = bit_next(own_bits, start - 1) - start;
        std::memmove(t + at, scratch + start + own, (size_t)(len - own));
        std::memmove(t + at + len - own, scratch + start, (size_t)own);
        start += len;
      }
    }
    release();
    return status;
  }

  // SA holds the sorted rotations: a row's byte is the one before its
  // rotation, the factor's last at its start. The rows of the strings' own
  // first bytes are found by the rank of that byte among own_bits, which is
  // where the string was laid out.
  {
    Idx r = 0;
    for (int64_t w = 0; w <= (int64_t)(n >> 6); ++w) {
      if ((w & 7) == 0) counts[w >> 3] = r;
      r += (Idx)__builtin_popcountll(bit_word(own_bits, w));
    }
  }
  auto byte_before = [&](Idx p) {
    return U[bit_get(factor_bits, p) ? bit_next(factor_bits, p) - 1 : p - 1];
  };
  // A string i parked in SA is 0 - (i + 2) in Word's arithmetic, and `done`
  // marks an entry already moved: with unsigned entries both lie at or
  // above n, past every position, as count + n < 2^32.
  constexpr Word done = static_cast<Word>(-1);
  auto park = [](Idx i) { return static_cast<Word>(Word(0) - static_cast<Word>(i) - Word(2)); };
  auto parked = [](Word w) { return static_cast<Idx>(static_cast<Word>(Word(0) - w - Word(2))); };
  auto is_position = [n](Word w) { return static_cast<Idx>(w) >= 0 && static_cast<Idx>(w) < n; };
  const int parts = sweep_threads(n, threads);
  // Rows of own first bytes: the row goes to rows[k] and the string to SA,
  // parked. Rows and strings are disjoint, so threads may split this pass
  // and the next.
  for_parts(n, parts, [&](Idx lo, Idx hi) {
    for (Idx h = lo; h < hi; ++h) {
      const Idx p = SA[h];
      if (!bit_get(own_bits, p)) continue;
      const Idx k = rank(own_bits, counts, p);
      own_bytes[k] = byte_before(p);
      const Idx i = rows[k];
      rows[k] = h;
      SA[h] = park(i);
    }
  });
  // Every other row's byte, parked in SA until every read of U is done.
  constexpr Idx kAhead = 64;
  for_parts(n, parts, [&](Idx lo, Idx hi) {
    for (Idx h = lo; h < hi; ++h) {
      if (h + kAhead < hi && is_position(SA[h + kAhead]) && SA[h + kAhead] > 0)
        __builtin_prefetch(U + SA[h + kAhead] - 1);
      const Word p = SA[h];
      if (is_position(p)) SA[h] = byte_before(static_cast<Idx>(p));
    }
  });
  for_parts(n, parts, [&](Idx lo, Idx hi) { copy_bytes(U + lo, SA + lo, hi - lo); });
  for (Idx k = 0; k < m; ++k) U[rows[k]] = own_bytes[k];
  // rows[k] holds the row of the string laid out k-th, SA at that row the
  // string: each row moves to its string's entry, along the cycles of that
  // permutation, an entry still to move picked up before it is written.
  for (Idx k0 = 0; k0 < m; ++k0) {
    Idx h = rows[k0];
    if (SA[h] == done) continue;  // moved already; the entry holds a placed row
    for (;;) {
      const Idx i = parked(SA[h]);
      SA[h] = done;
      if (i < m && SA[rows[i]] != done) {
        const Idx next = rows[i];
        rows[i] = h;
        h = next;
        continue;
      }
      rows[i] = h;
      break;
    }
  }
  for (Idx i = 0; i < count; ++i)
    if (lengths[i] == 0) rows[i] = 0;
  release();
  return BWTS_OK;
}

template int32_t collection_forward(const uint8_t *, const int32_t *, int32_t, int32_t, uint8_t *,
                                    int32_t *, int32_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, int64_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, uint32_t *, int32_t);

}  // namespace bwts
