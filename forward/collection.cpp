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

// Start of the least rotation of s[0..len), len >= 1, by Duval's
// factorisation of s s, stopped at the first factor that starts in the
// second copy: the last one that starts in the first begins the least
// rotation (the first of equal ones), and the last factor's period skips
// its equal rotations. Linear: fewer than 4 len comparisons; the second copy
// is read through offsets less len.
inline int64_t least_rotation_by_factors(const uint8_t *s, int64_t n) {
  int64_t i = 0, start = 0;
  while (i < n) {
    start = i;
    int64_t j = i + 1, k = i;
    for (; j < n; ++j) {  // k < j < n: no offset wraps
      const uint8_t a = s[k], b = s[j];
      if (a > b) goto factor_ends;
      k = a < b ? i : k + 1;
    }
    for (; j < 2 * n; ++j) {
      const uint8_t a = s[k < n ? k : k - n], b = s[j - n];
      if (a > b) break;
      k = a < b ? i : k + 1;
    }
  factor_ends:
    while (i <= k) i += j - k;
  }
  return start;
}

// Compares the rotations of s[0..n) that start at x and at y.
inline int compare_rotations(const uint8_t *s, int64_t n, int64_t x, int64_t y) {
  for (int64_t done = 0; done < n;) {
    const int64_t chunk = std::min({n - x, n - y, n - done});
    if (const int c = std::memcmp(s + x, s + y, (size_t)chunk)) return c;
    done += chunk;
    if ((x += chunk) == n) x = 0;
    if ((y += chunk) == n) y = 0;
  }
  return 0;
}

// Start of the least rotation of s[0..len), len >= 1: the first one when
// several are equal (powers). It begins one of the longest runs of the least
// byte, taken cyclically: one pass finds them, and when there are a few
// (as in sequences, almost always) their rotations are compared; with more,
// the factorisation decides.
template <class Idx>
Idx least_rotation(const uint8_t *s, Idx len) {
  const int64_t n = len;
  uint8_t c = s[0];
  for (int64_t x = 1; x < n; ++x) c = s[x] < c ? s[x] : c;
  int64_t head = 0, tail = 0;
  while (head < n && s[head] == c) ++head;
  if (head == n) return 0;
  while (s[n - 1 - tail] == c) ++tail;
  // The run across the end first, then those inside, each recorded when it
  // is as long as the longest so far. A run at least that long holds the
  // byte that many on from where the search stands: the search probes that
  // byte and moves past it when it is not the least, a step of the longest
  // length for each probe (as long as the runs of a base in a sequence).
  constexpr int kMost = 8;
  int64_t starts[kMost], best = head + tail;
  int found = best > 0;
  bool more = false;  // runs of the longest length past kMost
  starts[0] = tail > 0 ? n - tail : 0;
  const int64_t end = n - tail;  // s[head] and s[end - 1] are not c
  for (int64_t x = head; x + std::max<int64_t>(best, 1) <= end;) {
    const int64_t probe = x + std::max<int64_t>(best, 1) - 1;
    if (s[probe] != c) {
      x = probe + 1;
      continue;
    }
    int64_t from = probe, to = probe + 1;
    while (from > x && s[from - 1] == c) --from;
    while (to < end && s[to] == c) ++to;
    x = to + 1;  // s[to] is not c
    const int64_t run = to - from;
    if (run < best) continue;
    if (run > best) {
      best = run;
      found = 0;
      more = false;
    }
    if (found < kMost)
      starts[found++] = from;
    else
      more = true;
  }
  if (more) return static_cast<Idx>(least_rotation_by_factors(s, n));
  int64_t least = starts[0];
  for (int f = 1; f < found; ++f) {
    const int cmp = compare_rotations(s, n, starts[f], least);
    if (cmp < 0 || (cmp == 0 && starts[f] < least)) least = starts[f];
  }
  return static_cast<Idx>(least);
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

// The tables the transform keeps besides its caller's arrays, described
// at collection_forward.
template <class Idx>
struct layout_tables {
  uint8_t *factor_bits, *own_bits, *firsts, *own_bytes;
  Idx *counts;     // rank samples of own_bits, one per 512 bits
  uint8_t *copy;   // U before its second layout: its own block, or in SA
  Idx *samples;    // every 64th string's offset in T, when T and U overlap
  bool copy_owned;

  // Everything at once, before anything is written, so that a failure
  // leaves all as it was. The copy goes in SA past the sort's m keys when it
  // fits there.
  template <class Word>
  bool allocate(Idx n, Idx m, Idx count, bool overlap, Word *SA) {
    const size_t bit_bytes = (size_t)bits_alloc_bytes(n);
    copy_owned = (int64_t)(n - m) * (int64_t)sizeof(Word) < (int64_t)n;
    factor_bits = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
    own_bits = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
    firsts = static_cast<uint8_t *>(mem_zalloc(bit_bytes));
    own_bytes = static_cast<uint8_t *>(mem_alloc((size_t)m));
    counts = static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)((n >> 9) + 2)));
    copy = copy_owned ? static_cast<uint8_t *>(mem_alloc((size_t)n)) : nullptr;
    samples = overlap ? static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)((count >> 6) + 1)))
                      : nullptr;
    if (!factor_bits || !own_bits || !firsts || !own_bytes || !counts ||
        (copy_owned && !copy) || (overlap && !samples)) {
      release();
      return false;
    }
    if (!copy_owned) copy = reinterpret_cast<uint8_t *>(SA + m);
    // Strings shorter than a page of bits mark every page of the vectors:
    // their pages come in at once rather than by a fault each.
    if (m > n / 32768)
      for (uint8_t *v : {factor_bits, own_bits, firsts}) mem_prefault(v, bit_bytes);
    return true;
  }

  // What the sort no longer needs.
  void release_layout() {
    mem_free(firsts);
    firsts = nullptr;
    if (copy_owned) mem_free(copy);
    copy = nullptr;
  }

  void release() {
    if (!copy_owned) copy = nullptr;
    for (void *block : {(void *)factor_bits, (void *)own_bits, (void *)firsts,
                        (void *)own_bytes, (void *)counts, (void *)copy, (void *)samples})
      if (block) mem_free(block);
  }
};

