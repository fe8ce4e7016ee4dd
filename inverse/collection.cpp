// Inverse of the extended transform of a collection: each string is spelled
// by walking LF from its row for its length, backwards from its end. Every
// step is a dependent random read, so many strings are walked at once and
// their cache misses overlap; threads take runs of whole strings. Long
// strings, which would leave the other walks idle, go by segments, walked
// once and staged as the plain inverse stages them (see segments.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bwts.h"
#include "inverse/inverse.h"
#include "inverse/lanes.h"
#include "inverse/stage.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {
namespace {

constexpr int kWalks = 32;             // strings walked at once by one thread
constexpr int kLanes = 48;             // segments walked at once, as in segments.cpp
// Strings this long are spelled by segments: a few of them would leave most
// walks idle while they finish one long chain each.
constexpr int64_t kLong = 1 << 14;

template <class I>
struct walk {
  I row;
  I left;
  uint8_t *end;  // the next byte goes just before it
};

// The walk's reports of its progress: rows walked, scaled to the n rows.
// Only the calling thread has a sink, so the other threads' notes cost a
// test each and reach nobody; their shares are as long as its own.
struct walk_report {
  int64_t n, last;
  // A walk over rows [base, base + span) of n, done of all of its share
  // behind it: the other shares are about as far.
  void note(int64_t base, int64_t done, int64_t all, int64_t span) {
    if (!t_progress) return;  // not the calling thread, or nobody listens
    const double rows = (double)base + (all > 0 ? (double)done / (double)all * (double)span : 0);
    const int64_t at = (int64_t)rows;
    if (at <= last || at >= n) return;
    last = at;
    progress_note(BWTS_PHASE_WALK, at);
  }
};

// Rows between two reports: about a million, or as many samples' segments.
constexpr int64_t kReportRows = 1 << 20;
constexpr int64_t kReportSamples = kReportRows >> kSampleShift;

// The symbols of one step to row q from an entry e, written just below end,
// at most left of them (a double step at a string's first byte writes one);
// returns their count.
template <class I, bool Two>
inline I write_step(const step_symbols<I, Two> &symbols, I e, I q, uint8_t *end, I left) {
  if (entry<I, Two>::single(e)) {
    end[-1] = symbols.one.symbol_of(q);
    return 1;
  }
  const uint16_t w = symbols.two->of(q);
  end[-1] = (uint8_t)w;
  if (left == 1) return 1;
  end[-2] = (uint8_t)(w >> 8);
  return 2;
}

// Walks up to kWalks strings at once, each from its row down to the start of
// its bytes, writing them backwards; take(x) puts a free walk on the next
// string or returns false when there is none, and arrive(q) sees every row a
// step lands on.
template <class I, class W, bool Two, class Take, class Arrive>
__attribute__((always_inline)) inline void run_walks(const W *work,
                                                     const step_symbols<I, Two> &symbols,
                                                     Take take, Arrive arrive) {
  walk<I> w[kWalks];
  // The row-to-symbol table's fields, kept in registers: every byte written
  // might alias them.
  const uint8_t *const first_of_block = symbols.one.first;
  const I *const starts = symbols.one.starts;
  const int shift = symbols.one.shift;
  int active = 0;
  while (active < kWalks && take(w[active])) ++active;
  while (active > 0) {
    for (int a = 0; a < active;) {
      walk<I> &x = w[a];
      const I e = (I)work[x.row], q = entry<I, Two>::target(e);
      I k = 1;
      if constexpr (Two)
        k = write_step(symbols, e, q, x.end, x.left);
      else
        x.end[-1] = row_symbols<I>::symbol_at(first_of_block, starts, shift, q);
      x.end -= k;
      arrive(q);
      x.row = q;
      __builtin_prefetch(work + q);
      if ((x.left -= k) == 0 && !take(x)) {
        x = w[--active];
        continue;
      }
      ++a;
    }
  }
}

// Which strings a pass spells: those of lengths [least, most).
struct lengths_in {
  int64_t least, most;
  bool has(int64_t len) const { return len >= least && len < most; }
};

// Spells the chosen strings of [first, last), the first one starting at
// output[at]; its share's bytes are rows [base, base + span) of the report.
template <class I, class W, bool Two, class Arrive>
void spell(const W *work, const step_symbols<I, Two> &symbols, const I *lengths, const I *rows,
           I first, I last, I at, uint8_t *output, lengths_in chosen, Arrive arrive,
           walk_report &report, int64_t base, int64_t span) {
  int64_t share = 0, taken = 0, noted = 0;
  for (I i = first; i < last; ++i) share += chosen.has(lengths[i]) ? lengths[i] : 0;
  I next = first;
  report.note(base, 0, share, span);
  run_walks(
      work, symbols,
      [&](walk<I> &x) {
        while (next < last && !chosen.has(lengths[next])) at += lengths[next++];
        if (next == last) return false;
        x.row = rows[next];
        x.left = lengths[next];
        at += x.left;
        x.end = output + at;
        ++next;
        __builtin_prefetch(work + x.row);
        if ((taken += x.left) - noted >= kReportRows) {
          report.note(base, taken, share, span);
          noted = taken;
        }
        return true;
      },
      arrive);
}

// Long strings. Their cycles are cut into segments at the sampled rows (one
// in each block of 256 rows, see tables.h), and every segment is walked once,
// many at once, its symbols staged (stage.h) in the output's chunks that lie
// wholly inside the long strings, the short strings being spelled already.
// Each long string is then walked from its row to its first sample (its
// lead, staged too), and follows its chain of segments to find where each
// one's bytes go; once nothing is walked any more, the staged bytes move to
// the work array and are copied to their places. The segment through a
// string's row runs into its first sample: only its part before the row is
// copied, the lead holding the rest. A string that is a power w^k comes round
// to its first sample after |w| bytes: the rest repeats those. A walk that
// closes without a sample has its bytes in its lead.
template <class I>
struct long_string {
  I end, length;  // its bytes are [end - length, end) of the output
  I row;
  I first;        // the sample its walk meets first, or -1 when none
  I lead;         // symbols its walk staged: up to that sample, or its bytes
  I period;       // 0, or the length its bytes repeat with
  stage_pos<I> staged;  // where its lead is
};

template <class I, class W>
struct long_tables {
  I samples, longs;
  void *block;
  long_string<I> *strings;
  stage_pos<I> *staged;   // per sample: staging position of its segment
  stage_pos<I> *out_chunk;  // the output's chunks that may be staged in
  W *successor, *length;  // per sample: the sample its segment runs into, and its symbols
  W *to;                  // per sample: output position of its first symbol, or -1 of W
  uint8_t *taken;         // per sample: whether a short string's walk met it
  uint8_t *sample_at;     // per block of rows: sample_offset, as in segments.cpp
  staging_area<I> area;

