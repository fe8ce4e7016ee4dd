// Internal parts of the inverse transform, exposed for the library's own tests.
// Everything that holds a row number or a length is a template over the index
// type: int32_t for inputs below 2^31 bytes, int64_t for larger ones.
#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <cstdint>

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

}  // namespace bwts

#endif
