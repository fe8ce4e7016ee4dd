// Inverse transform: the cycles of the stable last-to-first mapping LF are the
// Lyndon words of the output; taken in increasing order of their smallest
// row, each spells its word backwards from the current end of the output.
//
// Following LF is a chain of dependent random reads, which on large inputs
// costs a cache miss per byte. Large inputs therefore cut the cycles into
// segments at sampled rows and walk many segments at once so that their
// misses overlap, staging each segment's symbols as they come; once every row
// is walked, the segments are placed from the samples and their symbols
// copied there. The sampled row of each block of rows sits at a hashed
// offset: LF of periodic and morphic inputs maps evenly spaced rows onto few
// cycles, which left most steps in a handful of long segments walked by one
// lane. The symbol of row p is the bucket that holds LF(p), so no copy of the
// input is kept and the output may overwrite it. On one thread, where the
// input's symbol pairs are few enough, each read takes the walk two rows on
// (see entry in inverse.h), which nearly halves the misses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "bwts.h"
#include "lib/alloc.h"
#include "lib/threads.h"
#include "inverse/inverse.h"

namespace bwts {

namespace {

constexpr int kLanes = 48;  // segments walked at once
constexpr int32_t kSegmentedMin = 1 << 10;  // below this the plain walk is as fast
// Fewer samples than this per thread, and starting the thread costs about as
// much as its share of the walk.
constexpr int32_t kMinSamplesPerThread = 16;
// Rows are scanned for ones no sample reached in slices of this many.
constexpr int kSliceShift = 16;
constexpr int32_t kSlice = 1 << kSliceShift;

// Rows [lo, hi) of task t when n rows are cut into tasks nearly equal parts:
// n * t / tasks, computed so that it cannot overflow at the widest n.
template <class I>
inline I part_start(I n, int t, int tasks) {
  return (I)((int64_t)n / tasks * t + (int64_t)n % tasks * t / tasks);
}

// Fills work with LF on one thread, the row-to-symbol table already built.
template <class I>
void number_rows(const uint8_t *input, I *work, I n, const row_symbols<I> &b) {
  I next[256];
  for (int c = 0; c < 256; ++c) next[c] = b.starts[c];
  for (I i = 0; i < n; ++i) work[i] = next[input[i]]++;
}

// Fills work with LF, and the row-to-symbol tables. With several threads,
// each counts its slice of the input, and then numbers its occurrences of
// each byte after those of the slices before it: the same LF.
template <class I>
void build_lf(const uint8_t *input, I *work, I n, row_symbols<I> &b, int threads) {
  // The counts are not on the stack: the caller's thread may have a small one.
  using counts = I[256];
  counts *count =
      threads > 1 ? static_cast<counts *>(mem_zalloc(sizeof(counts) * (size_t)threads)) : nullptr;
  if (!count) {
    I one[256];
    count_bytes(input, n, one);
    b.build_from_counts(one);
    number_rows(input, work, n, b);
    return;
  }
  run_tasks(threads, [&](int t) {
    I *own = count[t];
    const I hi = part_start(n, t + 1, threads);
    for (I i = part_start(n, t, threads); i < hi; ++i) ++own[input[i]];
  });
  I sum = 0;
  for (int c = 0; c < 256; ++c) {
    b.starts[c] = sum;
    for (int t = 0; t < threads; ++t) {
      const I k = count[t][c];
      count[t][c] = sum;  // now the first row of t's occurrences of c
      sum += k;
    }
  }
  b.starts[256] = sum;
  run_tasks(threads, [&](int t) {
    I next[256];
    for (int c = 0; c < 256; ++c) next[c] = count[t][c];
    const I hi = part_start(n, t + 1, threads);
    for (I i = part_start(n, t, threads); i < hi; ++i) work[i] = next[input[i]]++;
  });
  mem_free(count);
  b.build_blocks();
}

// The symbols of the rows a walk steps to.
template <class I, bool Two>
struct step_symbols {
  const row_symbols<I> &one;
  const pair_table<I> *two;
};

// Writes the cycle through row r backwards from output[a]; returns the new a.
// r is its smallest row.
template <class I, bool Two>
inline I walk_cycle(const step_symbols<I, Two> &sy, uint8_t *output, I *work, I r, I a) {
  using E = entry<I, Two>;
  I p = r;
  do {
    const I e = work[p], q = E::target(e);
    if (E::single(e)) {
      output[a--] = sy.one.symbol_of(q);
    } else {
      const uint16_t w = sy.two->of(q);
      output[a] = (uint8_t)w;
      output[a - 1] = (uint8_t)(w >> 8);
      a -= 2;
    }
    work[p] = -1;
    p = q;
  } while (work[p] >= 0);
  return a;
}

template <class I, bool Two>
void invert_by_chains(const step_symbols<I, Two> &sy, uint8_t *output, I *work, I n) {
  I a = n - 1;
  // Rows are taken in order, so a cycle is entered at its smallest row.
  for (I r = 0; a >= 0; ++r)
    if (entry<I, Two>::open(work[r])) a = walk_cycle(sy, output, work, r, a);
  // The rows the double steps passed.
  if (Two) std::fill(work, work + n, (I)-1);
}

// Runs segments through a pool of kLanes lanes, so that their cache misses
// overlap: the lanes start on samples first, first + 1, ... up to last in
// turn. start(lane, s) puts a lane on sample s; step(lane) follows one row and
// returns false once the segment has ended, and the lane then takes the next
// sample or leaves.
template <class I, class Lane, class Start, class Step>
__attribute__((always_inline)) inline void run_lanes(I first, I last, Lane init, Start start, Step step) {
  Lane lane[kLanes];
  for (Lane &l : lane) l = init;
  // Pointers rather than indices: stepping one spares scaling an index by the
  // lane size at every row.
  Lane *end = lane;  // lanes [lane, end) are active
  I next_sample = first;
  while (end < lane + kLanes && next_sample < last) start(*end++, next_sample++);
  while (end > lane) {
    for (Lane *l = lane; l < end;) {
      if (step(*l)) {
        ++l;
      } else if (next_sample < last) {
        start(*l++, next_sample++);
      } else {
        *l = *--end;
      }
    }
  }
}

// The decoded symbols are staged in the output buffer, which is free once LF
// is built, in chunks of kChunk bytes: each stream (a lane, then the rest)
// fills chunks taken in turn, and a full chunk links to the next one of the
// same stream. Every chunk taken is full but the last one of each stream, at
// most kLanes per thread plus one, so that many chunks past the output's own,
// from a private spill area, always suffice. Threads take chunks from one
// shared counter: a chunk is 1 KiB of symbols, so they seldom meet there.
constexpr uint32_t kChunk = 1u << kChunkShift;

// Staged bytes are named by a position: chunk << kChunkShift plus the offset
// in the chunk, an unsigned number as wide as the index type (the spill's
// chunks lie past the output's). The last chunk of the output may be short.
template <class I>
struct stage {
  using U = typename std::make_unsigned<I>::type;
  uint8_t *out, *spill;
  U *link;  // per full chunk: position where its stream goes on
  U n, chunks, next_chunk;  // chunks: those of the output

