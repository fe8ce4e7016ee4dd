// The inverse's tables: which rows are sampled, the symbol of a row, and the
// work array's entries that the walks follow, one row a step or two. Built in
// tables.cpp for both index types, and exposed for the library's own tests.
// Everything that holds a row number or a length is a template over the index
// type: int32_t for inputs below 2^31 bytes, int64_t for larger ones (and for
// the unsigned 32-bit work array, see kUnsignedWork).
#ifndef BWTS_INVERSE_TABLES_H
#define BWTS_INVERSE_TABLES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace bwts {

// One sampled row in each block of 256 rows; the segmented walk cuts the
// cycles there.
constexpr int kSampleShift = 8;
constexpr int32_t kSampleMask = (1 << kSampleShift) - 1;

// Offset of the sampled row within block s (rows s << kSampleShift onwards):
// a mix of s, so that sampled rows share no spacing with the input's
// structure. In a last, partial block it may fall past the end: that block
// then has no sample. Only the low 32 bits of s are mixed, so both widths
// sample the same rows.
template <class I>
inline I sample_offset(I s) {
  uint32_t h = (uint32_t)s * 0x9e3779b1u;
  h ^= h >> 15;
  h *= 0x85ebca77u;
  return (I)(h >> (32 - kSampleShift));
}

template <class I>
inline I sample_row(I s) {
  return (s << kSampleShift) + sample_offset(s);
}

template <class I>
inline bool is_sample(I q) {
  return (q & kSampleMask) == sample_offset<I>(q >> kSampleShift);
}

// Blocks whose sampled row lies below n. Written so that nothing overflows
// even at the largest n of the type.
template <class I>
inline I sample_count(I n) {
  const I blocks = (n >> kSampleShift) + ((n & kSampleMask) != 0);
  const I last_start = (blocks - 1) << kSampleShift;
  return sample_offset<I>(blocks - 1) < n - last_start ? blocks : blocks - 1;
}

// Entries of the coarse row-to-symbol table: small enough to stay in cache.
constexpr int32_t kSymbolBlocks = 4096;

// Bucket starts of the sorted first column, and a coarse table that finds the
// bucket of a row in one or two steps: the symbol of row p is the bucket that
// holds LF(p).
template <class I>
struct row_symbols {
  I starts[257];  // starts[c] = rows before bucket c; starts[256] = n >= 1
  int shift;      // rows per block = 1 << shift
  // Symbol of the first row of each block of rows. Last, so that an entry
  // past the table cannot land on the fields above.
  uint8_t first[kSymbolBlocks];

  // Fills starts from the count of each byte, then the blocks.
  void build_from_counts(const I count[256]) {
    I sum = 0;
    for (int c = 0; c < 256; ++c) {
      starts[c] = sum;
      sum += count[c];
    }
    starts[256] = sum;
    build_blocks();
  }

  // Fills shift and first from starts.
  void build_blocks() {
    const I n = starts[256];
    shift = 0;
    while (((n - 1) >> shift) >= kSymbolBlocks) ++shift;  // the last row has an entry
    const int32_t blocks = (int32_t)(((n - 1) >> shift) + 1);
    // Block starts rise, so the bucket holding each only moves up.
    int c = 0;
    for (int32_t k = 0; k < blocks; ++k) {
      const I q = (I)k << shift;
      while (starts[c + 1] <= q) ++c;
      first[k] = static_cast<uint8_t>(c);
    }
  }

  uint8_t symbol_of(I q) const { return symbol_at(first, starts, shift, q); }
  // The same from the table's fields, which a hot loop may keep in
  // registers: every byte it stores might alias the table's fields and
  // reload them otherwise.
  static uint8_t symbol_at(const uint8_t *first, const I *starts, int shift, I q) {
    int c = first[q >> shift];
    while (starts[c + 1] <= q) ++c;
    return static_cast<uint8_t>(c);
  }
};

// A walked row keeps its entry with the sign bit of the index type set.
template <class I>
constexpr I kVisited = std::numeric_limits<I>::min();

// The work array's entries are of a type W: the index type itself, or
// uint32_t for inputs of up to 2^32 - 1 rows, whose rows are then counted in
// int64_t. An unsigned entry has no sign bit to spare: a walked row holds W's
// largest value, which no row takes, and its entry is lost. Every walked row
// ends at -1 of W.
template <class W>
constexpr bool kUnsignedWork = !std::is_signed<W>::value;

// Whether a row's entry is still to be followed.
template <class W>
inline bool unwalked(W e) {
  if constexpr (kUnsignedWork<W>)
    return e != std::numeric_limits<W>::max();
  else
    return e >= 0;
}

// The entry of a walked row, from its entry e: the one mark of every walk.
// A signed entry keeps e under the sign bit, so that a walk that gives up
// can unmark its rows.
template <class W, class I>
inline W walked(I e) {
  if constexpr (kUnsignedWork<W>)
    return std::numeric_limits<W>::max();
  else
    return (W)(e | kVisited<W>);
}

// The work array's entries, read one row per step (Two false) or up to two.
// With one, an entry is LF of its row, and a walk may stop at every row.
// With two, an entry holds LF^2 of its row, whose first two symbols are the
// two the step decodes, unless the row in between is one a walk must stop
// at: then it holds LF (flag kSingle). A walk must stop at every sampled row
// and at every row that may be the smallest of its cycle, that is, no larger
// than the rows before and after it; each such row carries kStop. So a double
// step never passes a segment's end nor a cycle's smallest row, and the rows
// it passes are never looked at again. Three bits of the entry are flags, so
// the 32-bit type takes two rows per step below 2^29 rows only.
template <class I, bool Two>
struct entry {
  static constexpr I kSingle = (I)1 << (8 * sizeof(I) - 2);
  static constexpr I kStop = (I)1 << (8 * sizeof(I) - 3);
  static constexpr I kRow = kStop - 1;

