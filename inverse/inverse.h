// Internal parts of the inverse transform, exposed for the library's own tests.
#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <cstdint>

namespace bwts {

// One sampled row in each block of 256 rows; the segmented walk cuts the
// cycles there.
constexpr int32_t kSampleShift = 8;
constexpr int32_t kSampleMask = (1 << kSampleShift) - 1;

// The segmented walk stages decoded symbols in chunks of 1 << kChunkShift
// bytes.
constexpr int kChunkShift = 10;

// Offset of the sampled row within block s (rows s << kSampleShift onwards):
// a mix of s, so that sampled rows share no spacing with the input's
// structure. In a last, partial block it may fall past the end: that block
// then has no sample.
inline int32_t sample_offset(int32_t s) {
  uint32_t h = (uint32_t)s * 0x9e3779b1u;
  h ^= h >> 15;
  h *= 0x85ebca77u;
  return (int32_t)(h >> (32 - kSampleShift));
}

inline int32_t sample_row(int32_t s) { return (s << kSampleShift) + sample_offset(s); }

inline bool is_sample(int32_t q) {
  return (q & kSampleMask) == sample_offset(q >> kSampleShift);
}

// Blocks whose sampled row lies below n.
inline int32_t sample_count(int32_t n) {
  const int32_t blocks = (int32_t)(((int64_t)n + kSampleMask) >> kSampleShift);
  const int64_t last = ((int64_t)(blocks - 1) << kSampleShift) + sample_offset(blocks - 1);
  return last < n ? blocks : blocks - 1;
}

// Entries of the coarse row-to-symbol table: small enough to stay in cache.
constexpr int32_t kSymbolBlocks = 4096;

// Bucket starts of the sorted first column, and a coarse table that finds the
// bucket of a row in one or two steps: the symbol of row p is the bucket that
// holds LF(p).
struct row_symbols {
  int32_t starts[257];  // starts[c] = rows before bucket c; starts[256] = n >= 1
  int shift;            // rows per block = 1 << shift
  // Symbol of the first row of each block of rows. Last, so that an entry
  // past the table cannot land on the fields above.
  uint8_t first[kSymbolBlocks];

  // Fills shift and first from starts.
  void build_blocks();

  uint8_t symbol_of(int32_t q) const {
    int c = first[q >> shift];
    while (starts[c + 1] <= q) ++c;
    return static_cast<uint8_t>(c);
  }
};

}  // namespace bwts

#endif
