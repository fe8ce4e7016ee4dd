// Inverse transform: the cycles of the stable last-to-first mapping LF are the
// Lyndon words of the output; taken in increasing order of their smallest
// row, each spells its word backwards from the current end of the output.
//
// Following LF is a chain of dependent random reads, which on large inputs
// costs a cache miss per byte. Large inputs therefore cut the cycles into
// segments at sampled rows, walk many segments at once so that their misses
// overlap, place every segment from the samples, and walk them again to
// write. The symbol of row p is the bucket that holds LF(p), so no copy of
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

constexpr int32_t kSampleShift = 8;  // one sampled row in 256
constexpr int32_t kSampleMask = (1 << kSampleShift) - 1;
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

// Per sampled row s (row s << kSampleShift): the segment of its cycle that
// runs from it up to, not including, the next sampled row.
struct segments {
  int32_t *next;     // sample that follows the segment; later: wrap target
  int32_t *length;   // rows in the segment
  int32_t *min_row;  // smallest row of the segment; later: output position
  int32_t *min_at;   // steps from the sample to that row; later: steps before wrap
};

// Walks every segment once, kLanes at a time, recording its length, its
// successor and its smallest row, and marks its rows visited.
void measure_segments(int32_t *work, int32_t samples, segments seg) {
  int32_t s_[kLanes], p_[kLanes], len_[kLanes], min_[kLanes], at_[kLanes];
  int active = 0;
  int32_t next_sample = 0;
  while (active < kLanes && next_sample < samples) {
    const int32_t s = next_sample++;
    s_[active] = s;
    p_[active] = min_[active] = s << kSampleShift;
    len_[active] = at_[active] = 0;
    ++active;
  }
  while (active > 0) {
    for (int l = 0; l < active;) {
      const int32_t p = p_[l];
      const int32_t q = work[p];
      work[p] = q | kVisited;
      const int32_t len = len_[l] + 1;
      if ((q & kSampleMask) != 0) {
        if (q < min_[l]) {
          min_[l] = q;
          at_[l] = len;
        }
        p_[l] = q;
        len_[l] = len;
        __builtin_prefetch(&work[q]);
        ++l;
        continue;
      }
      const int32_t s = s_[l];
      seg.next[s] = q >> kSampleShift;
      seg.length[s] = len;
      seg.min_row[s] = min_[l];
      seg.min_at[s] = at_[l];
      if (next_sample < samples) {
        const int32_t t = next_sample++;
        s_[l] = t;
        p_[l] = min_[l] = t << kSampleShift;
        len_[l] = at_[l] = 0;
        __builtin_prefetch(&work[p_[l]]);
        ++l;
      } else {
        --active;
        s_[l] = s_[active];
        p_[l] = p_[active];
        len_[l] = len_[active];
        min_[l] = min_[active];
        at_[l] = at_[active];
      }
    }
  }
}

// Walks every segment again, kLanes at a time, writing its symbols downwards
// from its output position (jumping once to the cycle's end where it wraps)
// and clearing its rows to -1.
void write_segments(const row_symbols &b, uint8_t *output, int32_t *work, int32_t samples,
                    segments seg) {
  int32_t p_[kLanes], pos_[kLanes], wrap_[kLanes], to_[kLanes];
  int active = 0;
  int32_t next_sample = 0;
  auto start = [&](int l, int32_t s) {
    p_[l] = s << kSampleShift;
    pos_[l] = seg.min_row[s];
    wrap_[l] = seg.min_at[s];
    to_[l] = seg.next[s];
    __builtin_prefetch(&work[p_[l]]);
  };
  while (active < kLanes && next_sample < samples) start(active++, next_sample++);
  while (active > 0) {
    for (int l = 0; l < active;) {
      const int32_t p = p_[l];
      const int32_t q = work[p] & INT32_MAX;
      work[p] = -1;
      output[pos_[l]--] = b.symbol_of(q);
      if (--wrap_[l] == 0) pos_[l] = to_[l];
      if ((q & kSampleMask) != 0) {
        p_[l] = q;
        __builtin_prefetch(&work[q]);
        ++l;
      } else if (next_sample < samples) {
        start(l++, next_sample++);
      } else {
        --active;
        p_[l] = p_[active];
        pos_[l] = pos_[active];
        wrap_[l] = wrap_[active];
        to_[l] = to_[active];
      }
    }
  }
}

// Gives each segment of the cycle whose smallest row lies in segment first
// (at step first_at) its output position, the cycle ending at output[end].
void place_cycle(segments seg, int32_t first, int32_t first_at, int32_t cycle_len, int32_t end) {
  // Step index (from the smallest row) of each segment's first row.
  int32_t k = first_at == 0 ? 0 : cycle_len - first_at;
  int32_t s = first;
  do {
    const int32_t next = seg.next[s];
    const int32_t len = seg.length[s];
    seg.min_row[s] = end - k;
    if (s == first && first_at != 0) {
      seg.min_at[s] = first_at;  // wraps to the cycle's end after first_at rows
      seg.next[s] = end;
    } else {
      seg.min_at[s] = 0;
      seg.next[s] = -1;
    }
    k += len;
    if (k >= cycle_len) k -= cycle_len;
    seg.length[s] = -1;  // placed
    s = next;
  } while (s != first);
}

struct cycle {
  int32_t min_row, first, first_at, length;
};

// Follows the successor links once around every cycle of segments; stores a
// record per cycle when out is not null. Returns the number of cycles.
int32_t gather_cycles(segments seg, int32_t samples, cycle *out) {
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
      s = seg.next[s];
    } while (s != s0);
    if (out) out[count] = c;
    ++count;
  }
  for (int32_t s = 0; s < samples; ++s) seg.min_at[s] = ~seg.min_at[s];
  return count;
}

bool invert_by_segments(const row_symbols &b, uint8_t *output, int32_t *work, int32_t n) {
  const int32_t samples = (int32_t)(((int64_t)n + kSampleMask) >> kSampleShift);
  int32_t *block = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 4 * (size_t)samples));
  if (!block) return false;
  segments seg{block, block + samples, block + 2 * (size_t)samples, block + 3 * (size_t)samples};
  measure_segments(work, samples, seg);

  // One record per cycle through a sample: its smallest row, where that row
  // lies, and its length; ordered by smallest row. Counted first, so that the
  // records take no more room than there are cycles.
  int32_t count = gather_cycles(seg, samples, nullptr);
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
  int32_t a = n - 1, ci = 0;
  for (int32_t r = 0; r < n; ++r) {
    if (work[r] < 0) continue;
    while (ci < count && cycles[ci].min_row < r) {
      place_cycle(seg, cycles[ci].first, cycles[ci].first_at, cycles[ci].length, a);
      a -= cycles[ci++].length;
    }
    a = walk_cycle(b, output, work, r, a);
  }
  for (; ci < count; ++ci) {
    place_cycle(seg, cycles[ci].first, cycles[ci].first_at, cycles[ci].length, a);
    a -= cycles[ci].length;
  }
  mem_free(cycles);
  write_segments(b, output, work, samples, seg);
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