  static I target(I e) { return Two ? e & kRow : e; }
  static bool single(I e) { return !Two || (e & kSingle) != 0; }
  // A row the walks must still start from: not walked, and a row they stop at.
  static bool open(I e) { return Two ? (e & (kVisited<I> | kStop)) == kStop : e >= 0; }
};

// A row the walks must still start from, for either kind of work array: the
// unsigned one takes one row a step only.
template <class W, bool Two>
inline bool open_row(W e) {
  if constexpr (kUnsignedWork<W>) {
    static_assert(!Two, "an unsigned entry has no room for the two-row flags");
    return unwalked(e);
  } else {
    return entry<W, Two>::open(e);
  }
}

// Whether any of count rows from row is open_row, without a branch per row:
// the same tests on all their bits at once.
template <class W, bool Two, class I>
inline bool any_open_row(const W *row, I count) {
  using Bits = typename std::make_unsigned<W>::type;
  Bits any = 0;
  if constexpr (kUnsignedWork<W>) {
    // Not all ones: not walked.
    for (I i = 0; i < count; ++i) any |= (Bits)~row[i];
    return any != 0;
  } else {
    // In the sign bit: not walked and, with two rows a step, kStop (two bits
    // below the sign) set.
    for (I i = 0; i < count; ++i) any |= ~(Bits)row[i] & (Two ? (Bits)row[i] << 2 : ~(Bits)0);
    return (W)any < 0;
  }
}

// Finds the first two symbols of a row: the nonempty pairs of symbols in row
// order, numbered densely (a text has a few thousand of the 65536), and a
// coarse table that finds the number of a row in one or two steps.
constexpr uint32_t kPairs = 1u << 16;
constexpr int32_t kPairBlocks = 1 << 16;

template <class I>
struct pair_table {
  // While LF^2 is built, the rows counted and then the next row of each
  // pair by its key; then, in place, the first row of each numbered pair,
  // and n past the last.
  I *starts;
  uint16_t *pair;   // the pair's symbols, the one a walk decodes first low
  uint16_t *first;  // number of the pair holding each block's first row
  int shift;        // rows per block = 1 << shift

  static size_t bytes() { return ((size_t)kPairs + 1) * sizeof(I) + 2 * (size_t)kPairs * sizeof(uint16_t); }
  void place(void *block) {
    starts = static_cast<I *>(block);
    pair = reinterpret_cast<uint16_t *>(starts + kPairs + 1);
    first = pair + kPairs;
  }
  uint16_t of(I q) const {
    uint32_t k = first[q >> shift];
    while (starts[k + 1] <= q) ++k;
    return pair[k];
  }
};

// Fills work with LF, and the row-to-symbol table, on up to threads threads
// (the same LF for every count).
template <class I, class W>
void build_lf(const uint8_t *input, W *work, I n, row_symbols<I> &b, int threads);

// Fills work with LF on one thread, the row-to-symbol table already built.
template <class I, class W>
void number_rows(const uint8_t *input, W *work, I n, const row_symbols<I> &b);

// Fills the row-to-symbol table and counts the rows of each pair into
// t.starts.
template <class I>
void count_pairs(const uint8_t *input, I n, row_symbols<I> &b, pair_table<I> &t);

// Whether the pairs counted by count_pairs pay: a step looks its row's pair
// up, so two rows a step are faster only while the pairs of most rows stay
// in cache. Text has a few hundred pairs in nine rows of ten; random bytes
// spread their rows over all 65536, and every step would miss the table.
constexpr uint32_t kHotPairs = 4096;

template <class I>
bool pairs_pay(pair_table<I> &t, I n);

// Fills work with the entries of the two-row walk, then numbers the pairs
// that count_pairs counted, in place, and fills the pair table's blocks.
template <class I>
void build_two(const uint8_t *input, I *work, I n, const row_symbols<I> &b, pair_table<I> &t);

// The symbols of the rows a walk steps to: the one-row table, and the pair
// table when the walk takes two rows a step.
template <class I, bool Two>
struct step_symbols {
  const row_symbols<I> &one;
  const pair_table<I> *two;
};

// Below this many rows the two-row walk never pays, whatever the cache: its
// pair table alone costs more to build than the whole one-row walk.
constexpr int32_t kPairMin = 1 << 15;

// Building the double entries and the pair table costs more instructions
// than it saves misses while the work array stays in the last-level cache:
// the walk takes two rows a step only from a work array of this many bytes
// on. The cache the system reports, capped by a measured share of it (the
// whole figure where it reports none), or never where the level-2 cache is
// too small for the pair table's look-ups; computed once.
int64_t two_row_min_bytes();

// Which walk one thread takes where both can: the one the cost picks, or
// one forced, so that tests and fuzzers reach the two-row walk on small
// inputs (from the length where the segmented walk starts). Set only while
// no transform runs.
enum class walk_choice { by_cost, one_row, two_rows };
extern walk_choice g_walk_choice;

// Whether one thread should try two rows a step on n rows: where the work
// array outgrows its share of the cache, or wherever the walk is forced.
template <class I>
bool two_rows_may_pay(I n) {
  if (n - 1 > entry<I, true>::kRow) return false;
  switch (g_walk_choice) {
    case walk_choice::one_row:
      return false;
    case walk_choice::two_rows:
      return true;
    default:
      return n >= kPairMin && (int64_t)n * (int64_t)sizeof(I) >= two_row_min_bytes();
  }
}

}  // namespace bwts

#endif