// Each string as its least rotation, at its own offset in U, which goes to
// rows; the rotation's first byte of the string itself is marked in firsts.
// Strings that share bytes with U are read from a copy in SA, free until the
// sort.
template <class Idx, class Word>
void lay_out_rotations(const uint8_t *T, const Idx *lengths, Idx count, Idx n, bool overlap,
                       uint8_t *U, Idx *rows, Word *SA, layout_tables<Idx> &t) {
  const uint8_t *src = T;
  if (overlap) {
    std::memcpy(SA, T, (size_t)n);
    src = reinterpret_cast<const uint8_t *>(SA);
  }
  Idx at = 0;
  for (Idx i = 0; i < count; ++i) {
    const Idx len = lengths[i];
    if (overlap && (i & 63) == 0) t.samples[i >> 6] = at;
    rows[i] = at;
    if (len > 0) {
      const uint8_t *s = src + at;
      const Idx rot = least_rotation(s, len);
      std::memmove(U + at, s + rot, (size_t)(len - rot));
      std::memmove(U + at + len - rot, s, (size_t)rot);
      bit_assign(t.firsts, at + (rot == 0 ? 0 : len - rot), 1);
    }
    at += len;
  }
}

// Bytes from..from+8 of the repetition of s[0..len), len >= 1, as a number
// whose order is theirs.
template <class Idx>
uint64_t root_word(const uint8_t *s, Idx len, Idx from) {
  uint64_t x = 0;
  if (from + 8 <= len) {
    std::memcpy(&x, s + from, 8);
    return __builtin_bswap64(x);
  }
  Idx at = from % len;
  for (int b = 0; b < 8; ++b, at = at + 1 == len ? 0 : at + 1) x = x << 8 | s[at];
  return x;
}

// A string to order by its root: the root's first 16 bytes, and its number.
// Least rotations of similar strings often begin alike (with their longest
// run of the least byte): one word would leave many ties.
template <class Idx>
struct keyed_string {
  uint64_t high, low;
  Idx i;
};