  U size(U chunk) const { return chunk + 1 == chunks ? n - (chunk << kChunkShift) : kChunk; }
  // Where chunk's bytes are, given where the output's chunks are.
  uint8_t *base(uint8_t *in, U chunk) const {
    return chunk < chunks ? in + ((size_t)chunk << kChunkShift)
                          : spill + ((size_t)(chunk - chunks) << kChunkShift);
  }
};

// Writes one stream; end is null before its first chunk.
template <class I>
struct stage_writer {
  using U = typename stage<I>::U;
  uint8_t *ptr, *end;
  U chunk;

  U pos(const stage<I> &st) const {
    return (chunk << kChunkShift) + (U)(ptr - st.base(st.out, chunk));
  }
  void go_to(const stage<I> &st, U pos) {
    chunk = pos >> kChunkShift;
    uint8_t *b = st.base(st.out, chunk);
    ptr = b + (pos & (kChunk - 1));
    end = b + st.size(chunk);
  }
  // Moves on from a full chunk (or none yet) to a fresh one.
  void advance(stage<I> &st) {
    const U fresh = __atomic_fetch_add(&st.next_chunk, (U)1, __ATOMIC_RELAXED) << kChunkShift;
    if (end) st.link[chunk] = fresh;
    go_to(st, fresh);
  }
  void put(stage<I> &st, uint8_t x) {
    if (ptr == end) advance(st);
    *ptr++ = x;
  }
  // The symbols of one step to row q; returns their count. A single step's
  // symbol is the first of q's pair: two bytes are stored either way, and
  // the pointer moves by one or two, so that no branch depends on the kind
  // of step.
  template <bool Two>
  I put_step(stage<I> &st, const step_symbols<I, Two> &sy, I e, I q) {
    if (!Two) {
      put(st, sy.one.symbol_of(q));
      return 1;
    }
    const uint32_t w = sy.two->of(q);
    const uint32_t single = (e & entry<I, Two>::kSingle) != 0;
    const uint32_t v = w >> (8 * single);
    if (end - ptr >= 2) {
      ptr[0] = (uint8_t)v;
      ptr[1] = (uint8_t)(v >> 8);
      ptr += 2 - single;
    } else {
      put(st, (uint8_t)v);
      if (!single) put(st, (uint8_t)(v >> 8));
    }
    return (I)(2 - single);
  }
};

// Reads one stream from a position; the output's chunks are read at in.
template <class I>
struct stage_reader {
  using U = typename stage<I>::U;
  U chunk;
  uint32_t offset;

