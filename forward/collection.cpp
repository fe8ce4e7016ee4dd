// Extended transform of a collection of strings: every rotation of every
// string sorted in omega-order, the last byte of each.
//
// Each string is rotated to its least rotation, a power w^k of a Lyndon word,
// and marked as one factor: the sort of the plain transform then orders the
// rotations of all of them as it orders those of a text's factors (it never
// relies on the factors' order, only on each being a Lyndon power). The row
// of each string's own rotation is read off the sorted order afterwards.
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

// One nonempty string: where it lies in the input (after the sort: the end
// of its factor if it starts one, else 0), its length, the start of its
// least rotation, and where that rotation goes in the sorted layout.
template <class Idx>
struct piece {
  Idx string, at, len, rot, start;
};

// Compares the infinite repetitions of two strings' least rotations: those
// are w^k for a Lyndon word w, and Lyndon words compare as their
// repetitions do. Two repetitions that agree on la + lb bytes are equal.
template <class Idx>
int compare_roots(const uint8_t *T, const piece<Idx> &a, const piece<Idx> &b) {
  const uint8_t *sa = T + a.at, *sb = T + b.at;
  Idx xa = a.rot, xb = b.rot;
  int64_t left = (int64_t)a.len + b.len;
  while (left > 0) {
    Idx chunk = a.len - xa < b.len - xb ? a.len - xa : b.len - xb;
    if (chunk > left) chunk = (Idx)left;
    if (const int c = std::memcmp(sa + xa, sb + xb, (size_t)chunk)) return c;
    left -= chunk;
    if ((xa += chunk) == a.len) xa = 0;
    if ((xb += chunk) == b.len) xb = 0;
  }
  return 0;
}

// U and SA never overlap (the caller's contract): told so, the compiler
// turns the copy into vector code.
template <class Idx, class Word>
void copy_bytes(uint8_t *__restrict U, const Word *__restrict SA, Idx len) {
  for (Idx h = 0; h < len; ++h) U[h] = static_cast<uint8_t>(SA[h]);
}

// Where a string's own rotation starts in the sorted layout: its first byte
// follows its last, which ends the least rotation unless that is the string.
template <class Idx>
Idx own_start(const piece<Idx> &q) {
  return q.start + (q.rot == 0 ? 0 : q.len - q.rot);
}

