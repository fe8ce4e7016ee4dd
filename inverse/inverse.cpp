// Inverse transform: the cycles of the stable last-to-first mapping LF are the
// Lyndon words of the output; taken in increasing order of their smallest
// row, each spells its word backwards from the current end of the output.
//
// Following LF is a chain of dependent random reads, which on large inputs
// costs a cache miss per byte. Large inputs therefore cut the cycles into
// segments at sampled rows and walk many segments at once so that their
// misses overlap (segments.cpp). The sampled row of each block of rows sits
// at a hashed offset: LF of periodic and morphic inputs maps evenly spaced
// rows onto few cycles, which left most steps in a handful of long segments
// walked by one lane. The symbol of row p is the bucket that holds LF(p), so
// no copy of the input is kept and the output may overwrite it. Once the
// work array outgrows the cache (two_row_min_bytes) and where the input's
// symbol pairs are few enough, each read takes the walk two rows on (see
// entry in tables.h), which nearly halves the misses, on every thread; in
// the cache, the one-row walk's fewer instructions win.
//
// The unsigned 32-bit work array (inputs up to 2^32 - 1 bytes) takes the same
// walks one row a step, its rows counted in int64_t: its entries have no room
// for the two-row walk's flags.
//
// This file chooses the walk and its tables; tables.cpp builds them.
#include <algorithm>
#include <cstdint>

#include "bwts.h"
#include "inverse/inverse.h"
#include "inverse/segments.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/threads.h"

namespace bwts {

// Threads from 8 Mi rows, 4 Mi each. On the shared two-core machine of
// BENCHMARKS.md (load 5-9), two threads against one ran 1.3-5.9x as long at
// 128 Ki - 1 Mi rows and 1.1-1.6x at 2-4 Mi; from 8 Mi, 0.8-1.3x from run to
// run.
int32_t g_min_samples_per_thread = 1 << 14;

namespace {

constexpr int32_t kSegmentedMin = 1 << 10;  // below this the plain walk is as fast
// Writes the cycle through row r backwards from output[a]; returns the new a.
// r is its smallest row.
template <class I, class W, bool Two>
inline I walk_cycle(const step_symbols<I, Two> &symbols, uint8_t *output, W *work, I r, I a) {
  using E = entry<I, Two>;
  I p = r;
  do {
    const I e = work[p], q = E::target(e);
    if (E::single(e)) {
      output[a--] = symbols.one.symbol_of(q);
    } else {
      const uint16_t w = symbols.two->of(q);
      output[a] = (uint8_t)w;
      output[a - 1] = (uint8_t)(w >> 8);
      a -= 2;
    }
    work[p] = walked<W>(e);
    p = q;
  } while (unwalked(work[p]));
  return a;
}

// The plain walk: one cycle after another, on one thread.
template <class I, class W, bool Two>
void invert_by_chains(const step_symbols<I, Two> &symbols, uint8_t *output, W *work, I n) {
  I a = n - 1;
  // Rows are taken in order, so a cycle is entered at its smallest row.
  for (I r = 0; a >= 0; ++r)
    if (open_row<W, Two>(work[r])) a = walk_cycle(symbols, output, work, r, a);
  // Walked rows keep their entries under the mark, and the double steps
  // passed rows without marking them.
  if (!kUnsignedWork<W>) std::fill(work, work + n, (W)-1);
}

// Walks the segments, or the plain chains when the segments' tables cannot
// be had.
template <class I, class W, bool Two>
void invert_by_walks(const step_symbols<I, Two> &symbols, uint8_t *output, W *work, I n,
                     int threads) {
  if (!invert_by_segments(symbols, output, work, n, threads))
    invert_by_chains(symbols, output, work, n);
}

// Threads that pay for an input of n bytes: each takes enough samples that
// starting it costs little beside its walk.
template <class I>
int useful_threads(I n, int32_t threads) {
  return useful_parts(sample_count(n), g_min_samples_per_thread, thread_count(threads));
}

// Two rows a step where the input's pairs pay for their table (or the
// two-row walk is forced), one row a step otherwise, on up to threads
// threads. Returns false, nothing done, when the pair table cannot be had.
template <class I>
bool invert_by_pairs(const uint8_t *input, uint8_t *output, I *work, I n, row_symbols<I> &b,
                     int threads) {
  void *block = mem_alloc(pair_table<I>::bytes());
  if (!block) return false;
  pair_table<I> t;
  t.place(block);
  count_pairs(input, n, b, t);
  const bool two = g_walk_choice == walk_choice::two_rows || pairs_pay(t, n);
  if (two) {
    build_two(input, work, n, b, t);
    invert_by_walks(step_symbols<I, true>{b, &t}, output, work, n, threads);
  }
  mem_free(block);
  if (two) return true;
  build_lf(input, work, n, b, threads);
  invert_by_walks(step_symbols<I, false>{b, nullptr}, output, work, n, threads);
  return true;
}

// Reconstruction for n >= 2 with arguments already checked; output may be
// input. Leaves every entry of work at -1 of W.
template <class I, class W>
void inverse_core(const uint8_t *input, uint8_t *output, W *work, I n, int32_t threads) {
  row_symbols<I> b;
  // Once the tables are built only work is read: the input may be overwritten.
  const auto one_row_by_chains = [&] {
    build_lf(input, work, n, b, 1);
    invert_by_chains(step_symbols<I, false>{b, nullptr}, output, work, n);
  };
  if (n < kSegmentedMin) {
    one_row_by_chains();
    return;
  }
  const int used = useful_threads(n, threads);
  if constexpr (!kUnsignedWork<W>) {
    if (two_rows_may_pay(n)) {
      // Without the pair table, the segmented walk's tables would not be had
      // either.
      if (!invert_by_pairs(input, output, work, n, b, used)) one_row_by_chains();
      return;
    }
  }
  build_lf(input, work, n, b, used);
  invert_by_walks(step_symbols<I, false>{b, nullptr}, output, work, n, used);
}

}  // namespace

template <class I, class W>
void inverse_transform(const uint8_t *input, uint8_t *output, W *work, I n, int32_t threads) {
  if (n <= 1) {
    if (n == 1) output[0] = input[0];
    return;
  }
  inverse_core(input, output, work, n, threads);
}

template void inverse_transform(const uint8_t *, uint8_t *, int32_t *, int32_t, int32_t);
template void inverse_transform(const uint8_t *, uint8_t *, int64_t *, int64_t, int32_t);
template void inverse_transform(const uint8_t *, uint8_t *, uint32_t *, int64_t, int32_t);

}  // namespace bwts