  // The records of the long strings, and room to stage: every chunk wholly
  // inside a long string, and a spill for the streams' last chunks, the
  // chunks the long strings only partly cover, the leads and a margin.
  // Inputs no forward transform gives may stage more: the writers then
  // overflow into a sink, and the strings are walked directly instead.
  bool take(uint8_t *output, const I *lengths, const I *rows, I count, I n, I long_count,
            int threads) {
    samples = sample_count(n);
    longs = long_count;
    stage_pos<I> chunks = 0;
    {
      I at = 0;
      for (I i = 0; i < count; at += lengths[i++]) {
        if (lengths[i] < kLong) continue;
        const I lo = (at + (I)kChunk - 1) >> kChunkShift, hi = (at + lengths[i]) >> kChunkShift;
        chunks += (stage_pos<I>)(hi - lo);
      }
    }
    const stage_pos<I> streams = (stage_pos<I>)threads * kLanes + kWalks;
    const stage_pos<I> spill = streams + 3 * (stage_pos<I>)longs + 16 + (chunks >> 8);
    const size_t s = (size_t)samples;
    const I blocks = (n >> kSampleShift) + ((n & kSampleMask) != 0);
    block = mem_alloc(sizeof(long_string<I>) * (size_t)longs +
                      sizeof(stage_pos<I>) * (s + 2 * (size_t)chunks + spill) + sizeof(W) * 3 * s +
                      s + (size_t)blocks + (size_t)spill * kChunk);
    if (!block) return false;
    strings = static_cast<long_string<I> *>(block);
    staged = reinterpret_cast<stage_pos<I> *>(strings + longs);
    stage_pos<I> *link = staged + s;
    out_chunk = link + chunks + spill;
    successor = reinterpret_cast<W *>(out_chunk + chunks);
    length = successor + s;
    to = length + s;
    taken = reinterpret_cast<uint8_t *>(to + s);
    sample_at = taken + s;
    std::memset(taken, 0, s);
    for (I k = 0; k < blocks; ++k) sample_at[k] = (uint8_t)sample_offset(k);
    I at = 0, k = 0;
    stage_pos<I> c = 0;
    for (I i = 0; i < count; at += lengths[i++]) {
      if (lengths[i] < kLong) continue;
      strings[k++] = {at + lengths[i], lengths[i], rows[i], -1, 0, 0, 0};
      const I lo = (at + (I)kChunk - 1) >> kChunkShift, hi = (at + lengths[i]) >> kChunkShift;
      for (I j = lo; j < hi; ++j) out_chunk[c++] = (stage_pos<I>)j;
    }
    area = {output, sample_at + blocks, link, chunks << kChunkShift, chunks, 0};
    area.out_chunk = out_chunk;
    area.limit = chunks + spill;
    return true;
  }
};

// Walks every segment of the samples no short string met once, the samples
// cut into one part per thread, staging its symbols and recording its
// length and successor. The rows are left as they were.
template <class I, class W, bool Two>
void walk_segments(const step_symbols<I, Two> &symbols, const W *work, long_tables<I, W> &tb,
                   int parts, walk_report &report, int64_t base, int64_t span) {
  for_parts(tb.samples, parts, [&](I lo, I hi) {
    struct lane {
      I sample, p, length;
      stage_writer<I> out;
    };
    // Kept in registers: every staged byte might alias the tables' fields.
    const uint8_t *const first_of_block = symbols.one.first;
    const I *const starts = symbols.one.starts;
    const int shift = symbols.one.shift;
    const uint8_t *const sample_at = tb.sample_at, *const taken = tb.taken;
    W *const successor = tb.successor, *const length = tb.length;
    stage_pos<I> *const staged = tb.staged;
    staging_area<I> &area = tb.area;
    run_lanes<kLanes>(
        lo, hi, lane{0, 0, 0, {nullptr, nullptr, 0}},
        [&](lane &l, I s) {
          if (((s - lo) & (kReportSamples - 1)) == 0) report.note(base, s - lo, hi - lo, span);
          l.sample = s;
          l.p = sample_row(s);
          l.length = 0;
          __builtin_prefetch(&work[l.p]);
          // Every segment has a symbol, so a chunk taken here is used.
          if (l.out.ptr == l.out.end) l.out.advance(area);
          staged[s] = l.out.pos(area);
        },
        [&](lane &l) {
          const I e = (I)work[l.p], q = entry<I, Two>::target(e);
          if constexpr (Two) {
            l.length += l.out.put_step(area, symbols, e, q);
          } else {
            l.out.put(area, row_symbols<I>::symbol_at(first_of_block, starts, shift, q));
            ++l.length;
          }
          if ((q & kSampleMask) != sample_at[q >> kSampleShift]) {
            l.p = q;
            __builtin_prefetch(&work[q]);
            return true;
          }
          successor[l.sample] = (W)(q >> kSampleShift);
          length[l.sample] = (W)l.length;
          return false;
        },
        [&](I s) { return taken[s] != 0; });
  });
}

// Walks each long string from its row to its first sample, or until its walk
// has spelled it or comes back to its row, many at once, staging the
// symbols.
template <class I, class W, bool Two>
void walk_leads(const step_symbols<I, Two> &symbols, const W *work, long_tables<I, W> &tb) {
  struct lane {
    long_string<I> *string;
    I p, length;
    stage_writer<I> out;
  };
  const uint8_t *const sample_at = tb.sample_at;
  run_lanes<kWalks>(
      I{0}, tb.longs, lane{nullptr, 0, 0, {nullptr, nullptr, 0}},
      [&](lane &l, I k) {
        l.string = &tb.strings[k];
        l.p = l.string->row;
        l.length = 0;
        if (l.out.ptr == l.out.end) l.out.advance(tb.area);
        l.string->staged = l.out.pos(tb.area);
      },
      [&](lane &l) {
        const I e = (I)work[l.p], q = entry<I, Two>::target(e);
        if constexpr (Two) {
          l.length += l.out.put_step(tb.area, symbols, e, q);
        } else {
          l.out.put(tb.area, symbols.one.symbol_of(q));
          ++l.length;
        }
        long_string<I> &s = *l.string;
        if (l.length >= s.length) {
          s.lead = l.length;
          return false;
        }
        if ((q & kSampleMask) == sample_at[q >> kSampleShift]) {
          s.first = q >> kSampleShift;
          s.lead = l.length;
          return false;
        }
        if (q == s.row) {
          s.lead = s.period = l.length;
          return false;
        }
        l.p = q;
        __builtin_prefetch(&work[q]);
        return true;
      });
}

// Each long string takes the segments along its cycle from its first
// sample: a segment's bytes go just below the string's bytes before it, and
// the last one, which holds the string's row, up to that row. Returns false
// when some string meets a segment that was not walked or that another one
// took (never with a forward transform's rows).
template <class I, class W>
bool aim_segments(long_tables<I, W> &tb) {
  std::fill(tb.to, tb.to + tb.samples, (W)-1);
  for (I k = 0; k < tb.longs; ++k) {
    long_string<I> &ls = tb.strings[k];
    if (ls.first < 0) continue;
    I pos = ls.end - ls.lead, left = ls.length - ls.lead;
    for (I s = ls.first;;) {
      if (tb.taken[s] || tb.to[s] != (W)-1) return false;
      const bool last = (I)tb.successor[s] == ls.first;
      const I len = (I)tb.length[s] - (last ? ls.lead : 0);
      if (len < 0) return false;
      const I take = std::min(left, len);
      tb.to[s] = (W)(pos - 1);
      tb.length[s] = (W)take;
      pos -= take;
      left -= take;
      if (left == 0) break;
      if (last) {
        ls.period = ls.end - pos;
        break;
      }
      s = (I)tb.successor[s];
    }
  }
  return true;
}

// Every row is walked: the staged bytes of the output's chunks move to the
// work array, then go to their places, the segments cut into one part per
// thread.
template <class I, class W>
void place_long(long_tables<I, W> &tb, W *work, uint8_t *output, int parts) {
  uint8_t *in = reinterpret_cast<uint8_t *>(work);
  const staging_area<I> &area = tb.area;
  for_parts(area.chunks, parts, [&](stage_pos<I> lo, stage_pos<I> hi) {
    for (stage_pos<I> j = lo; j < hi; ++j)
      std::memcpy(in + ((size_t)j << kChunkShift),
                  output + ((size_t)tb.out_chunk[j] << kChunkShift), kChunk);
  });
  for_parts(tb.samples, parts, [&](I lo, I hi) {
    for (I s = lo; s < hi; ++s) {
      if (tb.to[s] == (W)-1) continue;
      stage_reader<I>(tb.staged[s]).copy(area, in, (I)tb.length[s], output, (I)tb.to[s]);
    }
  });
  for (I k = 0; k < tb.longs; ++k) {
    const long_string<I> &ls = tb.strings[k];
    stage_reader<I>(ls.staged).copy(area, in, std::min(ls.lead, ls.length), output, ls.end - 1);
    if (ls.period == 0) continue;
    for (I x = ls.end - ls.period - 1, stop = ls.end - ls.length; x >= stop; --x)
      output[x] = output[x + ls.period];
  }
}

// Spells the strings: with long ones, the short ones first, noting the
// samples their walks meet, then the long ones by segments. first and at cut
// the strings and their bytes into parts.
template <class I, class W, bool Two>
void spell_all(const step_symbols<I, Two> &symbols, W *work, const I *lengths, const I *rows,
               I count, I n, uint8_t *output, int parts, int threads, const I *first,
               const I *at) {
  I long_count = 0;
  int64_t long_rows = 0;
  for (I i = 0; i < count; ++i) {
    long_count += lengths[i] >= kLong;
    long_rows += lengths[i] >= kLong ? lengths[i] : 0;
  }
  walk_report report{n, -1};
  const auto spell_parts = [&](lengths_in chosen, auto arrive, int64_t base, int64_t span) {
    run_tasks(parts, [&](int t) {
      spell(work, symbols, lengths, rows, first[t], first[t + 1], at[t], output, chosen, arrive,
            report, base, span);
    });
  };
  const auto no_note = [](I) {};
  const lengths_in all{1, INT64_MAX}, short_ones{1, kLong}, long_ones{kLong, INT64_MAX};
  long_tables<I, W> tb;
  if (long_count == 0 || !tb.take(output, lengths, rows, count, n, long_count, threads)) {
    spell_parts(all, no_note, 0, n);
    return;
  }
  const int64_t short_rows = n - long_rows;
  const uint8_t *const sample_at = tb.sample_at;
  uint8_t *const taken = tb.taken;
  spell_parts(
      short_ones,
      [=](I q) {
        if ((q & kSampleMask) == sample_at[q >> kSampleShift])
          __atomic_store_n(&taken[q >> kSampleShift], (uint8_t)1, __ATOMIC_RELAXED);
      },
      0, short_rows);
  walk_segments(symbols, work, tb, parts, report, short_rows, long_rows);
  walk_leads(symbols, work, tb);
  if (tb.area.overflow || !aim_segments(tb))
    spell_parts(long_ones, no_note, short_rows, long_rows);
  else
    place_long(tb, work, output, parts);
  mem_free(tb.block);
}

// Spells the strings two rows a step where the plain inverse would; returns
// false, nothing done, when that is not so or its table cannot be had.
template <class I, class W>
bool spell_two_rows(const uint8_t *input, W *work, const I *lengths, const I *rows, I count,
                    I n, uint8_t *output, int parts, int threads, const I *first, const I *at) {
  if constexpr (kUnsignedWork<W>) {
    return false;
  } else {
    bool any_long = false;
    for (I i = 0; i < count && !any_long; ++i) any_long = lengths[i] >= kLong;
    if (!any_long || !two_rows_may_pay(n)) return false;
    void *block = mem_alloc(pair_table<I>::bytes());
    if (!block) return false;
    pair_table<I> t;
    t.place(block);
    row_symbols<I> b;
    count_pairs(input, n, b, t);
    const bool two = g_walk_choice == walk_choice::two_rows || pairs_pay(t, n);
    if (two) {
      build_two(input, work, n, b, t);
      spell_all(step_symbols<I, true>{b, &t}, work, lengths, rows, count, n, output, parts,
                threads, first, at);
    } else {
      build_lf(input, work, n, b, parts);
      spell_all(step_symbols<I, false>{b, nullptr}, work, lengths, rows, count, n, output, parts,
                threads, first, at);
    }
    mem_free(block);
    return true;
  }
}

}  // namespace

