// One level of the recursive induced sort of rotations, and the recursion on
// the reduced string of LMS-substring names, kept inside the caller's SA.
#include <algorithm>
#include <cstring>
#include <limits>

#include "bits/bits.h"
#include "bwts.h"
#include "lib/alloc.h"
#include "forward/forward.h"
#include "forward/slots.h"
#include "lib/parts.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {

namespace {

// Zero-filled bytes from which the levels below a level take their bit
// vectors, front first, instead of allocating them: the pages are in
// already, so they cost no page faults, and the peak stays where the level
// above put it. *reach, kept by the room's owner, records how far the levels
// took, so that the owner knows what to clear again.
struct vector_room {
  uint8_t *at = nullptr, *end = nullptr;
  uint8_t **reach = nullptr;

  // bytes from the front, or nullptr when they do not fit
  uint8_t *take(size_t bytes) {
    if ((size_t)(end - at) < bytes) return nullptr;
    uint8_t *p = at;
    at += bytes;
    if (*reach < at) *reach = at;
    return p;
  }
};

// The level's bit vectors and its heap table, released together.
template <class Idx>
struct level_memory {
  uint8_t *stype = nullptr;
  uint8_t *uniform = nullptr;
  uint8_t *vectors = nullptr;  // the block of both, when the level allocated it
  Idx *table = nullptr;
  uint8_t *reduced_factors = nullptr;
  bool reduced_factors_owned = false;  // else it lies in a vector room
  uint8_t *group_starts = nullptr;
  uint8_t *marks = nullptr;  // the first pass's flags, for unsigned entries

  void release_marks() {
    if (marks) mem_free(marks);
    marks = nullptr;
  }
  void release_group_starts() {
    if (group_starts) mem_free(group_starts);
    group_starts = nullptr;
  }
  void release_table() {
    if (table) mem_free(table);
    table = nullptr;
  }
  void release_reduced_factors() {
    if (reduced_factors_owned) mem_free(reduced_factors);
    reduced_factors = nullptr;
    reduced_factors_owned = false;
  }
  ~level_memory() {
    release_marks();
    release_group_starts();
    release_table();
    release_reduced_factors();
    if (vectors) mem_free(vectors);
  }
};

// Slots ahead whose targets are fetched in the loops over the sorted LMS
// positions; they do little per slot, so the fetches must start well ahead
// to cover a miss.
constexpr int32_t kLmsAhead = 96;

// Shortest reduced string that doubling takes for its speed.
constexpr int64_t kDoublingFrom = 1 << 16;

// Rotations doubling may split, over all its passes, per position of the
// string, when chosen for speed; past that it gives up.
constexpr int64_t kDoublingWorkPerPosition = 3;

// LMS positions 64w..64w+63 as bits: factor starts and S-type positions after
// an L-type one, outside uniform factors.
inline uint64_t lms_word(const uint8_t *factor_bits, const uint8_t *stype_bits,
                         const uint8_t *uniform_bits, int64_t w) {
  const uint64_t s = bit_word(stype_bits, w);
  const uint64_t s_before = (s << 1) | (w > 0 ? bit_word(stype_bits, w - 1) >> 63 : 0);
  const uint64_t f = bit_word(factor_bits, w), x = f | (s & ~s_before);
  // Uniform factors start where factors do: where none starts, their vector
  // is not read, and its pages (of an n-bit vector that is mostly zeros)
  // are never brought in.
  return f ? x & ~bit_word(uniform_bits, w) : x;
}

// Calls visit(p) for every LMS position p in increasing order.
template <class Idx, class Visit>
inline void for_each_lms(const uint8_t *factor_bits, const uint8_t *stype_bits,
                         const uint8_t *uniform_bits, Idx n, Visit visit) {
  const Idx words = (n >> 6) + 1;
  for (Idx w = 0; w < words; ++w) {
    for (uint64_t x = lms_word(factor_bits, stype_bits, uniform_bits, w); x; x &= x - 1)
      visit(static_cast<Idx>((w << 6) + __builtin_ctzll(x)));
  }
}

// C and B live in the spare slots when they fit, else in one heap table.
template <class Idx>
bool place_tables(Idx *SA, Idx n, Idx fs, Idx k, level_memory<Idx> &mem, Idx **C, Idx **B) {
  if (2 * (int64_t)k <= fs) {
    *C = SA + n;
    *B = SA + n + k;
  } else if (k <= fs) {
    *C = *B = SA + n;
  } else {
    mem.table = static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)k));
    if (!mem.table) return false;
    *C = *B = mem.table;
  }
  return true;
}

// Sets a[0..n) to v, on several threads when it is long.
template <class Word, class Idx>
void fill(Word *a, Idx n, Word v, int threads) {
  for_parts(n, sweep_threads(n, threads), [&](Idx lo, Idx hi) {
    for (Idx i = lo; i < hi; ++i) a[i] = v;
  }, Idx{64});
}

// End of the slots that hold the LMS positions' names: slot m + p/2 for
// positions p < n. The slots above are not read again.
template <class Idx>
Idx names_end(Idx n, Idx m) {
  const Idx e = m + (n - 1) / 2 + 1;
  return e < n ? e : n;
}