// The nonempty strings into SA[0..m) in decreasing order of their roots,
// equal roots by their numbers. Sorted by keys of their first 16 bytes
// where the keyed strings fit in SA (strings of 6 bytes and more on
// average), so that most comparisons are of numbers: written from SA's
// front, each keyed string is read before the entries that overwrite it.
template <class Idx, class Word>
void sort_by_roots(const Idx *lengths, Idx count, Idx m, const uint8_t *U, const Idx *rows,
                   Word *SA, Idx n) {
  auto after = [&](Idx a, Idx b) {
    const int c = compare_roots(U + rows[a], lengths[a], U + rows[b], lengths[b]);
    return c != 0 ? c > 0 : a < b;
  };
  if ((int64_t)sizeof(keyed_string<Idx>) * m > (int64_t)sizeof(Word) * n) {
    Idx k = 0;
    for (Idx i = 0; i < count; ++i)
      if (lengths[i] > 0) SA[k++] = static_cast<Word>(i);
    std::sort(SA, SA + m, after);
    return;
  }
  keyed_string<Idx> *keyed = reinterpret_cast<keyed_string<Idx> *>(SA);
  Idx k = 0;
  for (Idx i = 0; i < count; ++i) {
    if (lengths[i] == 0) continue;
    const uint8_t *s = U + rows[i];
    keyed[k++] = {root_word(s, lengths[i], Idx(0)), root_word(s, lengths[i], Idx(8)), i};
  }
  std::sort(keyed, keyed + m, [&](const keyed_string<Idx> &a, const keyed_string<Idx> &b) {
    if (a.high != b.high) return a.high > b.high;
    return a.low != b.low ? a.low > b.low : after(a.i, b.i);
  });
  for (k = 0; k < m; ++k) SA[k] = static_cast<Word>(keyed[k].i);
}

// The m nonempty strings laid out again in U in decreasing order of their
// roots, the factors and each string's own first byte marked; rows[k]
// becomes the string laid out k-th.
template <class Idx, class Word>
void order_by_roots(const Idx *lengths, Idx count, Idx n, Idx m, uint8_t *U, Idx *rows, Word *SA,
                    layout_tables<Idx> &t) {
  sort_by_roots(lengths, count, m, U, rows, SA, n);
  const uint8_t *copy = t.copy;
  std::memcpy(t.copy, U, (size_t)n);
  Idx start = 0;
  for (Idx k = 0; k < m; ++k) {
    const Idx i = SA[k], at = rows[i], len = lengths[i];
    std::memcpy(U + start, copy + at, (size_t)len);
    if (k == 0 || compare_roots(copy + rows[SA[k - 1]], lengths[SA[k - 1]], copy + at, len) != 0)
      bit_assign(t.factor_bits, start, 1);
    bit_assign(t.own_bits, start + (bit_next(t.firsts, at - 1) - at), 1);
    start += len;
  }
  for (Idx k = 0; k < m; ++k) rows[k] = SA[k];
  bit_assign(t.factor_bits, n, 1);
}

// T's bytes back where they were, from the strings laid out in U, after a
// failed sort: T and U overlap.
template <class Idx, class Word>
void restore_input(const uint8_t *T, const Idx *lengths, Idx n, Idx m, uint8_t *U,
                   const Idx *rows, Word *SA, const layout_tables<Idx> &t) {
  uint8_t *scratch = reinterpret_cast<uint8_t *>(SA);
  std::memcpy(scratch, U, (size_t)n);
  // T is the caller's const view of bytes U overlaps: reach them through U.
  uint8_t *dst = U + (reinterpret_cast<uintptr_t>(T) - reinterpret_cast<uintptr_t>(U));
  Idx start = 0;
  for (Idx k = 0; k < m; ++k) {
    const Idx i = rows[k], len = lengths[i], at = offset_of(lengths, t.samples, i);
    const Idx own = bit_next(t.own_bits, start - 1) - start;
    std::memmove(dst + at, scratch + start + own, (size_t)(len - own));
    std::memmove(dst + at + len - own, scratch + start, (size_t)own);
    start += len;
  }
}

// A string i parked in SA is 0 - (i + 2) in Word's arithmetic, and
// kMovedEntry marks an entry already moved: with unsigned entries both lie
// at or above n, past every position, as count + n < 2^32.
template <class Word>
constexpr Word kMovedEntry = static_cast<Word>(-1);

template <class Idx, class Word>
Word park(Idx i) {
  return static_cast<Word>(Word(0) - static_cast<Word>(i) - Word(2));
}

template <class Idx, class Word>
Idx parked(Word w) {
  return static_cast<Idx>(static_cast<Word>(Word(0) - w - Word(2)));
}

// What the sort's last pass needs to hand over the strings' rows: the
// rank samples of own_bits, built before the sort.
template <class Idx>
void count_own_bits(Idx n, layout_tables<Idx> &t) {
  Idx r = 0;
  for (int64_t w = 0; w <= (int64_t)(n >> 6); ++w) {
    if ((w & 7) == 0) t.counts[w >> 3] = r;
    r += (Idx)__builtin_popcountll(bit_word(t.own_bits, w));
  }
}

