// Inverse transform: the cycles of the stable last-to-first mapping LF are the
// Lyndon words of the output; taken in increasing order of their smallest
// row, each spells its word backwards from the current end of the output.
//
// Following LF is a chain of dependent random reads, which on large inputs
// costs a cache miss per byte. Large inputs therefore cut the cycles into
// segments at sampled rows, walk many segments at once so that their misses
// overlap, place every segment from the samples, and walk them again to
// write. The sampled row of each block of rows sits at a hashed offset: LF of
// periodic and morphic inputs maps evenly spaced rows onto few cycles, which
// left most steps in a handful of long segments walked by one lane. The symbol of row p is the bucket that holds LF(p), so no copy of
// the input is kept and the output may overwrite it.
#include <algorithm>
#include <cstdint>

#include "bwts.h"
#include "forward/alloc.h"
#include "inverse/inverse.h"

namespace bwts {

void row_symbols::build_blocks() {
  const int64_t n = starts[256];
  shift = 0;
  while (((n - 1) >> shift) >= kSymbolBlocks) ++shift;  // the last row has an entry
  const int32_t blocks = (int32_t)(((n - 1) >> shift) + 1);
  // Block starts rise, so the bucket holding each only moves up.
  int c = 0;
  for (int32_t k = 0; k < blocks; ++k) {
    const int32_t q = k << shift;
    while (starts[c + 1] <= q) ++c;
    first[k] = static_cast<uint8_t>(c);
  }
}

namespace {

constexpr int kLanes = 24;            // segments walked at once
constexpr int32_t kVisited = INT32_MIN;
constexpr int32_t kSegmentedMin = 1 << 10;  // below this the plain walk is as fast

// Fills work with LF, and the row-to-symbol tables.
void build_lf(const uint8_t *input, int32_t *work, int32_t n, row_symbols &b) {
  int32_t count[256] = {0};
  for (int32_t i = 0; i < n; ++i) ++count[input[i]];
  int32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    b.starts[c] = sum;
    sum += count[c];
  }
  b.starts[256] = sum;
  int32_t next[256];
  for (int c = 0; c < 256; ++c) next[c] = b.starts[c];
  for (int32_t i = 0; i < n; ++i) work[i] = next[input[i]]++;
  b.build_blocks();
}

// Writes the cycle through row r backwards from output[a]; returns the new a.
inline int32_t walk_cycle(const row_symbols &b, uint8_t *output, int32_t *work, int32_t r,
                          int32_t a) {
  int32_t p = r;
  do {
    const int32_t q = work[p];
    output[a--] = b.symbol_of(q);
    work[p] = -1;
    p = q;
  } while (work[p] >= 0);
  return a;
}

void invert_by_chains(const row_symbols &b, uint8_t *output, int32_t *work, int32_t n) {
  int32_t a = n - 1;
  for (int32_t r = 0; a >= 0; ++r)
    if (work[r] >= 0) a = walk_cycle(b, output, work, r, a);
}

// Runs segments through a pool of kLanes lanes, so that their cache misses
// overlap: the lanes start on samples 0, 1, ... in turn. start(lane, s) puts a
// lane on sample s; step(lane) follows one row and returns false once the
// segment has ended, and the lane then takes the next sample or leaves.
template <class Lane, class Start, class Step>
inline void run_lanes(int32_t samples, Start start, Step step) {
  Lane lane[kLanes];
  // Pointers rather than indices: stepping one spares scaling an index by the
  // lane size at every row.
  Lane *end = lane;  // lanes [lane, end) are active
  int32_t next_sample = 0;
  while (end < lane + kLanes && next_sample < samples) start(*end++, next_sample++);
  while (end > lane) {
    for (Lane *l = lane; l < end;) {
      if (step(*l)) {
        ++l;
      } else if (next_sample < samples) {
        start(*l++, next_sample++);
      } else {
        *l = *--end;
      }
    }
  }
}

// What the first walk finds, per sampled row s (row sample_row(s)): the
// segment of its cycle that runs from it up to, not including, the next
// sampled row.
struct segment_walks {
  int32_t *successor;  // sample that follows the segment
  int32_t *length;     // rows in the segment
  int32_t *min_row;    // smallest row of the segment
  int32_t *min_at;     // steps from the sample to that row
};

// Where each segment's symbols go, for the second walk. It takes the storage
// of the walks' fields: a segment's plan is written only once its own walk
// has been read.
struct segment_plan {
  int32_t *out;         // output position of the segment's first symbol
  int32_t *wrap_after;  // symbols before the jump to wrap_to; 0 when none
  int32_t *wrap_to;     // output position after the jump: the cycle's end
};

// Walks every segment once, recording its length, its successor and its
// smallest row, and marks its rows visited.
void measure_segments(int32_t *work, int32_t samples, const segment_walks &seg) {
  struct lane {
    int32_t sample, p, length, min_row, min_at;
  };
  run_lanes<lane>(
      samples,
      [&](lane &l, int32_t s) {
        l.sample = s;
        l.p = l.min_row = sample_row(s);
        l.length = l.min_at = 0;
        __builtin_prefetch(&work[l.p]);
      },
      [&](lane &l) {
        const int32_t q = work[l.p];
        work[l.p] = q | kVisited;
        ++l.length;
        if (!is_sample(q)) {
          if (q < l.min_row) {
            l.min_row = q;
            l.min_at = l.length;
          }
          l.p = q;
          __builtin_prefetch(&work[q]);
          return true;
        }
        seg.successor[l.sample] = q >> kSampleShift;
        seg.length[l.sample] = l.length;
        seg.min_row[l.sample] = l.min_row;
        seg.min_at[l.sample] = l.min_at;
        return false;
      });
}

// Walks every segment again, writing its symbols downwards from its output
// position (jumping once to the cycle's end where it wraps) and clearing its
// rows to -1.
void write_segments(const row_symbols &b, uint8_t *output, int32_t *work, int32_t samples,
                    const segment_plan &plan) {
  struct lane {
    int32_t p, out, wrap_after, wrap_to;
  };
  run_lanes<lane>(
      samples,
      [&](lane &l, int32_t s) {
        l.p = sample_row(s);
        l.out = plan.out[s];
        l.wrap_after = plan.wrap_after[s];
        l.wrap_to = plan.wrap_to[s];
        __builtin_prefetch(&work[l.p]);
      },
      [&](lane &l) {
        const int32_t q = work[l.p] & INT32_MAX;
        work[l.p] = -1;
        output[l.out--] = b.symbol_of(q);
        if (--l.wrap_after == 0) l.out = l.wrap_to;
        if (is_sample(q)) return false;
        l.p = q;
        __builtin_prefetch(&work[q]);
        return true;
      });
}

// A cycle through at least one sample: its smallest row, the segment that
// holds it and the steps from that segment's sample to it, and its length.
struct cycle {
  int32_t min_row, first, first_at, length;
};

// Plans every segment of cycle c, which ends at output[end].
void place_cycle(const segment_walks &seg, const segment_plan &plan, const cycle &c,
                 int32_t end) {
  // Step index (from the smallest row) of each segment's first row.
  int32_t k = c.first_at == 0 ? 0 : c.length - c.first_at;
  int32_t s = c.first;
  do {
    const int32_t next = seg.successor[s];
    const int32_t len = seg.length[s];
    plan.out[s] = end - k;
    // Only the segment holding the smallest row past its start wraps: after
    // first_at symbols it reaches step 0, the cycle's end.
    plan.wrap_after[s] = s == c.first ? c.first_at : 0;
    plan.wrap_to[s] = end;
    k += len;
    if (k >= c.length) k -= c.length;
    s = next;
  } while (s != c.first);
}

// Follows the successor links once around every cycle of segments; stores a
// record per cycle when out is not null. Returns the number of cycles.
int32_t gather_cycles(const segment_walks &seg, int32_t samples, cycle *out) {
  int32_t count = 0;
  // A negative min_at marks a sample already gathered; restored at the end.
  for (int32_t s0 = 0; s0 < samples; ++s0) {
    if (seg.min_at[s0] < 0) continue;
    cycle c{seg.min_row[s0], s0, seg.min_at[s0], 0};
    int32_t s = s0;
    do {
      if (seg.min_row[s] < c.min_row) {
        c.min_row = seg.min_row[s];
        c.first = s;
        c.first_at = seg.min_at[s];
      }
      c.length += seg.length[s];
      seg.min_at[s] = ~seg.min_at[s];
      s = seg.successor[s];
    } while (s != s0);
    if (out) out[count] = c;
    ++count;
  }
  for (int32_t s = 0; s < samples; ++s) seg.min_at[s] = ~seg.min_at[s];
  return count;
}

bool invert_by_segments(const row_symbols &b, uint8_t *output, int32_t *work, int32_t n) {
  const int32_t samples = sample_count(n);
  int32_t *block = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 4 * (size_t)samples));
  if (!block) return false;
  const segment_walks seg{block, block + samples, block + 2 * (size_t)samples,
                          block + 3 * (size_t)samples};
  measure_segments(work, samples, seg);

  // One record per cycle through a sample, ordered by smallest row. Counted
  // first, so that the records take no more room than there are cycles.
  const int32_t count = gather_cycles(seg, samples, nullptr);
  cycle *cycles = static_cast<cycle *>(mem_alloc(sizeof(cycle) * (size_t)(count ? count : 1)));
  if (!cycles) {
    mem_free(block);
    // Undo the visited marks; the plain walk needs LF intact.
    for (int32_t i = 0; i < n; ++i) work[i] &= INT32_MAX;
    return false;
  }
  gather_cycles(seg, samples, cycles);
  std::sort(cycles, cycles + count,
            [](const cycle &x, const cycle &y) { return x.min_row < y.min_row; });

  // Rows never reached from a sample form short cycles of their own: walk
  // them in row order, interleaved with the sampled cycles by smallest row.
  const segment_plan plan{seg.min_row, seg.min_at, seg.successor};
  int32_t a = n - 1, ci = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (work[r] < 0) continue;
    for (; ci < count && cycles[ci].min_row < r; ++ci) {
      place_cycle(seg, plan, cycles[ci], a);
      a -= cycles[ci].length;
    }
    a = walk_cycle(b, output, work, r, a);
  }
  for (; ci < count; ++ci) {
    place_cycle(seg, plan, cycles[ci], a);
    a -= cycles[ci].length;
  }
  mem_free(cycles);
  write_segments(b, output, work, samples, plan);
  mem_free(block);
  return true;
}

// Reconstruction for n >= 2 with arguments already checked; output may be
// input. Leaves every entry of work at -1.
void bwts_inverse_core(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  row_symbols b;
  build_lf(input, work, n, b);
  // From here on only work is read: the input may be overwritten.
  if (n < kSegmentedMin || !invert_by_segments(b, output, work, n))
    invert_by_chains(b, output, work, n);
}

}  // namespace

}  // namespace bwts

extern "C" int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  if (!input || !output || !work || n < 0) return BWTS_ERROR_ARGUMENT;
  if (n == 0) return BWTS_OK;
  if (n == 1) {
    output[0] = input[0];
    return BWTS_OK;
  }
  bwts::bwts_inverse_core(input, output, work, n);
  return BWTS_OK;
}