// As the plain inverse's minimum (inverse.cpp): its walks are of one kind.
int64_t g_min_bytes_per_part = int64_t{1} << 22;

template <class I, class W>
void collection_inverse(const uint8_t *input, const I *lengths, const I *rows, I count, I n,
                        uint8_t *output, W *work, int32_t threads) {
  threads = thread_count(threads);
  if (n <= 1) {
    if (n == 1) output[0] = input[0];
    return;
  }

  // Part t takes the strings that start in its share of the bytes. Building
  // LF pays for threads no sooner than spelling does.
  int parts = (int)(n / g_min_bytes_per_part);
  if (parts > threads) parts = threads;
  if (parts < 1) parts = 1;

  I first[kMaxThreads + 1], at[kMaxThreads + 1];
  {
    int t = 1;
    I off = 0;
    first[0] = 0;
    at[0] = 0;
    for (I i = 0; i < count && t < parts; ++i) {
      while (t < parts && off >= (I)((int64_t)n / parts * t)) {
        first[t] = i;
        at[t++] = off;
      }
      off += lengths[i];
    }
    while (t <= parts) {
      first[t] = count;
      at[t++] = n;
    }
  }
  // Once the tables are built only work is read: output may be input.
  if (spell_two_rows(input, work, lengths, rows, count, n, output, parts, threads, first, at))
    return;
  row_symbols<I> b;
  build_lf(input, work, n, b, parts);
  spell_all(step_symbols<I, false>{b, nullptr}, work, lengths, rows, count, n, output, parts,
            threads, first, at);
}

template void collection_inverse(const uint8_t *, const int32_t *, const int32_t *, int32_t,
                                 int32_t, uint8_t *, int32_t *, int32_t);
template void collection_inverse(const uint8_t *, const int64_t *, const int64_t *, int64_t,
                                 int64_t, uint8_t *, int64_t *, int32_t);
template void collection_inverse(const uint8_t *, const int64_t *, const int64_t *, int64_t,
                                 int64_t, uint8_t *, uint32_t *, int32_t);

}  // namespace bwts