// Takes the rows of the strings' own first bytes from the sort's last pass,
// which writes the bytes over SA. A string's first byte is found by its rank
// among own_bits, which is where the string was laid out: the row goes to
// rows[k], its byte aside, and the string to SA, parked. Rows and strings
// are disjoint.
template <class Idx, class Word>
struct own_rows {
  const uint8_t *own_bits;
  const Idx *counts;
  Idx *rows;
  uint8_t *own_bytes;
  Word *SA;

  static void record(void *context, int64_t position, int64_t row) {
    own_rows &o = *static_cast<own_rows *>(context);
    const Idx k = rank(o.own_bits, o.counts, static_cast<Idx>(position));
    o.own_bytes[k] = static_cast<uint8_t>(o.SA[row]);
    const Idx i = o.rows[k];
    o.rows[k] = static_cast<Idx>(row);
    o.SA[row] = park<Idx, Word>(i);
  }
};

// The transform's bytes into U from SA, where the sort left them, with the
// strings' own bytes put back over the parked strings.
template <class Idx, class Word>
void emit_bytes(Idx n, Idx m, uint8_t *U, const Idx *rows, const Word *SA,
                const layout_tables<Idx> &t, int parts) {
  for_parts(n, parts, [&](Idx lo, Idx hi) { copy_bytes(U + lo, SA + lo, hi - lo); });
  for (Idx k = 0; k < m; ++k) U[rows[k]] = t.own_bytes[k];
}

// rows[k] holds the row of the string laid out k-th, SA at that row the
// string: each row moves to its string's entry, along the cycles of that
// permutation, an entry still to move picked up before it is written.
template <class Idx, class Word>
void rows_to_strings(Idx m, Idx *rows, Word *SA) {
  for (Idx k0 = 0; k0 < m; ++k0) {
    Idx h = rows[k0];
    if (SA[h] == kMovedEntry<Word>) continue;  // moved already; the entry holds a placed row
    for (;;) {
      const Idx i = parked<Idx>(SA[h]);
      SA[h] = kMovedEntry<Word>;
      if (i < m && SA[rows[i]] != kMovedEntry<Word>) {
        const Idx next = rows[i];
        rows[i] = h;
        h = next;
        continue;
      }
      rows[i] = h;
      break;
    }
  }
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
  const bool overlap = buffers_overlap(T, U, (uint64_t)n);
  layout_tables<Idx> t;
  if (!t.allocate(n, m, count, overlap, SA)) return BWTS_ERROR_MEMORY;
  lay_out_rotations(T, lengths, count, n, overlap, U, rows, SA, t);
  order_by_roots(lengths, count, n, m, U, rows, SA, t);
  t.release_layout();

  // The sort's last pass writes the bytes over SA and hands over the rows.
  count_own_bits(n, t);
  own_rows<Idx, Word> own{t.own_bits, t.counts, rows, t.own_bytes, SA};
  marked_rows marked{t.own_bits, &own_rows<Idx, Word>::record, &own};
  int32_t status = bwts_sort_core<uint8_t, Idx, Word>(U, SA, t.factor_bits, 0, n, 256,
                                                      emit_mode::to_work_marked,
                                                      reinterpret_cast<uint8_t *>(&marked),
                                                      threads);
  const bool sorted = status == BWTS_OK;
  if (sorted) {
    // A call cancelled once its sort is done stops as a failed one does.
    progress_note(BWTS_PHASE_EMIT, n);
    if (progress_cancelled()) status = BWTS_ERROR_CANCELLED;
  }
  if (status != BWTS_OK) {
    // After the sort, the strings stand parked at their rows.
    if (sorted)
      for (Idx k = 0; k < m; ++k) rows[k] = parked<Idx>(SA[rows[k]]);
    if (overlap) restore_input(T, lengths, n, m, U, rows, SA, t);
    t.release();
    return status;
  }
  emit_bytes(n, m, U, rows, SA, t, sweep_threads(n, threads));
  rows_to_strings(m, rows, SA);
  for (Idx i = 0; i < count; ++i)
    if (lengths[i] == 0) rows[i] = 0;
  t.release();
  return BWTS_OK;
}

template int32_t collection_forward(const uint8_t *, const int32_t *, int32_t, int32_t, uint8_t *,
                                    int32_t *, int32_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, int64_t *, int32_t);
template int32_t collection_forward(const uint8_t *, const int64_t *, int64_t, int64_t, uint8_t *,
                                    int64_t *, uint32_t *, int32_t);

}  // namespace bwts