// Piece that holds position p of the sorted layout: the last one starting
// at or before it.
template <class Idx>
Idx piece_at(const piece<Idx> *pieces, Idx m, Idx p) {
  Idx lo = 0, hi = m;  // pieces[lo].start <= p, and p < the start of hi
  while (hi - lo > 1) {
    const Idx mid = lo + (hi - lo) / 2;
    if (pieces[mid].start <= p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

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
  // strings' least rotations are laid out in that order, in U itself: no
  // copy of the strings is allocated. The sort leaves the order in SA, and
  // a last pass reads each row's byte and its string's row from it.
  // Reported as the plain transform's phases: the least rotations and their
  // order stand for its factorisation.
  progress_note(BWTS_PHASE_FACTOR, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  Idx m = 0;
  for (Idx i = 0; i < count; ++i) m += lengths[i] > 0;
  piece<Idx> *pieces = static_cast<piece<Idx> *>(mem_alloc((size_t)m * sizeof(piece<Idx>)));
  uint8_t *factor_bits = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
  int32_t status = BWTS_ERROR_MEMORY;
  if (pieces && factor_bits) {
    // Strings that share bytes with U are read from a copy in SA, free
    // until the sort.
    const uintptr_t t0 = reinterpret_cast<uintptr_t>(T), u0 = reinterpret_cast<uintptr_t>(U);
    const bool overlap = t0 < u0 + (uintptr_t)n && u0 < t0 + (uintptr_t)n;
    uint8_t *scratch = reinterpret_cast<uint8_t *>(SA);
    const uint8_t *src = T;
    if (overlap) {
      std::memcpy(scratch, T, (size_t)n);
      src = scratch;
    }
    Idx at = 0, k = 0;
    for (Idx i = 0; i < count; ++i) {
      const Idx len = lengths[i];
      if (len > 0) pieces[k++] = {i, at, len, least_rotation(src + at, len), 0};
      at += len;
    }
    std::sort(pieces, pieces + m, [&](const piece<Idx> &a, const piece<Idx> &b) {
      return compare_roots(src, a, b) > 0;
    });
    at = 0;
    for (Idx k = 0; k < m; ++k) {
      piece<Idx> &q = pieces[k];
      const uint8_t *s = src + q.at;
      std::memcpy(U + at, s + q.rot, (size_t)(q.len - q.rot));
      std::memcpy(U + at + q.len - q.rot, s, (size_t)q.rot);
      if (k == 0 || compare_roots(src, pieces[k - 1], q) != 0) bit_assign(factor_bits, at, 1);
      q.start = at;
      at += q.len;
    }
    bit_assign(factor_bits, n, 1);
    status = bwts_sort_core<uint8_t, Idx, Word>(U, SA, factor_bits, 0, n, 256, emit_mode::none,
                                                nullptr, threads);
    if (status == BWTS_OK) {
      // A call cancelled once its sort is done stops as a failed one does.
      progress_note(BWTS_PHASE_EMIT, n);
      if (progress_cancelled()) status = BWTS_ERROR_CANCELLED;
    }
    if (status == BWTS_OK) {
      // The last pass needs, at a few positions, more than the byte before:
      // factor starts (their byte is the factor's last) and each string's
      // own first byte (its row). Both are marked in factor_bits, which the
      // sort no longer reads, and a piece's `at` becomes its factor's end
      // where it starts one, 0 elsewhere.
      Idx factor_end = n;
      for (Idx k = m; k-- > 0;) {
        piece<Idx> &q = pieces[k];
        const bool starts = bit_get(factor_bits, q.start);
        q.at = starts ? factor_end : 0;
        if (starts) factor_end = q.start;
        bit_assign(factor_bits, own_start(q), 1);
      }
    } else if (overlap) {
      // T's bytes back where they were, from the laid-out strings.
      std::memcpy(scratch, U, (size_t)n);
      uint8_t *t = U + (t0 - u0);
      for (Idx k = 0; k < m; ++k) {
        const piece<Idx> &q = pieces[k];
        std::memcpy(t + q.at + q.rot, scratch + q.start, (size_t)(q.len - q.rot));
        std::memcpy(t + q.at, scratch + q.start + q.len - q.rot, (size_t)q.rot);
      }
    }
  }
  if (status == BWTS_OK) {
    for (Idx i = 0; i < count; ++i) rows[i] = 0;
    // SA holds the sorted rotations: a row's byte is the one before its
    // rotation, the factor's last at its start, and the row of a string's
    // own first byte is its row; both kinds are marked. The bytes are parked in SA
    // until every read of the laid-out strings is done. Rows and strings
    // are disjoint, so threads may split both passes.
    const int parts = sweep_threads(n, threads);
    constexpr Idx kAhead = 64;
    for_parts(n, parts, [&](Idx lo, Idx hi) {
      for (Idx h = lo; h < hi; ++h) {
        if (h + kAhead < hi) __builtin_prefetch(U + SA[h + kAhead] - 1);
        const Idx p = SA[h];
        if (bit_get(factor_bits, p)) {
          const piece<Idx> &q = pieces[piece_at(pieces, m, p)];
          if (p == own_start(q)) rows[q.string] = h;
          SA[h] = U[p == q.start && q.at != 0 ? q.at - 1 : p - 1];
        } else {
          SA[h] = U[p - 1];
        }
      }
    });
    for_parts(n, parts, [&](Idx lo, Idx hi) { copy_bytes(U + lo, SA + lo, hi - lo); });
  }
  for (void *block : {(void *)factor_bits, (void *)pieces})
    if (block) mem_free(block);
  return status;
}

template int32_t collection_forward(const uint8_t *, const int32_t *, int32_t, int32_t, uint8_t *,
                                    int32_t *, int32_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, int64_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, uint32_t *, int32_t);

}  // namespace bwts
