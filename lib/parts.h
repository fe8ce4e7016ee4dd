// Cutting a range of items into parts that threads take one each, in both
// directions.
#ifndef BWTS_LIB_PARTS_H
#define BWTS_LIB_PARTS_H

#include <cstdint>

#include "lib/threads.h"

namespace bwts {

// Start of part t of [0, n) cut into parts nearly equal pieces, n * t / parts
// rounded down to a multiple of align (a power of two); part parts starts at
// n. Computed so that nothing overflows at the widest n.
template <class I>
inline I part_start(I n, int t, int parts, I align = 1) {
  if (t >= parts) return n;
  const I q = n / parts, r = n % parts;
  return (q * t + r * t / parts) & ~(align - 1);
}

// Calls body(lo, hi) for each part [lo, hi) of [0, n) cut as part_start
// cuts it, part t on task t.
template <class I, class F>
void for_parts(I n, int parts, F &&body, I align = 1) {
  run_tasks(parts, [&](int t) { body(part_start(n, t, parts, align), part_start(n, t + 1, parts, align)); });
}

// Words [*w0, *w1) of a bit vector over positions [0, n] that part t of
// [0, n) owns when the parts are cut at multiples of 64 positions: the last
// part holds the word of bit n too.
template <class I>
inline void part_words(I n, int t, int parts, I *w0, I *w1) {
  *w0 = part_start(n, t, parts, I{64}) >> 6;
  *w1 = (part_start(n, t + 1, parts, I{64}) >> 6) + (t + 1 == parts);
}

// Parts that pay for a range of items, at most threads: each part takes at
// least least items, as starting a thread costs about as much as that.
inline int useful_parts(int64_t items, int64_t least, int threads) {
  const int64_t most = items / least;
  return most < 2 ? 1 : (int)(most < threads ? most : threads);
}

}  // namespace bwts

#endif
