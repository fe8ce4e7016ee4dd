// Internal parts of the inverse transform, exposed for the library's own tests.
// Everything that holds a row number or a length is a template over the index
// type: int32_t for inputs below 2^31 bytes, int64_t for larger ones.
#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace bwts {

// One sampled row in each block of 256 rows; the segmented walk cuts the
// cycles there.
constexpr int kSampleShift = 8;
constexpr int32_t kSampleMask = (1 << kSampleShift) - 1;

// The segmented walk stages decoded symbols in chunks of 1 << kChunkShift
// bytes.
constexpr int kChunkShift = 10;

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

  uint8_t symbol_of(I q) const {
    int c = first[q >> shift];
    while (starts[c + 1] <= q) ++c;
    return static_cast<uint8_t>(c);
  }
};

// A walked row keeps its entry with the sign bit of the index type set.
template <class I>
constexpr I kVisited = std::numeric_limits<I>::min();

// Counts the bytes of input[0, n) into count. Four tables, so that a run of
// one byte does not chain every increment on the one before.
template <class I>
void count_bytes(const uint8_t *input, I n, I count[256]) {
  I part[4][256] = {{0}};
  I i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][input[i]];
    ++part[1][input[i + 1]];
    ++part[2][input[i + 2]];
    ++part[3][input[i + 3]];
  }
  for (; i < n; ++i) ++part[0][input[i]];
  for (int c = 0; c < 256; ++c) count[c] = part[0][c] + part[1][c] + part[2][c] + part[3][c];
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

// Fills the row-to-symbol table and counts the rows of each pair into
// t.starts. Row x in bucket c begins with c, input[x]: the pairs are counted
// bucket by bucket.
template <class I>
void count_pairs(const uint8_t *input, I n, row_symbols<I> &b, pair_table<I> &t) {
  I one[256];
  count_bytes(input, n, one);
  b.build_from_counts(one);
  // A row's pair as a key: its first symbol high, so that keys rise with rows.
  for (int c = 0; c < 256; ++c) {
    count_bytes(input + b.starts[c], b.starts[c + 1] - b.starts[c], one);
    for (uint32_t d = 0; d < 256; ++d) t.starts[(d << 8) | (uint32_t)c] = one[d];
  }
}

// Whether the pairs counted by count_pairs pay: a step looks its row's pair
// up, so two rows a step are faster only while the pairs of most rows stay
// in cache. Text has a few hundred pairs in nine rows of ten; random bytes
// spread their rows over all 65536, and every step would miss the table.
constexpr uint32_t kHotPairs = 4096;

template <class I>
bool pairs_pay(pair_table<I> &t, I n) {
  // The counts, cut to 32 bits, in the space the pairs and blocks take later.
  uint32_t *scratch = reinterpret_cast<uint32_t *>(t.pair);
  for (uint32_t key = 0; key < kPairs; ++key)
    scratch[key] = (uint32_t)std::min<uint64_t>((uint64_t)t.starts[key], UINT32_MAX);
  std::nth_element(scratch, scratch + kHotPairs, scratch + kPairs, std::greater<uint32_t>());
  I hot = 0;
  for (uint32_t k = 0; k < kHotPairs; ++k) hot += scratch[k];
  return hot >= n - n / 10;
}

// Fills work with the entries of the two-row walk, then numbers the pairs
// that count_pairs counted. Row x in bucket c is LF of the row p that holds
// the x - starts[c]-th c of the input; LF(x) = LF^2(p) is then the next row
// of those that begin with input[x], c: counting those pairs numbers LF^2 as
// LF is numbered, in one pass over p.
template <class I>
void build_two(const uint8_t *input, I *work, I n, const row_symbols<I> &b, pair_table<I> &t) {
  using E = entry<I, true>;
  I *next2 = t.starts;
  I sum = 0;
  for (uint32_t key = 0; key < kPairs; ++key) {
    const I k = next2[key];
    next2[key] = sum;
    sum += k;
  }
  // Per bucket, its next row and the first sampled row not below it: the
  // rows of a bucket are taken in order, so a compare finds its samples.
  struct bucket_rows {
    I next, sample;
  } bu[256];
  for (int c = 0; c < 256; ++c) {
    const I first = b.starts[c];
    I r = sample_row<I>(first >> kSampleShift);
    if (r < first) r = sample_row<I>((first >> kSampleShift) + 1);
    bu[c] = {first, r};
  }
  // Selects rather than branches: whether a row may be a cycle's smallest is
  // as good as random.
  for (I p = 0; p < n; ++p) {
    const uint32_t c = input[p];
    bucket_rows &u = bu[c];
    const I x = u.next++;
    const I x2 = next2[((uint32_t)input[x] << 8) | c]++;
    const I sampled = x == u.sample;
    // x between p = psi(x) and LF(x): it may be its cycle's smallest row.
    const I low = x <= std::min(p, x2);
    const I single = low | sampled;
    work[p] = x2 ^ ((x2 ^ (x | E::kSingle)) & -single);
    // x <= p when low, so its entry is written already; otherwise x's entry,
    // written later, takes nothing here.
    work[x] |= low * E::kStop;
    // x runs through 256 streams at once, too many for the hardware to
    // follow: each row fetches its stream's lines a little ahead. Addresses
    // are computed as integers, as they may lie past the arrays.
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(input + x) + 256));
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(work + x) + 256), 1);
    if (__builtin_expect(sampled, 0)) u.sample = sample_row<I>((x >> kSampleShift) + 1);
  }
  // The walks stop at every sampled row too.
  for (I s = 0, samples = sample_count(n); s < samples; ++s) work[sample_row(s)] |= E::kStop;
  // Each pair's counter ends where the next key's rows begin: the nonempty
  // ones are numbered in place, number k never past key k.
  uint32_t count = 0;
  I begin = 0;
  for (uint32_t key = 0; key < kPairs; ++key) {
    const I end = next2[key];
    if (end == begin) continue;
    t.starts[count] = begin;
    t.pair[count++] = (uint16_t)key;
    begin = end;
  }
  t.starts[count] = n;
  t.shift = 0;
  while (((n - 1) >> t.shift) >= kPairBlocks) ++t.shift;
  const I blocks = ((n - 1) >> t.shift) + 1;
  uint32_t k = 0;
  for (I j = 0; j < blocks; ++j) {
    const I q = j << t.shift;
    while (t.starts[k + 1] <= q) ++k;
    t.first[j] = (uint16_t)k;
  }
}

// From this many rows on, the walks advance two rows per read where they can:
// below it the pair table costs more to build than it saves.
constexpr int32_t kPairMin = 1 << 15;

}  // namespace bwts

#endif