  explicit stage_reader(U pos) : chunk(pos >> kChunkShift), offset((uint32_t)(pos & (kChunk - 1))) {}

  // Copies count bytes downwards from output[hi], since the walks decode
  // backwards; returns the next output position.
  I copy(const stage<I> &st, const uint8_t *in, I count, uint8_t *output, I hi) {
    while (count > 0) {
      const uint32_t size = (uint32_t)st.size(chunk);
      if (offset == size) {
        *this = stage_reader(st.link[chunk]);
        continue;
      }
      const I take = std::min<I>(count, (I)(size - offset));
      const uint8_t *src = st.base(const_cast<uint8_t *>(in), chunk) + offset;
      uint8_t *dst = output + hi;
      // Eight bytes at a time, reversed by a byte swap: a reversing byte
      // loop is not vectorised.
      I i = 0;
      for (; i + 8 <= take; i += 8) {
        uint64_t v;
        std::memcpy(&v, src + i, 8);
        v = __builtin_bswap64(v);
        std::memcpy(dst - i - 7, &v, 8);
      }
      for (; i < take; ++i) dst[-i] = src[i];
      offset += (uint32_t)take;
      hi -= take;
      count -= take;
    }
    return hi;
  }
};

// What the walk finds, per sampled row s (row sample_row(s)): the segment of
// its cycle that runs from it up to, not including, the next sampled row.
template <class I>
struct segment_walks {
  I *successor;  // sample that follows the segment
  I *length;     // rows in the segment
  I *min_row;    // smallest row of the segment
  I *min_at;     // steps from the sample to that row
  typename stage<I>::U *staged;  // staging position of its first symbol
};

// Walks every segment of samples [first, last) once, staging its symbols and
// recording its length, its successor and its smallest row, and marks its
// rows visited. Each row belongs to one segment, so threads given disjoint
// ranges of samples touch disjoint rows.
template <class I, bool Two>
__attribute__((always_inline)) inline void measure_segments(const step_symbols<I, Two> &sy, I *work,
                                                            I first, I last, const segment_walks<I> &seg,
                                                            stage<I> &st) {
  struct lane {
    I sample, p, length, min_row, min_at;
    stage_writer<I> out;
  };
  run_lanes(
      first, last, lane{0, 0, 0, 0, 0, {nullptr, nullptr, 0}},
      [&](lane &l, I s) {
        l.sample = s;
        l.p = l.min_row = sample_row(s);
        l.length = l.min_at = 0;
        __builtin_prefetch(&work[l.p]);
        // Every segment has a symbol, so a chunk taken here is used.
        if (l.out.ptr == l.out.end) l.out.advance(st);
        seg.staged[s] = l.out.pos(st);
      },
      [&](lane &l) {
        const I e = work[l.p], q = entry<I, Two>::target(e);
        work[l.p] = e | kVisited<I>;
        l.length += l.out.put_step(st, sy, e, q);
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

// A cycle through at least one sample: its smallest row, the segment that
// holds it and the steps from that segment's sample to it, and its length.
// Once the cycles are ordered and the rest is walked past the smallest row,
// that field takes the count of the rest's symbols before the cycle: a
// record per sampled cycle stays at four index words.
template <class I>
struct cycle {
  union {
    I min_row;
    I rest_before;
  };
  I first, first_at, length;
};

// Finds where each segment of cycle c goes, the cycle ending at
// output[end]: min_row takes the output position of the segment's first
// symbol (the segment is written downwards from there), min_at the count of
// symbols that go there before the segment wraps to the cycle's end, or 0,
// and successor, once followed, the position of the wrapped part.
template <class I>
void aim_cycle(const segment_walks<I> &seg, const cycle<I> &c, I end) {
  // Step index (from the smallest row) of each segment's first row.
  I k = c.first_at == 0 ? 0 : c.length - c.first_at;
  I s = c.first;
  do {
    const I next = seg.successor[s];
    seg.min_row[s] = end - k;
    // Only the segment holding the smallest row past its start wraps: after
    // first_at symbols it reaches step 0, the cycle's end.
    seg.min_at[s] = 0;
    if (s == c.first && c.first_at != 0) {
      seg.min_at[s] = c.first_at;
      seg.successor[s] = end;
    }
    k += seg.length[s];
    if (k >= c.length) k -= c.length;
    s = next;
  } while (s != c.first);
}

// Copies the segments of samples [first, last) to the places aim_cycle
// found. in holds the staged bytes of the output's chunks.
template <class I>
void place_segments(const segment_walks<I> &seg, const stage<I> &st, const uint8_t *in,
                    uint8_t *output, I first, I last) {
  for (I s = first; s < last; ++s) {
    stage_reader<I> from(seg.staged[s]);
    const I len = seg.length[s], wrap = seg.min_at[s];
    if (wrap != 0) {
      from.copy(st, in, wrap, output, seg.min_row[s]);
      from.copy(st, in, len - wrap, output, seg.successor[s]);
    } else {
      from.copy(st, in, len, output, seg.min_row[s]);
    }
  }
}

// Follows the successor links once around every cycle of segments; stores a
// record per cycle when out is not null. Returns the number of cycles.
template <class I>
I gather_cycles(const segment_walks<I> &seg, I samples, cycle<I> *out) {
  I count = 0;
  // A negative min_at marks a sample already gathered; restored at the end.
  for (I s0 = 0; s0 < samples; ++s0) {
    if (seg.min_at[s0] < 0) continue;
    cycle<I> c{{seg.min_row[s0]}, s0, seg.min_at[s0], 0};
    I s = s0;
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
  for (I s = 0; s < samples; ++s) seg.min_at[s] = ~seg.min_at[s];
  return count;
}

// Units of shift bits needed for n items: n >> shift rounded up, with no
// overflow at the type's largest n.
template <class I>
inline I blocks_of(I n, int shift) {
  return (n >> shift) + ((n & (((I)1 << shift) - 1)) != 0);
}

template <class I, bool Two>
bool invert_by_segments(const step_symbols<I, Two> &sy, uint8_t *output, I *work, I n, int threads) {
  using E = entry<I, Two>;
  using U = typename stage<I>::U;
  const I samples = sample_count(n);
  const U chunks = (U)blocks_of(n, kChunkShift);
  // Five words per sample, a link per chunk (the spill's too), a flag per
  // slice of rows, then the spill area last, so that a stream overrunning it
  // leaves the block. Every word is as wide as the index type.
  const U spill = (U)threads * kLanes + 1;
  const I slices = blocks_of(n, kSliceShift);
  const size_t words = 5 * (size_t)samples + chunks + spill + (size_t)slices;
  I *block = static_cast<I *>(mem_alloc(sizeof(I) * words + (size_t)spill * kChunk));
  if (!block) return false;
  const segment_walks<I> seg{block, block + samples, block + 2 * (size_t)samples,
                             block + 3 * (size_t)samples,
                             reinterpret_cast<U *>(block + 4 * (size_t)samples)};
  stage<I> st{output, reinterpret_cast<uint8_t *>(block + words),
              reinterpret_cast<U *>(block + 5 * (size_t)samples), (U)n, chunks, 0};
  run_tasks(threads, [&](int t) {
    measure_segments(sy, work, part_start(samples, t, threads), part_start(samples, t + 1, threads),
                     seg, st);
  });

  // One record per cycle through a sample, ordered by smallest row. Counted
  // first, so that the records take no more room than there are cycles.
  const I count = gather_cycles<I>(seg, samples, nullptr);
  cycle<I> *cycles =
      static_cast<cycle<I> *>(mem_alloc(sizeof(cycle<I>) * (size_t)(count ? count : 1)));
  if (!cycles) {
    mem_free(block);
    // Undo the visited marks; the plain walk needs the entries intact. The
    // staged symbols in output are simply overwritten.
    run_tasks(threads, [&](int t) {
      const I hi = part_start(n, t + 1, threads);
      for (I i = part_start(n, t, threads); i < hi; ++i) work[i] &= std::numeric_limits<I>::max();
    });
    return false;
  }
  gather_cycles(seg, samples, cycles);
  std::sort(cycles, cycles + count,
            [](const cycle<I> &x, const cycle<I> &y) { return x.min_row < y.min_row; });

  // Rows never reached from a sample form short cycles of their own: walk
  // them in row order, which is their order in the output, staging them as
  // one more stream; each sampled cycle notes how much of it comes first.
  // They are usually few: the threads first find the slices of rows that
  // hold any, so that the walk in order scans only those.
  I *open = block + 5 * (size_t)samples + chunks + spill;  // past every chunk's link
  run_tasks(threads, [&](int t) {
    const I hi = part_start(slices, t + 1, threads);
    for (I k = part_start(slices, t, threads); k < hi; ++k) {
      const I *row = work + ((size_t)k << kSliceShift);
      const I rows = std::min<I>(kSlice, n - (k << kSliceShift));
      // Sign bit: some row is open. An open row of the two-row walk has kStop,
      // two bits below the sign, and not the sign.
      U any = 0;
      for (I i = 0; i < rows; ++i) any |= ~(U)row[i] & (Two ? (U)row[i] << 2 : ~(U)0);
      open[k] = (I)any < 0;
    }
  });
  stage_writer<I> rest{nullptr, nullptr, 0};
  U rest_start = 0;
  I rest_total = 0, ci = 0;
  for (I r = 0; r < n; ++r) {
    // A slice all walked stays so: the walks below take unwalked rows only.
    if ((r & (kSlice - 1)) == 0 && !open[r >> kSliceShift]) {
      if (n - r <= kSlice) break;
      r += kSlice - 1;
      continue;
    }
    if (!E::open(work[r])) continue;
    for (; ci < count && cycles[ci].min_row < r; ++ci) cycles[ci].rest_before = rest_total;
    if (rest_total == 0) {  // its first chunk
      rest.advance(st);
      rest_start = rest.pos(st);
    }
    I p = r;
    do {
      const I e = work[p], q = E::target(e);
      rest_total += rest.put_step(st, sy, e, q);
      work[p] = -1;
      p = q;
    } while (work[p] >= 0);
  }
  for (; ci < count; ++ci) cycles[ci].rest_before = rest_total;

  // Every row is walked: the work array holds the staged bytes while they are
  // copied to their places, a chunk piece at a time. The rest's pieces go in
  // order between the cycles, and each segment's place is found from its
  // cycle's end, so that the segments can then be copied in any order.
  uint8_t *in = reinterpret_cast<uint8_t *>(work);
  run_tasks(threads, [&](int t) {
    const I lo = part_start(n, t, threads), hi = part_start(n, t + 1, threads);
    std::copy(output + lo, output + hi, in + lo);
  });
  stage_reader<I> rest_from(rest_start);
  I a = n - 1, rest_done = 0;
  for (ci = 0; ci < count; ++ci) {
    const cycle<I> &c = cycles[ci];
    a = rest_from.copy(st, in, c.rest_before - rest_done, output, a);
    rest_done = c.rest_before;
    aim_cycle(seg, c, a);
    a -= c.length;
  }
  rest_from.copy(st, in, rest_total - rest_done, output, a);
  run_tasks(threads, [&](int t) {
    place_segments(seg, st, in, output, part_start(samples, t, threads),
                   part_start(samples, t + 1, threads));
  });
  run_tasks(threads, [&](int t) {
    std::fill(work + part_start(n, t, threads), work + part_start(n, t + 1, threads), (I)-1);
  });
  mem_free(cycles);
  mem_free(block);
  return true;
}

// Threads that pay for an input of n bytes: each takes enough samples that
// starting it costs little beside its walk.
template <class I>
int useful_threads(I n, int32_t threads) {
  if (threads <= 0) threads = available_cores();
  if (threads > kMaxThreads) threads = kMaxThreads;
  const I most = std::max<I>(1, sample_count(n) / kMinSamplesPerThread);
  return (int)std::min<I>(threads, most);
}

// Walks the segments, or the plain chains when the segments' tables cannot
// be had.
template <class I, bool Two>
void invert_by_walks(const step_symbols<I, Two> &sy, uint8_t *output, I *work, I n, int threads) {
  if (!invert_by_segments(sy, output, work, n, threads)) invert_by_chains(sy, output, work, n);
}

// Reconstruction for n >= 2 with arguments already checked; output may be
// input. Leaves every entry of work at -1.
template <class I>
void inverse_core(const uint8_t *input, uint8_t *output, I *work, I n, int32_t threads) {
  const int used = n < kSegmentedMin ? 1 : useful_threads(n, threads);
  row_symbols<I> b;
  // From here on only work is read: the input may be overwritten.
  const auto one_row_by_chains = [&] {
    build_lf(input, work, n, b, 1);
    invert_by_chains(step_symbols<I, false>{b, nullptr}, output, work, n);
  };
  if (n < kSegmentedMin) {
    one_row_by_chains();
    return;
  }
  // Two rows per step on one thread: its table is built in one pass over
  // the input.
  if (used == 1 && n >= kPairMin && n - 1 <= entry<I, true>::kRow) {
    void *block = mem_alloc(pair_table<I>::bytes());
    if (!block) {
      // The segmented walk's tables would not be had either.
      one_row_by_chains();
      return;
    }
    pair_table<I> t;
    t.place(block);
    count_pairs(input, n, b, t);
    const bool two = pairs_pay(t, n);
    if (two) {
      build_two(input, work, n, b, t);
      invert_by_walks(step_symbols<I, true>{b, &t}, output, work, n, 1);
    }
    mem_free(block);
    if (two) return;
    number_rows(input, work, n, b);
    invert_by_walks(step_symbols<I, false>{b, nullptr}, output, work, n, 1);
    return;
  }
  build_lf(input, work, n, b, used);
  invert_by_walks(step_symbols<I, false>{b, nullptr}, output, work, n, used);
}

// Checks the arguments and takes the short inputs, for either width.
template <class I>
I inverse_entry(const uint8_t *input, uint8_t *output, I *work, I n, int32_t threads) {
  // An empty input needs no buffers: an empty vector's data() may be null.
  if (n < 0 || threads < 0 || (n > 0 && (!input || !output || !work))) return BWTS_ERROR_ARGUMENT;
  if (n == 0) return BWTS_OK;
  if (n == 1) {
    output[0] = input[0];
    return BWTS_OK;
  }
  inverse_core(input, output, work, n, threads);
  return BWTS_OK;
}

}  // namespace

}  // namespace bwts

extern "C" int32_t bwts_inverse_mt(const uint8_t *input, uint8_t *output, int32_t *work,
                                   int32_t n, int32_t threads) {
  return bwts::inverse_entry<int32_t>(input, output, work, n, threads);
}

extern "C" int32_t bwts_inverse(const uint8_t *input, uint8_t *output, int32_t *work, int32_t n) {
  return bwts_inverse_mt(input, output, work, n, 1);
}

extern "C" int64_t bwts_inverse64_mt(const uint8_t *input, uint8_t *output, int64_t *work,
                                     int64_t n, int32_t threads) {
  return bwts::inverse_entry<int64_t>(input, output, work, n, threads);
}

extern "C" int64_t bwts_inverse64(const uint8_t *input, uint8_t *output, int64_t *work, int64_t n) {
  return bwts_inverse64_mt(input, output, work, n, 1);
}
