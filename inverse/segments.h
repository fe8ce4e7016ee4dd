// The segmented walk: for large inputs, the cycles of LF are cut into
// segments at the sampled rows, and many segments are walked at once so that
// their cache misses overlap, on several threads where they pay.
#ifndef BWTS_INVERSE_SEGMENTS_H
#define BWTS_INVERSE_SEGMENTS_H

#include <cstdint>

#include "inverse/tables.h"

namespace bwts {

// Writes the output from the work array's entries, on up to threads threads,
// and leaves every entry at -1 of W. Returns false, the entries as they were,
// when its tables cannot be had; the output then holds scrap. An unsigned
// work array cannot have its rows unmarked: it takes every table it needs
// before it walks, so it gives up, if at all, before any row is marked.
template <class I, class W, bool Two>
bool invert_by_segments(const step_symbols<I, Two> &symbols, uint8_t *output, W *work, I n,
                        int threads);

}  // namespace bwts

#endif
