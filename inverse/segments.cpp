// The segmented walk. Every cycle through a sampled row is cut there into
// segments, each running from one sampled row up to the next. The segments
// are walked many at a time (lanes), so that their misses overlap, and their
// symbols staged as they come; the cycles of segments are then ordered by
// their smallest rows, the rows no sample reaches are walked in order, and
// once every row is walked, each segment is copied to its place.
#include "inverse/segments.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "inverse/lanes.h"
#include "inverse/stage.h"
#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {

thread_local uint8_t t_stage_sink[kChunk];

namespace {

constexpr int kLanes = 48;  // segments walked at once
// The walk reports its progress every this many samples (about a million
// rows), from the calling thread's share of the samples.
constexpr int kReportSamples = 1 << 12;
// Rows are scanned for ones no sample reached in slices of this many: few
// rows are left, and a slice that holds one is scanned row by row.
constexpr int kSliceShift = 10;
constexpr int32_t kSlice = 1 << kSliceShift;
constexpr int32_t kGroup = 16;  // rows checked at once within a slice

// What the walk finds, per sampled row s (row sample_row(s)): the segment of
// its cycle that runs from it up to, not including, the next sampled row.
// Its words are those of the work array: every value is a row, a length or a
// sample number below n, so the unsigned 32-bit array's tables stay as small
// as those of the 32-bit one. A staging position alone may pass 2^32 there
// (the spill lies past the output's chunks), and is as wide as the index type.
template <class I, class W>
struct segment_walks {
  W *successor;  // sample that follows the segment
  W *length;     // rows in the segment
  W *min_row;    // smallest row of the segment
  W *min_at;     // steps from the sample to that row
  stage_pos<I> *staged;  // staging position of its first symbol
};

// Where each segment goes in the output, per sampled row, in the arrays of
// the walk that are not needed once the cycles are ordered: its min_row,
// min_at and successor, in that order.
template <class W>
struct segment_places {
  W *to;       // output position of the segment's first symbol, written downwards
  W *wrap_at;  // symbols written there before the segment wraps to its cycle's end, or 0
  W *wrap_to;  // output position of the wrapped part

  template <class I>
  explicit segment_places(const segment_walks<I, W> &seg)
      : to(seg.min_row), wrap_at(seg.min_at), wrap_to(seg.successor) {}
};

// A cycle through at least one sample: its smallest row, the segment that
// holds it and the steps from that segment's sample to it, and its length.
// Once the cycles are ordered and the rest is walked past the smallest row,
// the smallest row gives way to the count of the rest's symbols that go
// before the cycle: a record per sampled cycle stays at four words.
template <class W>
struct cycle {
  union {
    W min_row;      // while the cycles are found and ordered
    W rest_before;  // once walk_rest has passed min_row
  };
  W first, first_at, length;
};

// Units of shift bits needed for n items: n >> shift rounded up, with no
// overflow at the type's largest n.
template <class I>
inline I blocks_of(I n, int shift) {
  return (n >> shift) + ((n & (((I)1 << shift) - 1)) != 0);
}

// The walk's tables in one block: the staging positions, a link per chunk
// (the spill's too), four words per sample, for an unsigned work array room
// for a cycle record per sample, a flag byte per slice of rows, for a signed
// one the sampled row's offset per block of rows, then the spill area last,
// so that a stream overrunning it leaves the block. The wide words come
// first, so that every array is aligned.
template <class I, class W>
struct segment_tables {
  I samples, slices;
  void *block;
  segment_walks<I, W> seg;
  staging_area<I> area;
  cycle<W> *cycles;  // the records' room, for an unsigned work array only
  uint8_t *open;     // per slice of rows: whether some row in it is still to be walked
  // Per block of rows, sample_offset: a load rather than a hash at every
  // step. A last block without a sample has an offset past the end. Not for
  // an unsigned work array, whose tables stay smaller.
  uint8_t *sample_at;