template <class Sym, class Idx>
bool same_symbols(const Sym *a, const Sym *b, Idx len) {
  for (Idx i = 0; i < len; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// One level's state: its string, its type vectors, the LMS positions found
// in them, and the count of LMS positions per byte value (byte level only).
// Word: the type of SA's entries (slots.h).
template <class Sym, class Idx, class Word = Idx>
struct level {
  level(const Sym *text, Word *sa, const uint8_t *factors, Idx spare, Idx length, Idx symbols,
        int threads_asked, vector_room given)
      : T(text), SA(sa), factor_bits(factors), fs(spare), n(length), k(symbols),
        threads(threads_asked), room(given) {}

  const Sym *T;
  Word *SA;
  const uint8_t *factor_bits;
  Idx fs, n, k;
  int threads;  // the most the level's sweeps may use
  vector_room room;  // from the level above; what the level does not take goes below
  level_memory<Idx> mem;
  Idx lms_per_symbol[sizeof(Sym) == 1 ? 256 : 1] = {0};
  // Bytes keep their counts and bucket pointers here, apart, so the counts
  // are taken once: with one shared table every scan would recount T.
  Idx byte_counts[sizeof(Sym) == 1 ? 256 : 1];
  Idx byte_buckets[sizeof(Sym) == 1 ? 256 : 1];
  // The first pass's last run per bucket, bytes; names use spare slots.
  Idx byte_last[sizeof(Sym) == 1 ? 256 : 1];
  bool counted = false;

  template <class Visit>
  void for_each_lms_position(Visit visit) const {
    for_each_lms(factor_bits, mem.stype, mem.uniform, n, visit);
  }
};

// Fills the level's zero-filled type vectors, in word-aligned parts on
// several threads when the level is long.
template <class Sym, class Idx, class Word>
void classify_into_vectors(level<Sym, Idx, Word> &L) {
  const int parts = sweep_threads(L.n, L.threads);
  if (parts == 1) {
    bwts_classify(L.T, L.n, L.factor_bits, L.mem.stype, L.mem.uniform);
    return;
  }
  for_parts(L.n, parts, [&](Idx lo, Idx hi) {
    bwts_classify_range(L.T, L.n, L.factor_bits, L.mem.stype, L.mem.uniform, lo, hi);
  }, Idx{64});
  bit_assign(L.mem.uniform, L.n, 1);
}

// Bytes of the block after the byte level's two vectors: the reduced factor
// bits of the level below, which has at most n/2 positions (LMS positions
// are never neighbours).
template <class Sym, class Idx>
size_t reduced_factor_room(Idx n) {
  return sizeof(Sym) == 1 ? (size_t)bits_alloc_bytes(n >> 1) : 0;
}

// Types and uniform factors of every position, in vectors taken from the
// room the level above gave, or in a block of the level's own.
template <class Sym, class Idx, class Word>
bool classify_level(level<Sym, Idx, Word> &L) {
  const size_t vb = (size_t)bits_alloc_bytes(L.n);
  uint8_t *v = L.room.take(2 * vb);
  if (!v) {
    L.mem.vectors = static_cast<uint8_t *>(mem_zalloc(2 * vb + reduced_factor_room<Sym>(L.n)));
    if (!L.mem.vectors) return false;
    v = L.mem.vectors;
    // The type vector is written all over: its pages come in at once.
    mem_prefault(v, vb);
  }
  L.mem.stype = v;
  L.mem.uniform = v + vb;
  classify_into_vectors(L);
  return true;
}

// For the filed pass: the L-type positions after an S-type one, outside
// uniform factors, per symbol.
template <class Sym, class Idx, class Word>
void count_ls_positions(level<Sym, Idx, Word> &L, Idx *ls) {
  for (Idx c = 0; c < L.k; ++c) ls[c] = 0;
  const Sym *T = L.T;
  const uint8_t *fb = L.factor_bits, *st = L.mem.stype, *un = L.mem.uniform;
  const Idx words = (L.n >> 6) + 1;
  uint64_t s_top = 0, u_top = 0;  // the previous word's last position: S-type, uniform start
  for (Idx w = 0; w < words; ++w) {
    const uint64_t s = bit_word(st, w);
    uint64_t x = ~s & ((s << 1) | s_top);
    // The L-type position after a uniform factor's start is not counted.
    const uint64_t f = bit_word(fb, w), u = f ? bit_word(un, w) & f : 0;
    x &= ~((u << 1) | u_top);
    s_top = s >> 63;
    u_top = u >> 63;
    for (; x; x &= x - 1) ++ls[T[(w << 6) + __builtin_ctzll(x)]];
  }
}

// Stands every LMS position at the end of its bucket, in text order, after
// clearing SA unless told not to (the filed pass reads only the seeds).
// Bytes: counts the LMS positions of each symbol on the way, so that the
// final placement needs no look at the text.
// With flag_lowest (for the naming pass), the lowest seed of each bucket is
// marked: a bucket's seeds begin one run.
template <class Sym, class Idx, class Word>
void seed_lms_positions(level<Sym, Idx, Word> &L, const Idx *C, Idx *B, bool flag_lowest,
                        bool clear = true) {
  const Sym *T = L.T;
  Word *SA = L.SA;
  if (clear) fill(SA, L.n, kEmptySlot<Word>, L.threads);
  L.for_each_lms_position([&](Idx p) {
    if constexpr (sizeof(Sym) == 1) ++L.lms_per_symbol[T[p]];
    SA[--B[T[p]]] = static_cast<Word>(p);
  });
  if (!flag_lowest) return;
  const slot_marks<Idx, Word> S(SA, L.mem.marks);
  Idx end = 0;
  for (Idx c = 0; c < L.k; ++c) {
    end += C[c];
    if (B[c] != end) S.mark(B[c]);
  }
}

// Table of the naming pass: bytes keep theirs apart, names take the spare
// slots after C and B when there is room; nullptr when there is none.
template <class Sym, class Idx, class Word>
Idx *naming_table(level<Sym, Idx, Word> &L) {
  if constexpr (sizeof(Sym) == 1) {
    return L.byte_last;
  } else {
    if (3 * (int64_t)L.k <= L.fs) return L.SA + L.n + 2 * L.k;
    return nullptr;
  }
}

// Tables of the filed naming pass for names, in the spare slots after C and
// B: a third array of k entries, then 4k entries starting on a cache line,
// so that a name's four come in one fetch. nullptr when they do not fit
// (then the pass scans every slot) or for bytes, which keep theirs apart.
template <class Sym, class Idx, class Word>
Idx *filed_names_table(level<Sym, Idx, Word> &L, Idx *C, Idx *B) {
  if constexpr (sizeof(Sym) == 1) {
    return nullptr;
  } else {
    constexpr int64_t kLine = 64 / sizeof(Idx);
    if (!g_filed_names || C != L.SA + L.n || B != C + L.k ||
        7 * (int64_t)L.k + kLine > (int64_t)L.fs)
      return nullptr;
    Idx *hl = B + 2 * L.k;
    while (reinterpret_cast<uintptr_t>(hl) % 64) ++hl;
    return hl;
  }
}

// After the naming pass: moves the m sorted LMS positions from SA[n-m, n)
// to SA[0, m) and, unless all d names differ, zeroes the rest and writes
// each position p's name (1 to d, in sorted order) at slot m + p/2.
template <class Idx, class Word>
void place_named_lms(Word *SA, const uint8_t *marks, Idx n, Idx m, Idx d, int threads) {
  const Idx top = n - m;  // n - m >= m: the two ranges never overlap
  const slot_marks<Idx, Word> S(SA, const_cast<uint8_t *>(marks));
  if (d == m) {
    for (Idx x = 0; x < m; ++x) SA[x] = static_cast<Word>(S.pos(top + x));
    return;
  }
  std::memcpy(SA, SA + top, sizeof(Word) * (size_t)m);
  fill(SA + m, names_end(n, m) - m, Word(0), threads);
  // In parts on several threads: each part's first name follows from the
  // marks of the parts before it, counted first.
  const int parts = sweep_threads(m, threads);
  Idx names_before[kMaxThreads + 1] = {0};
  if (parts > 1) {
    run_tasks(parts, [&](int t) {
      Idx c = 0;
      for (Idx x = part_start(m, t, parts), e = part_start(m, t + 1, parts); x < e; ++x)
        c += S.marked(SA[x], top + x);
      names_before[t + 1] = c;
    });
    for (int t = 0; t < parts; ++t) names_before[t + 1] += names_before[t];
  }
  run_tasks(parts, [&](int t) {
    const Idx lo = part_start(m, t, parts), hi = part_start(m, t + 1, parts);
    Idx name = names_before[t];
    for (Idx x = lo; x < hi; ++x) {
      if (x < hi - kLmsAhead) __builtin_prefetch(SA + m + (S.pos(x + kLmsAhead) >> 1));
      // Signed entries took their marks along; unsigned ones keep them at
      // the slots they came from.
      const Word e = SA[x];
      const Idx p = S.pos_of(e);
      name += S.marked(e, top + x);
      SA[x] = static_cast<Word>(p);
      SA[m + (p >> 1)] = static_cast<Word>(name);
    }
  });
}

// Moves the LMS positions, which the first induce pass flagged with the sign
// bit, in their induced order into SA[0..m), zeroes the names' slots,
// returns m.
template <class Idx>
Idx compact_lms_positions(Idx *SA, Idx n, int threads) {
  Idx m = 0;
  for (Idx i = 0; i < n; ++i) {
    // Branch-free: the flags fall at random. SA[m] with m <= i is either
    // kept or written again later.
    const Idx p = SA[i];
    SA[m] = p & std::numeric_limits<Idx>::max();
    m += p < 0;
  }
  fill(SA + m, names_end(n, m) - m, Idx(0), threads);
  return m;
}

// Length of each LMS substring, up to the next LMS position of its factor or
// the factor's end, at slot m + p/2 (LMS positions are never neighbours).
template <class Sym, class Idx>
void store_lms_lengths(const level<Sym, Idx> &L, Idx m) {
  Idx *SA = L.SA;
  const uint8_t *fb = L.factor_bits, *st = L.mem.stype, *un = L.mem.uniform;
  const Idx n = L.n, words = (n >> 6) + 1;
  const int parts = sweep_threads(n, L.threads);
  // Each part takes the LMS positions of its own words; its last one looks
  // ahead for the next LMS position, in a later part or none.
  run_tasks(parts, [&](int t) {
    Idx w0, w1;
    part_words(n, t, parts, &w0, &w1);
    Idx prev = -1, prev_end = 0;  // last LMS position seen, end of its factor
    for (Idx w = w0; w < w1; ++w) {
      for (uint64_t x = lms_word(fb, st, un, w); x; x &= x - 1) {
        const Idx p = static_cast<Idx>((w << 6) + __builtin_ctzll(x));
        if (prev >= 0) SA[m + (prev >> 1)] = (p < prev_end ? p : prev_end) - prev;
        if (p >= prev_end) prev_end = bit_next(fb, p);
        prev = p;
      }
    }
    if (prev < 0) return;
    Idx next = n;
    for (Idx w = w1; w < words; ++w) {
      if (const uint64_t x = lms_word(fb, st, un, w)) {
        next = static_cast<Idx>((w << 6) + __builtin_ctzll(x));
        break;
      }
    }
    SA[m + (prev >> 1)] = (next < prev_end ? next : prev_end) - prev;
  });
}

// Names the sorted LMS substrings SA[0..m) 1, 2, ... in order, neighbours with
// equal length and symbols sharing a name; each name replaces its length at
// slot m + p/2. Returns the number of names.
template <class Sym, class Idx>
Idx name_lms_substrings(const Sym *T, Idx *SA, Idx m) {
  Idx d = 0, h = 0, t = 0;  // names so far, length and start of the last
  for (Idx idx = 0; idx < m; ++idx) {
    if (idx < m - kLmsAhead) {
      const Idx w = SA[idx + kLmsAhead];
      __builtin_prefetch(SA + m + (w >> 1));
      __builtin_prefetch(T + w);
    }
    const Idx u = SA[idx];
    const Idx v = SA[m + (u >> 1)];
    if (!(v == h && same_symbols(T + u, T + t, h))) {
      ++d;
      t = u;
      h = v;
    }
    SA[m + (u >> 1)] = d;
  }
  return d;
}

// For the sort by doubling: replaces each LMS position's name at slot
// m + p/2 by its slot in the sorted order SA[0..m), plus one, and marks in
// group_starts (m+1 bits, zero-filled) the slots where a new name begins.
template <class Idx, class Word>
void number_by_sorted_slot(Word *SA, Idx m, uint8_t *group_starts) {
  Idx last = 0;  // names start at 1
  for (Idx i = 0; i < m; ++i) {
    const Idx p = SA[i];
    if (i < m - kLmsAhead) __builtin_prefetch(SA + m + (SA[i + kLmsAhead] >> 1));
    Word &slot = SA[m + (p >> 1)];
    if ((Idx)slot != last) bit_assign(group_starts, i, 1);
    last = slot;
    slot = static_cast<Word>(i + 1);
  }
  bit_assign(group_starts, m, 1);
}

// Sorts the reduced string by doubling: from X[r], the sorted slot of the
// LMS substring at reduced position r, builds the grouped order in SA[0..m)
// (groups of one marked sorted) and the groups' ranks over X itself, then
// refines them.
template <class Idx>
int32_t sort_by_doubling(Idx *SA, Idx *X, const uint8_t *reduced_factors,
                         const uint8_t *group_starts, Idx m, int64_t work_limit) {
  for (Idx r = 0; r < m; ++r) SA[X[r]] = r;
  for (Idx i = m - 1, last = m - 1; i >= 0; --i) {
    if (bit_get(group_starts, i + 1)) last = i;
    X[SA[i]] = last;
    if (last == i && bit_get(group_starts, i)) SA[i] = -1;  // a group of one: sorted
  }
  return sort_rotations_by_doubling(SA, X, reduced_factors, m, work_limit);
}

// After a stopped sort by doubling: each position's name again (less one, as
// the induced sort takes them), from its rank - a slot inside the group of
// its name - and the slots where those groups begin.
template <class Idx>
bool names_from_ranks(Idx *X, const uint8_t *group_starts, Idx m) {
  const Idx words = (m >> 6) + 1;
  Idx *before = static_cast<Idx *>(mem_alloc(sizeof(Idx) * (size_t)words));
  if (!before) return false;
  Idx c = 0;
  for (Idx w = 0; w < words; ++w) {
    before[w] = c;
    c += __builtin_popcountll(bit_word(group_starts, w));
  }
  for (Idx r = 0; r < m; ++r) {
    const Idx i = X[r];
    const uint64_t upto = bit_word(group_starts, i >> 6) & ((2ull << (i & 63)) - 1);
    X[r] = before[i >> 6] + __builtin_popcountll(upto) - 1;
  }
  mem_free(before);
  return true;
}

template <class Sym, class Idx, class Word = Idx>
int32_t sort_level(const Sym *T, Word *SA, const uint8_t *factor_bits, Idx fs, Idx n, Idx k,
                   emit_mode emit, uint8_t *U, int threads, vector_room room);

// Reduced factor bits, one bit per LMS position in text order, zeros: the
// byte level keeps room for them after its vectors; names take them from
// their room when it is large enough, else from the heap. nullptr when the
// allocation fails.
template <class Sym, class Idx, class Word>
uint8_t *take_reduced_factor_bits(level<Sym, Idx, Word> &L, Idx m) {
  const size_t vb = (size_t)bits_alloc_bytes(L.n), rb = (size_t)bits_alloc_bytes(m);
  uint8_t *bits = nullptr;
  if (sizeof(Sym) == 1 && L.mem.vectors)
    bits = L.mem.vectors + 2 * vb;  // untouched so far: zeros
  else
    bits = L.room.take(rb);
  if (!bits) {
    bits = static_cast<uint8_t *>(mem_zalloc(rb));
    if (!bits) return nullptr;
    L.mem.reduced_factors_owned = true;
  }
  L.mem.reduced_factors = bits;
  return bits;
}

// The room the levels below take their vectors from. The byte level's type
// vectors (a quarter of n bytes) are not read again until the order comes
// back: the level below takes its own vectors from their front, whose pages
// are in and are cleared, and the byte level classifies again after. The
// rest is given back, as the levels further down need little of it: the
// peak must not grow while the names are sorted, the deepest point of the
// memory use. Doubling takes no vectors: then all is given back. *reach
// records how far the levels below took.
template <class Sym, class Idx, class Word>
vector_room lend_vectors(level<Sym, Idx, Word> &L, Idx m, bool doubling, uint8_t **reach) {
  *reach = L.mem.stype;
  if (!(sizeof(Sym) == 1 && L.mem.vectors)) return L.room;
  const size_t vb = (size_t)bits_alloc_bytes(L.n);
  const size_t kept = doubling ? 0 : std::min(2 * (size_t)bits_alloc_bytes(m), 2 * vb);
  std::memset(L.mem.stype, 0, kept);
  mem_zero_release(L.mem.stype + kept, 2 * vb - kept);
  return {L.mem.stype, L.mem.stype + 2 * vb, reach};
}

// Reduced string of names - 1 (or sorted slots), in text order, at
// SA[n + fs - m, n + fs), and its factor starts. Slot m + i names the LMS
// position 2i or 2i+1, if any; that position starts a factor exactly when
// one of the two bits does. (An LMS position 2i is S-type, so 2i+1 is not
// the start of the next factor, which would make 2i the L-type last position
// of its own or a uniform factor of one symbol; an LMS position 2i+1 follows
// an L-type one, so 2i starts no factor either: factors begin S-type.) So
// the type vectors are not needed here.
template <class Sym, class Idx, class Word>
void write_reduced_string(const level<Sym, Idx, Word> &L, Idx m, uint8_t *reduced_factors) {
  Word *SA = L.SA;
  const Idx n = L.n, fs = L.fs;
  // Branch-free: the filled slots fall at random. w >= idx throughout, so
  // the slot written in vain is one no later step reads before it is
  // written again, or one below the string, in the spare room.
  // Slots m + i, 32 at a time: their factor bits 2i and 2i+1 fill one
  // word, usually zero, and then the slots need no test.
  const uint8_t *fb = L.factor_bits;
  Idx w = n + fs - 1;
  for (Idx idx = names_end(n, m) - 1; idx >= m;) {
    const Idx lo = m + ((idx - m) & ~Idx(31));
    const uint64_t f = bit_word(fb, (idx - m) >> 5);
    if (!f) {
      for (; idx >= lo; --idx) {
        const Word v = SA[idx];
        SA[w] = v - 1;
        w -= v != 0;
      }
      continue;
    }
    for (; idx >= lo; --idx) {
      const Word v = SA[idx];
      if (((f >> ((2 * (idx - m)) & 63)) & 3) && v != 0)
        bit_assign(reduced_factors, w - (n + fs - m), 1);
      SA[w] = v - 1;
      w -= v != 0;
    }
  }
  bit_assign(reduced_factors, m, 1);
}

// Sorts the reduced string of m names (d distinct) at `reduced` into SA[0..m)
// as reduced positions: by doubling when `why` or the tests say so, else by
// the induced sort one level down with lower_spare spare slots.
template <class Sym, class Idx, class Word>
int32_t sort_names(level<Sym, Idx, Word> &L, Idx m, Idx d, Word *reduced,
                   const uint8_t *reduced_factors, doubling_reason why, int64_t lower_spare,
                   vector_room below) {
  // The levels below, of at most n/2 positions, run on signed entries of
  // Word's width, over the same memory (slots.h).
  using Lower = lower_index<Idx, Word>;
  Lower *const lower_sa = reinterpret_cast<Lower *>(L.SA);
  Lower *const lower_names = reinterpret_cast<Lower *>(reduced);
  const bool doubling = g_name_sort != name_sort::automatic || why != doubling_reason::none;
  int32_t status = BWTS_OK;
  bool induced = !doubling;
  if (doubling) {
    progress_note(BWTS_PHASE_SORT, m);  // it stands for the levels below
    // Chosen for speed, doubling gives up when long repeats would make it
    // slow (repeats of length h take log h passes over them); the induced
    // sort then takes the names back and sorts.
    int64_t work_limit = 0;
    if (g_name_sort == name_sort::doubling_stopped)
      work_limit = 1;
    else if (g_name_sort == name_sort::automatic && why == doubling_reason::speed)
      work_limit = kDoublingWorkPerPosition * (int64_t)m;
    status = sort_by_doubling<Lower>(lower_sa, lower_names, reduced_factors, L.mem.group_starts,
                                     (Lower)m, work_limit);
    if (status == kDoublingStopped) {
      status = names_from_ranks<Lower>(lower_names, L.mem.group_starts, (Lower)m)
                   ? BWTS_OK
                   : BWTS_ERROR_MEMORY;
      induced = true;
    }
    L.mem.release_group_starts();
  }
  if (induced && status == BWTS_OK)
    status = sort_level<Lower, Lower>(lower_names, lower_sa, reduced_factors, (Lower)lower_spare,
                                      (Lower)m, (Lower)d, emit_mode::none, nullptr, L.threads,
                                      below);
  return status;
}

// Maps the reduced order SA[0..m) back to LMS positions, through the list of
// LMS positions in text order written at `reduced`.
template <class Sym, class Idx, class Word>
void map_reduced_order_back(level<Sym, Idx, Word> &L, Idx m, Word *reduced) {
  Word *SA = L.SA;
  const Idx n = L.n;
  const int parts = sweep_threads(n, L.threads);
  if (parts == 1) {
    Idx r = 0;
    L.for_each_lms_position([&](Idx p) { reduced[r++] = static_cast<Word>(p); });
  } else {
    // Each part's LMS positions go after those of the parts before it: count
    // them first.
    const uint8_t *fb = L.factor_bits, *st = L.mem.stype, *un = L.mem.uniform;
    Idx before[kMaxThreads + 1];
    run_tasks(parts, [&](int t) {
      Idx w0, w1, c = 0;
      part_words(n, t, parts, &w0, &w1);
      for (Idx w = w0; w < w1; ++w) c += __builtin_popcountll(lms_word(fb, st, un, w));
      before[t + 1] = c;
    });
    before[0] = 0;
    for (int t = 0; t < parts; ++t) before[t + 1] += before[t];
    run_tasks(parts, [&](int t) {
      Idx w0, w1, r = before[t];
      part_words(n, t, parts, &w0, &w1);
      for (Idx w = w0; w < w1; ++w)
        for (uint64_t x = lms_word(fb, st, un, w); x; x &= x - 1)
          reduced[r++] = static_cast<Word>((w << 6) + __builtin_ctzll(x));
    });
  }
  const int map_parts = sweep_threads(m, L.threads);
  for_parts(m, map_parts, [&](Idx lo, Idx hi) {
    for (Idx i = lo; i < hi; ++i) {
      if (i < hi - kLmsAhead) __builtin_prefetch(reduced + SA[i + kLmsAhead]);
      SA[i] = reduced[SA[i]];
    }
  }, Idx{64});
}

// With names not all distinct: sorts the string of names (one per LMS
// position, factors cut where the level's are) inside SA, then maps the
// reduced order back, leaving the LMS positions in sorted order in SA[0..m).
template <class Sym, class Idx, class Word>
int32_t sort_reduced_string(level<Sym, Idx, Word> &L, Idx m, Idx d) {
  using Lower = lower_index<Idx, Word>;
  const Idx n = L.n, fs = L.fs;
  uint8_t *reduced_factors = take_reduced_factor_bits(L, m);
  if (!reduced_factors) return BWTS_ERROR_MEMORY;

  // A string with almost as many names as positions and no spare room for
  // its bucket table, or one with many names for its length, is sorted by
  // doubling, which needs no table: it works on the names' sorted slots
  // instead of the names.
  // The level below has fs + n - 2m spare slots, as many as Lower can index:
  // with unsigned entries the rest is left unused, and counts for nothing here.
  const int64_t lower_spare = std::min<int64_t>((int64_t)fs + n - 2 * (int64_t)m,
                                                (int64_t)std::numeric_limits<Lower>::max() - m);
  const doubling_reason why = reduced_sort_by_doubling(n, lower_spare - n + 2 * (int64_t)m, m, d);
  const bool doubling = g_name_sort != name_sort::automatic || why != doubling_reason::none;
  uint8_t *reach;
  const vector_room below = lend_vectors(L, m, doubling, &reach);
  const bool lent = below.reach == &reach;
  if (doubling) {
    L.mem.group_starts = static_cast<uint8_t *>(mem_alloc((size_t)bits_alloc_bytes(m)));
    if (!L.mem.group_starts) return BWTS_ERROR_MEMORY;
    std::memset(L.mem.group_starts, 0, (size_t)bits_alloc_bytes(m));
    number_by_sorted_slot(L.SA, m, L.mem.group_starts);
  }

  Word *reduced = L.SA + n + fs - m;
  write_reduced_string(L, m, reduced_factors);
  const int32_t status =
      sort_names(L, m, d, reduced, reduced_factors, why, lower_spare, below);
  if (!L.mem.reduced_factors_owned && lent)
    mem_zero_release(reduced_factors, (size_t)bits_alloc_bytes(m));
  L.mem.release_reduced_factors();
  if (status != BWTS_OK) return status;
  if (lent) {
    std::memset(L.mem.stype, 0, (size_t)(reach - L.mem.stype));
    classify_into_vectors(L);
  }
  map_reduced_order_back(L, m, reduced);
  return BWTS_OK;
}

// Stands the sorted LMS positions SA[0..m) at the ends of their buckets, in
// order, and clears every other slot.
template <class Sym, class Idx, class Word>
void place_sorted_lms(const level<Sym, Idx, Word> &L, Idx *B, Idx m) {
  const Sym *T = L.T;
  Word *SA = L.SA;
  fill(SA + m, L.n - m, kEmptySlot<Word>, L.threads);
  if constexpr (sizeof(Sym) == 1) {
    // Sorted rotations come grouped by first symbol, and the counts say how
    // many of each: no random reads of the text.
    Idx idx = m - 1;
    for (Idx c = L.k - 1; c >= 0; --c) {
      for (Idx r = L.lms_per_symbol[c]; r > 0; --r, --idx) {
        const Word p = SA[idx];
        SA[idx] = kEmptySlot<Word>;
        SA[--B[c]] = p;
      }
    }
  } else {
    for (Idx idx = m - 1; idx >= 0; --idx) {
      if (idx >= kLmsAhead) __builtin_prefetch(T + SA[idx - kLmsAhead]);
      const Idx p = SA[idx];
      SA[idx] = -1;
      SA[--B[T[p]]] = p;
    }
  }
}

// Counts of each byte value in T[0..n), in parts on several threads when
// the level is long; at most 16 parts, whose tables fit on the stack.
template <class Idx>
void count_bytes(const uint8_t *T, Idx *C, Idx n, int threads) {
  const int parts = std::min(sweep_threads(n, threads), 16);
  if (parts == 1) return count_symbols(T, C, n, Idx(256));
  Idx counts[16][256];
  run_tasks(parts, [&](int t) {
    Idx *c = counts[t];
    for (int x = 0; x < 256; ++x) c[x] = 0;
    for (Idx i = part_start(n, t, parts), e = part_start(n, t + 1, parts); i < e; ++i) ++c[T[i]];
  });
  for (int x = 0; x < 256; ++x) {
    Idx sum = 0;
    for (int t = 0; t < parts; ++t) sum += counts[t][x];
    C[x] = sum;
  }
}

// Bucket tables for one induced sort: in the spare slots or the heap, filled
// with the counts and the bucket ends.
template <class Sym, class Idx, class Word>
bool prepare_buckets(level<Sym, Idx, Word> &L, Idx **C, Idx **B) {
  if constexpr (sizeof(Sym) == 1) {
    *C = L.byte_counts;
    *B = L.byte_buckets;
    if (!L.counted) count_bytes(L.T, *C, L.n, L.threads);
    L.counted = true;
  } else {
    if (!place_tables(L.SA, L.n, L.fs, L.k, L.mem, C, B)) return false;
    count_symbols(L.T, *C, L.n, L.k);
  }
  bucket_bounds(*C, *B, L.k, 1);
  return true;
}

}  // namespace

name_sort g_name_sort = name_sort::automatic;
bool g_filed_names = true;

doubling_reason reduced_sort_by_doubling(int64_t n, int64_t fs, int64_t m, int64_t d) {
  // The reduced string's own level has fs + n - 2m spare slots; a table that
  // does not fit there comes from the heap, which is kept to a small block:
  // n/64 entries (n/16 bytes at 32 bits, a fraction of the bit vectors) or
  // 64 Ki entries. Counted in entries, so both index widths choose alike.
  const int64_t spare = fs + n - 2 * m;
  const int64_t small = n / 64 > (int64_t)1 << 16 ? n / 64 : (int64_t)1 << 16;
  if (d > spare && d > small) return doubling_reason::memory;
  // When there are at least a third as many names as positions, the induced
  // sort would recurse at least once more, while a few passes of doubling
  // split the small groups (measured per string, thread CPU time: 1.2x
  // quicker at 39 % names on text, 2x at 55 % on DNA; 1.5x to 1.8x slower
  // at 23-24 % on XML and source code). Short strings keep the induced sort:
  // the time is small either way.
  if (m >= kDoublingFrom && 3 * d >= m) return doubling_reason::speed;
  return doubling_reason::none;
}

namespace {

// One level and, through sort_reduced_string, the levels below it.
template <class Sym, class Idx, class Word>
int32_t sort_level(const Sym *T, Word *SA, const uint8_t *factor_bits, Idx fs, Idx n, Idx k,
                   emit_mode emit, uint8_t *U, int threads, vector_room room) {
  progress_note(BWTS_PHASE_SORT, n);  // levels are entered in order: the caller counts them
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  level<Sym, Idx, Word> L(T, SA, factor_bits, fs, n, k, threads < 1 ? 1 : threads, room);
  if (!classify_level(L)) return BWTS_ERROR_MEMORY;

  // Sort the LMS substrings by one induced sort from their seeds.
  Idx *C, *B;
  if (!prepare_buckets(L, &C, &B)) return BWTS_ERROR_MEMORY;
  Idx *last = naming_table(L);
  Idx m, d;
  if constexpr (sizeof(Sym) == 1) {
    // The scans name the LMS substrings as they sort them, and meet only
    // the entries that induce.
    Idx ls_count[256];
    count_ls_positions(L, ls_count);
    if constexpr (!std::is_signed<Word>::value) {
      // No sign bit to flag entries with: one bit per slot, for this pass.
      L.mem.marks = static_cast<uint8_t *>(mem_zalloc((size_t)bits_alloc_bytes(n)));
      if (!L.mem.marks) return BWTS_ERROR_MEMORY;
    }
    seed_lms_positions(L, C, B, true, false);
    // The type vector is not read again until the level classifies anew
    // (sort_reduced_string) or at all (every name distinct): the block
    // scans keep their caches there.
    m = bwts_induce_names_filed(T, SA, L.mem.marks, C, L.lms_per_symbol, ls_count, factor_bits,
                                n, &d, L.threads, L.mem.stype, (size_t)bits_alloc_bytes(n));
    place_named_lms(SA, L.mem.marks, n, m, d, L.threads);
    L.mem.release_marks();
  } else if (Idx *hl = filed_names_table(L, C, B)) {
    // The same filed scans, over tables in the spare slots: C becomes the
    // buckets' ends, B (once seeded) where their seeds begin.
    seed_lms_positions(L, C, B, true);
    Idx *ls_begin = B + k;
    count_ls_positions(L, ls_begin);
    Idx sum = 0;
    for (Idx c = 0; c < k; ++c) {
      ls_begin[c] += sum;
      sum += C[c];
      C[c] = sum;
    }
    m = bwts_induce_names_filed_at(T, SA, C, B, ls_begin, hl, factor_bits, n, k, &d);
    place_named_lms(SA, static_cast<const uint8_t *>(nullptr), n, m, d, L.threads);
  } else if (last) {
    // The scans name the LMS substrings as they sort them.
    seed_lms_positions(L, C, B, true);
    m = bwts_induce_names(T, SA, C, B, factor_bits, L.mem.uniform, n, k, last, &d);
    place_named_lms(SA, static_cast<const uint8_t *>(nullptr), n, m, d, L.threads);
  } else {
    // No room for the table: the sorted substrings are compared afterwards.
    seed_lms_positions(L, C, B, false);
    bwts_induce(T, SA, C, B, factor_bits, L.mem.uniform, n, k, emit_mode::mark_lms);
    L.mem.release_table();
    m = compact_lms_positions(SA, n, L.threads);
    store_lms_lengths(L, m);
    d = name_lms_substrings(T, SA, m);
  }
  if (d < m) {
    const int32_t status = sort_reduced_string(L, m, d);
    if (status != BWTS_OK) return status;
  }

  // From the sorted LMS positions, induce the order of all the others: after
  // a level below, the way back up.
  if (d < m) progress_note(BWTS_PHASE_SORT_UP, n);
  if (progress_cancelled()) return BWTS_ERROR_CANCELLED;
  if (!prepare_buckets(L, &C, &B)) return BWTS_ERROR_MEMORY;
  place_sorted_lms(L, B, m);
  // The type vector is not read in the last pass: the block scans' room.
  bwts_induce(T, SA, C, B, factor_bits, L.mem.uniform, n, k, emit, U, L.threads, L.mem.stype,
              sizeof(Sym) == 1 ? (size_t)bits_alloc_bytes(n) : 0);
  return BWTS_OK;
}

}  // namespace

template <class Sym, class Idx, class Word>
int32_t bwts_sort_core(const Sym *T, Word *SA, const uint8_t *factor_bits, Idx fs, Idx n, Idx k,
                       emit_mode emit, uint8_t *U, int threads) {
  return sort_level<Sym, Idx, Word>(T, SA, factor_bits, fs, n, k, emit, U, threads,
                                    vector_room{});
}

#define BWTS_SORT_CORE(Sym, Idx, Word)                                                    \
  template int32_t bwts_sort_core<Sym, Idx, Word>(const Sym *, Word *, const uint8_t *, Idx, \
                                                  Idx, Idx, emit_mode, uint8_t *, int);
#define BWTS_SORT_CORE_LEVELS(Idx) BWTS_SORT_CORE(uint8_t, Idx, Idx) BWTS_SORT_CORE(Idx, Idx, Idx)
#define BWTS_SORT_CORE_BYTES(Idx, Word) BWTS_SORT_CORE(uint8_t, Idx, Word)
BWTS_FORWARD_WIDTHS(BWTS_SORT_CORE_LEVELS, BWTS_SORT_CORE_BYTES)
#undef BWTS_SORT_CORE_BYTES
#undef BWTS_SORT_CORE_LEVELS
#undef BWTS_SORT_CORE

}  // namespace bwts
