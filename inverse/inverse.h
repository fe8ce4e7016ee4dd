// Internal parts of the inverse transform, exposed for the library's own tests.
#ifndef BWTS_INVERSE_INVERSE_H
#define BWTS_INVERSE_INVERSE_H

#include <cstdint>

namespace bwts {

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