  // One stream per lane of each thread, and the rest's.
  bool take(uint8_t *output, I n, int threads) {
    samples = sample_count(n);
    slices = blocks_of(n, kSliceShift);
    const stage_pos<I> chunks = (stage_pos<I>)blocks_of(n, kChunkShift);
    const stage_pos<I> spill = (stage_pos<I>)threads * kLanes;
    const size_t s = (size_t)samples;
    const size_t wide = s + chunks + spill, words = 4 * s;
    const size_t records = kUnsignedWork<W> ? s : 0;  // a cycle has a sample of its own
    const I blocks = kUnsignedWork<W> ? 0 : blocks_of(n, kSampleShift);
    block = mem_alloc(sizeof(stage_pos<I>) * wide + sizeof(W) * words + sizeof(cycle<W>) * records +
                      (size_t)slices + (size_t)blocks + (size_t)spill * kChunk);
    if (!block) return false;
    stage_pos<I> *staged = static_cast<stage_pos<I> *>(block), *link = staged + s;
    W *word = reinterpret_cast<W *>(link + chunks + spill);  // past every chunk's link
    seg = {word, word + s, word + 2 * s, word + 3 * s, staged};
    cycles = reinterpret_cast<cycle<W> *>(word + 4 * s);
    open = reinterpret_cast<uint8_t *>(cycles + records);
    sample_at = open + slices;
    for (I k = 0; k < blocks; ++k) sample_at[k] = (uint8_t)sample_offset(k);
    area = {output, sample_at + blocks, link, (stage_pos<I>)n, chunks, 0};
    return true;
  }
};

// Walks every segment of samples [first, last) once, staging its symbols and
// recording its length, its successor and its smallest row, and marks its
// rows visited. Each row belongs to one segment, so threads given disjoint
// ranges of samples touch disjoint rows.
// The calling thread reports how far its share has come, as rows of all n:
// the shares are equal, so its share stands for the whole walk.
template <class I, class W, bool Two>
__attribute__((always_inline)) inline void measure_segments(const step_symbols<I, Two> &symbols,
                                                            W *work, I first, I last,
                                                            const segment_walks<I, W> &seg,
                                                            staging_area<I> &area,
                                                            const uint8_t *sample_at, I n) {
  struct lane {
    I sample, p, length, min_row, min_at;
    stage_writer<I> out;
  };
  // The row-to-symbol table's fields, kept in registers (see symbol_at).
  const uint8_t *const first_of_block = symbols.one.first;
  const I *const starts = symbols.one.starts;
  const int shift = symbols.one.shift;
  run_lanes<kLanes>(
      first, last, lane{0, 0, 0, 0, 0, {nullptr, nullptr, 0}},
      [&](lane &l, I s) {
        if (((s - first) & (kReportSamples - 1)) == 0)
          progress_note(BWTS_PHASE_WALK, (int64_t)((double)(s - first) / (double)(last - first) * n));
        l.sample = s;
        l.p = l.min_row = sample_row(s);
        l.length = l.min_at = 0;
        __builtin_prefetch(&work[l.p]);
        // Every segment has a symbol, so a chunk taken here is used.
        if (l.out.ptr == l.out.end) l.out.advance(area);
        seg.staged[s] = l.out.pos(area);
      },
      [&](lane &l) {
        const I e = work[l.p], q = entry<I, Two>::target(e);
        work[l.p] = walked<W>(e);
        if constexpr (Two) {
          l.length += l.out.put_step(area, symbols, e, q);
        } else {
          l.out.put(area, row_symbols<I>::symbol_at(first_of_block, starts, shift, q));
          ++l.length;
        }
        const bool sampled = kUnsignedWork<W> ? is_sample(q)
                                              : (q & kSampleMask) == sample_at[q >> kSampleShift];
        if (!sampled) {
          if (q < l.min_row) {
            l.min_row = q;
            l.min_at = l.length;
          }
          l.p = q;
          __builtin_prefetch(&work[q]);
          return true;
        }
        seg.successor[l.sample] = (W)(q >> kSampleShift);
        seg.length[l.sample] = (W)l.length;
        seg.min_row[l.sample] = (W)l.min_row;
        seg.min_at[l.sample] = (W)l.min_at;
        return false;
      });
}

// Every segment, the samples cut into one part per thread.
template <class I, class W, bool Two>
void walk_segments(const step_symbols<I, Two> &symbols, W *work, I n,
                   segment_tables<I, W> &tables, int threads) {
  for_parts(tables.samples, threads, [&](I lo, I hi) {
    measure_segments(symbols, work, lo, hi, tables.seg, tables.area, tables.sample_at, n);
  });
}

// Follows the successor links once around every cycle of segments; stores a
// record per cycle when out is not null. Returns the number of cycles.
template <class I, class W>
I gather_cycles(const segment_walks<I, W> &seg, I samples, cycle<W> *out) {
  using Bits = typename std::make_unsigned<W>::type;
  I count = 0;
  // A sample already gathered has its successor complemented, which puts it
  // past every sample number in either kind of word (samples stay below
  // 2^24 with unsigned words); restored at the end.
  for (I s0 = 0; s0 < samples; ++s0) {
    if ((Bits)seg.successor[s0] >= (Bits)samples) continue;
    cycle<W> c{{seg.min_row[s0]}, (W)s0, seg.min_at[s0], 0};
    I s = s0;
    do {
      if (seg.min_row[s] < c.min_row) {
        c.min_row = seg.min_row[s];
        c.first = (W)s;
        c.first_at = seg.min_at[s];
      }
      c.length += seg.length[s];
      const W next = seg.successor[s];
      seg.successor[s] = (W)~next;
      s = next;
    } while (s != s0);
    if (out) out[count] = c;
    ++count;
  }
  for (I s = 0; s < samples; ++s) seg.successor[s] = (W)~seg.successor[s];
  return count;
}

// One record per cycle through a sample, ordered by smallest row, or null
// when the records cannot be had. A signed work array counts them first, so
// that the records take no more room than there are cycles; an unsigned one
// has had their room from the start.
template <class I, class W>
cycle<W> *order_cycles(const segment_tables<I, W> &tables, I *count) {
  cycle<W> *cycles = tables.cycles;
  if constexpr (kUnsignedWork<W>) {
    *count = gather_cycles(tables.seg, tables.samples, cycles);
  } else {
    *count = gather_cycles<I, W>(tables.seg, tables.samples, nullptr);
    cycles = static_cast<cycle<W> *>(mem_alloc(sizeof(cycle<W>) * (size_t)(*count ? *count : 1)));
    if (!cycles) return nullptr;
    gather_cycles(tables.seg, tables.samples, cycles);
  }
  std::sort(cycles, cycles + *count,
            [](const cycle<W> &x, const cycle<W> &y) { return x.min_row < y.min_row; });
  return cycles;
}

// Undoes the walk's visited marks, for the plain walk that follows when the
// segmented one gives up (a signed work array only).
template <class I>
void unmark_rows(I *work, I n, int threads) {
  for_parts(n, threads, [&](I lo, I hi) {
    for (I i = lo; i < hi; ++i) work[i] &= std::numeric_limits<I>::max();
  });
}

// Flags the slices of rows that hold a row still to be walked.
template <class I, class W, bool Two>
void find_open_slices(const W *work, I n, segment_tables<I, W> &tables, int threads) {
  for_parts(tables.slices, threads, [&](I lo, I hi) {
    for (I k = lo; k < hi; ++k) {
      const I rows = std::min<I>(kSlice, n - (k << kSliceShift));
      tables.open[k] = any_open_row<W, Two>(work + ((size_t)k << kSliceShift), rows);
    }
  });
}

// The rows no sample reached, staged as one more stream.
template <class I>
struct rest_stream {
  stage_pos<I> start;  // staging position of its first symbol
  I total;             // its symbols
};

// Rows never reached from a sample form short cycles of their own: walks
// them in row order, which is their order in the output, and notes in each
// sampled cycle how much of them comes first. They are usually few: only the
// slices that hold any are scanned.
template <class I, class W, bool Two>
rest_stream<I> walk_rest(const step_symbols<I, Two> &symbols, W *work, I n,
                         segment_tables<I, W> &tables, cycle<W> *cycles, I count) {
  stage_writer<I> out{nullptr, nullptr, 0};
  rest_stream<I> rest{0, 0};
  I ci = 0;
  for (I r = 0; r < n; ++r) {
    // A slice all walked stays so: the walks below take unwalked rows only.
    if ((r & (kSlice - 1)) == 0 && !tables.open[r >> kSliceShift]) {
      if (n - r <= kSlice) break;
      r += kSlice - 1;
      continue;
    }
    // The rest's rows lie scattered: groups of rows are passed at once.
    if ((r & (kGroup - 1)) == 0 && n - r >= kGroup && !any_open_row<W, Two>(work + r, kGroup)) {
      r += kGroup - 1;
      continue;
    }
    if (!open_row<W, Two>(work[r])) continue;
    for (; ci < count && cycles[ci].min_row < r; ++ci) cycles[ci].rest_before = (W)rest.total;
    if (rest.total == 0) {  // its first chunk
      out.advance(tables.area);
      rest.start = out.pos(tables.area);
    }
    I p = r;
    do {
      const I e = work[p], q = entry<I, Two>::target(e);
      rest.total += out.put_step(tables.area, symbols, e, q);
      work[p] = walked<W>(e);
      p = q;
    } while (unwalked(work[p]));
  }
  for (; ci < count; ++ci) cycles[ci].rest_before = (W)rest.total;
  return rest;
}

// Every row is walked: the work array takes the staged bytes of the output's
// chunks, so that they can be copied to their places in the output.
template <class I, class W>
uint8_t *move_stage_to_work(const uint8_t *output, W *work, I n, int threads) {
  uint8_t *in = reinterpret_cast<uint8_t *>(work);
  for_parts(n, threads, [&](I lo, I hi) { std::copy(output + lo, output + hi, in + lo); });
  return in;
}

// Finds where each segment of cycle c goes, the cycle ending at output[end]:
// the position of the segment's first symbol, and for the one segment that
// wraps round to the cycle's end, how many symbols go before that and where
// the rest go.
template <class I, class W>
void aim_cycle(const segment_walks<I, W> &seg, const segment_places<W> &places,
               const cycle<W> &c, I end) {
  const I length = c.length, first = c.first;
  // Step index (from the smallest row) of each segment's first row.
  I k = c.first_at == 0 ? 0 : length - (I)c.first_at;
  I s = first;
  do {
    // Read before places overwrites it: the two share their arrays.
    const I next = seg.successor[s];
    places.to[s] = (W)(end - k);
    // Only the segment holding the smallest row past its start wraps: after
    // first_at symbols it reaches step 0, the cycle's end.
    places.wrap_at[s] = 0;
    if (s == first && c.first_at != 0) {
      places.wrap_at[s] = c.first_at;
      places.wrap_to[s] = (W)end;
    }
    k += seg.length[s];
    if (k >= length) k -= length;
    s = next;
  } while (s != first);
}

// The output from its end: the rest's pieces go in order between the
// cycles, copied at once, and each segment's place is found from its cycle's
// end, so that the segments can then be copied in any order.
template <class I, class W>
void aim_cycles(const segment_tables<I, W> &tables, const uint8_t *in, uint8_t *output, I n,
                const cycle<W> *cycles, I count, const rest_stream<I> &rest) {
  const segment_places<W> places(tables.seg);
  stage_reader<I> rest_from(rest.start);
  I a = n - 1, rest_done = 0;
  for (I ci = 0; ci < count; ++ci) {
    const cycle<W> &c = cycles[ci];
    a = rest_from.copy(tables.area, in, (I)c.rest_before - rest_done, output, a);
    rest_done = c.rest_before;
    aim_cycle(tables.seg, places, c, a);
    a -= (I)c.length;
  }
  rest_from.copy(tables.area, in, rest.total - rest_done, output, a);
}

// Copies the segments to the places aim_cycles found, the samples cut into
// one part per thread. in holds the staged bytes of the output's chunks.
template <class I, class W>
void place_segments(const segment_tables<I, W> &tables, const uint8_t *in, uint8_t *output,
                    int threads) {
  const segment_places<W> places(tables.seg);
  for_parts(tables.samples, threads, [&](I lo, I hi) {
    for (I s = lo; s < hi; ++s) {
      stage_reader<I> from(tables.seg.staged[s]);
      const I len = tables.seg.length[s], wrap = places.wrap_at[s];
      if (wrap != 0) {
        from.copy(tables.area, in, wrap, output, places.to[s]);
        from.copy(tables.area, in, len - wrap, output, places.wrap_to[s]);
      } else {
        from.copy(tables.area, in, len, output, places.to[s]);
      }
    }
  });
}

template <class I, class W>
void clear_work(W *work, I n, int threads) {
  for_parts(n, threads, [&](I lo, I hi) { std::fill(work + lo, work + hi, (W)-1); });
}

}  // namespace

template <class I, class W, bool Two>
bool invert_by_segments(const step_symbols<I, Two> &symbols, uint8_t *output, W *work, I n,
                        int threads) {
  segment_tables<I, W> tables;
  if (!tables.take(output, n, threads)) return false;
  walk_segments(symbols, work, n, tables, threads);
  I count;
  cycle<W> *cycles = order_cycles(tables, &count);
  if constexpr (!kUnsignedWork<W>) {
    if (!cycles) {
      mem_free(tables.block);
      // The staged symbols in output are simply overwritten.
      unmark_rows(work, n, threads);
      return false;
    }
  }
  find_open_slices<I, W, Two>(work, n, tables, threads);
  const rest_stream<I> rest = walk_rest(symbols, work, n, tables, cycles, count);
  const uint8_t *in = move_stage_to_work(output, work, n, threads);
  aim_cycles(tables, in, output, n, cycles, count, rest);
  place_segments(tables, in, output, threads);
  clear_work(work, n, threads);
  if constexpr (!kUnsignedWork<W>) mem_free(cycles);
  mem_free(tables.block);
  return true;
}

#define BWTS_INVERT_BY_SEGMENTS(I, W, Two)                                                  \
  template bool invert_by_segments<I, W, Two>(const step_symbols<I, Two> &, uint8_t *, W *, I, \
                                              int);
BWTS_INVERT_BY_SEGMENTS(int32_t, int32_t, false)
BWTS_INVERT_BY_SEGMENTS(int32_t, int32_t, true)
BWTS_INVERT_BY_SEGMENTS(int64_t, int64_t, false)
BWTS_INVERT_BY_SEGMENTS(int64_t, int64_t, true)
BWTS_INVERT_BY_SEGMENTS(int64_t, uint32_t, false)
#undef BWTS_INVERT_BY_SEGMENTS

}  // namespace bwts
