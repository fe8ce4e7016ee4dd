// Inverse of the extended transform of a collection: each string is spelled
// by walking LF from its row for its length, backwards from its end. Every
// step is a dependent random read, so many strings are walked at once and
// their cache misses overlap; threads take runs of whole strings. Long
// strings, which would leave the other walks idle, go by segments.
#include <cstdint>

#include "bwts.h"
#include "inverse/inverse.h"
#include "inverse/lanes.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
#include "lib/progress.h"
#include "lib/threads.h"

namespace bwts {
namespace {

constexpr int kWalks = 32;             // strings walked at once by one thread
constexpr int64_t kMinPerPart = 1 << 16;  // fewer bytes a thread do not pay
// Strings this long are spelled by segments: a few of them would leave most
// walks idle while they finish one long chain each.
constexpr int64_t kLong = 1 << 14;

template <class I>
struct walk {
  I row;
  I left;
  uint8_t *end;  // the next byte goes just before it
};

// The walk's reports of its progress: rows walked, counted over all its
// walks (the segments' two passes, then the short strings), scaled to the n
// rows. Only the calling thread has a sink, so the other threads' notes cost
// a test each and reach nobody; their shares are as long as its own.
struct walk_report {
  int64_t n, total;  // total: rows of every walk together
  int64_t last;
  // A walk over rows [base, base + span) of the count, done of all of its
  // share behind it: the other shares are about as far.
  void note(int64_t base, int64_t done, int64_t all, int64_t span) {
    if (!t_progress) return;  // not the calling thread, or nobody listens
    const double rows = (double)base + (all > 0 ? (double)done / (double)all * (double)span : 0);
    const int64_t at = (int64_t)(rows / (double)total * (double)n);
    if (at <= last || at >= n) return;
    last = at;
    progress_note(BWTS_PHASE_WALK, at);
  }
};

// Rows between two reports: about a million, or as many samples' segments.
constexpr int64_t kReportRows = 1 << 20;
constexpr int64_t kReportSamples = kReportRows >> kSampleShift;

// Walks up to kWalks strings at once, each from its row down to the start of
// its bytes, writing them backwards; take(x) puts a free walk on the next
// string or returns false when there is none. work holds LF; the symbol of
// row p is the bucket of LF(p).
template <class I, class W, class Take>
__attribute__((always_inline)) inline void run_walks(const W *work, const row_symbols<I> &b,
                                                     Take take) {
  walk<I> w[kWalks];
  int active = 0;
  while (active < kWalks && take(w[active])) ++active;
  while (active > 0) {
    for (int a = 0; a < active;) {
      walk<I> &x = w[a];
      const I q = work[x.row];
      *--x.end = b.symbol_of(q);
      x.row = q;
      __builtin_prefetch(work + q);
      if (--x.left == 0 && !take(x)) {
        x = w[--active];
        continue;
      }
      ++a;
    }
  }
}

// Spells strings [first, last), the first one starting at output[at],
// skipping the long ones when they went by segments; its share's bytes are
// rows [base, base + span) of the report's count.
template <class I, class W>
void spell(const W *work, const row_symbols<I> &b, const I *lengths, const I *rows, I first,
           I last, I at, uint8_t *output, bool skip_long, walk_report &report, int64_t base,
           int64_t span) {
  int64_t share = 0, taken = 0, noted = 0;
  for (I i = first; i < last; ++i) share += skip_long && lengths[i] >= kLong ? 0 : lengths[i];
  I next = first;
  report.note(base, 0, share, span);
  run_walks(work, b, [&](walk<I> &x) {
    while (next < last && (lengths[next] == 0 || (skip_long && lengths[next] >= kLong)))
      at += lengths[next++];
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
  });
}

// Long strings. Their cycles are cut into segments at the sampled rows (one
// in each block of 256 rows, see tables.h): every segment is walked once to
// learn its length and the sample it runs into, many segments at once; then
// each string follows its chain of segments to find where each one's bytes
// go, and a second walk of the segments, again many at once, writes them
// there. The stretch from a string's row to its first sample is walked
// directly. A string that is a power w^k comes round to its first sample
// after |w| bytes: the rest repeats those. Returns false, with nothing
// written, when its tables cannot be allocated.
template <class I>
struct segment {
  I next;   // the sample this segment runs into
  I len;    // its rows
  I end;    // where its bytes end in the output, written downwards
  I limit;  // how many of them to write; 0: not part of any string
};

template <class I>
struct long_walk {
  I string, row, left, end;  // end: offset its next byte goes before
  bool redo;                 // its rows run into another string's segments
};

// Walks each long string from its row down to its first sampled row, many
// strings at once, writing those bytes.
template <class I, class W>
void spell_to_samples(const W *work, const row_symbols<I> &b, long_walk<I> *lw, I longs,
                      uint8_t *output) {
  for (I lo = 0; lo < longs; lo += kWalks) {
    const I hi = lo + kWalks < longs ? lo + kWalks : longs;
    for (bool busy = true; busy;) {
      busy = false;
      for (I k = lo; k < hi; ++k) {
        long_walk<I> &w = lw[k];
        if (w.left == 0 || is_sample(w.row)) continue;
        const I q = work[w.row];
        output[--w.end] = b.symbol_of(q);
        w.row = q;
        --w.left;
        __builtin_prefetch(work + q);
        busy = true;
      }
    }
  }
}

// Every segment's length and successor, samples split among parts threads;
// every segment's limit starts at 0, taken by no string.
template <class I, class W>
void measure_segments(const W *work, segment<I> *seg, I samples, I n, int parts,
                      walk_report &report) {
  run_tasks(parts, [&](int t) {
    const I lo = (I)((int64_t)samples * t / parts), hi = (I)((int64_t)samples * (t + 1) / parts);
    struct lane {
      I s, row, len;
    };
    run_lanes<kWalks>(
        lo, hi, lane{0, 0, 0},
        [&](lane &x, I s) {
          if (((s - lo) & (kReportSamples - 1)) == 0) report.note(0, s - lo, hi - lo, n);
          x = {s, sample_row(s), 0};
          seg[s].limit = 0;
        },
        [&](lane &x) {
          const I q = work[x.row];
          __builtin_prefetch(work + q);
          ++x.len;
          x.row = q;
          if (!is_sample(q)) return true;
          seg[x.s].next = q >> kSampleShift;
          seg[x.s].len = x.len;
          return false;
        });
  });
}

// Each string takes the segments along its cycle, from its first sample: a
// segment's bytes end where the string's next ones go. A string that runs
// into a segment another one took is marked redo; a power stops after one
// period, left in its row.
template <class I>
void claim_segments(segment<I> *seg, long_walk<I> *lw, I longs) {
  for (I k = 0; k < longs; ++k) {
    long_walk<I> &w = lw[k];
    if (w.left == 0) continue;
    const I first = w.row >> kSampleShift;
    I s = first, pos = w.end, round = 0;
    while (w.left > 0) {
      segment<I> &g = seg[s];
      if (g.limit != 0) {
        w.redo = true;
        break;
      }
      const I take = w.left < g.len ? w.left : g.len;
      g.end = pos;
      g.limit = take;
      pos -= take;
      round += take;
      w.left -= take;
      s = g.next;
      if (s == first && w.left > 0) {
        w.row = round;  // now the period: the rest repeats it
        break;
      }
    }
    w.end = pos;
  }
}

// The taken segments' bytes, many at once, samples split among parts threads.
template <class I, class W>
void write_segments(const W *work, const row_symbols<I> &b, const segment<I> *seg, I samples,
                    I n, int64_t long_rows, uint8_t *output, int parts, walk_report &report) {
  run_tasks(parts, [&](int t) {
    const I lo = (I)((int64_t)samples * t / parts), hi = (I)((int64_t)samples * (t + 1) / parts);
    I next = lo, noted = lo;
    report.note(n, 0, hi - lo, long_rows);
    run_walks(work, b, [&](walk<I> &x) {
      while (next < hi && seg[next].limit == 0) ++next;
      if (next == hi) return false;
      if (next - noted >= kReportSamples) {
        report.note(n, next - lo, hi - lo, long_rows);
        noted = next;
      }
      x = {sample_row(next), seg[next].limit, output + seg[next].end};
      ++next;
      return true;
    });
  });
}

// Powers: the rest repeats the period, from the end down.
template <class I>
void repeat_periods(const long_walk<I> *lw, I longs, uint8_t *output) {
  for (I k = 0; k < longs; ++k) {
    const long_walk<I> &w = lw[k];
    if (w.left == 0 || w.redo) continue;
    for (I x = w.end - 1, stop = w.end - w.left; x >= stop; --x) output[x] = output[x + w.row];
  }
}

// Rows that lead into another string's segments (never a forward
// transform's rows): walked one byte at a time, over what the segments wrote.
template <class I, class W>
void respell_redone(const W *work, const row_symbols<I> &b, const I *lengths, const I *rows,
                    const long_walk<I> *lw, I longs, uint8_t *output) {
  for (I k = 0; k < longs; ++k) {
    if (!lw[k].redo) continue;
    const I i = lw[k].string;
    I row = rows[i];
    const I at = lw[k].end - lw[k].left;  // kept so by every step above
    for (I x = at + lengths[i]; x > at;) {
      row = work[row];
      output[--x] = b.symbol_of(row);
    }
  }
}

template <class I, class W>
bool spell_long(const W *work, const row_symbols<I> &b, const I *lengths, const I *rows,
                I count, I n, uint8_t *output, int threads, walk_report &report) {
  const I samples = sample_count(n);
  I longs = 0;
  int64_t long_rows = 0;
  for (I i = 0; i < count; ++i) {
    longs += lengths[i] >= kLong;
    long_rows += lengths[i] >= kLong ? lengths[i] : 0;
  }
  segment<I> *seg = static_cast<segment<I> *>(mem_alloc(sizeof(segment<I>) * (size_t)samples));
  long_walk<I> *lw = static_cast<long_walk<I> *>(mem_alloc(sizeof(long_walk<I>) * (size_t)longs));
  if (!seg || !lw) {
    if (seg) mem_free(seg);
    if (lw) mem_free(lw);
    return false;
  }
  {
    I at = 0, k = 0;
    for (I i = 0; i < count; at += lengths[i++])
      if (lengths[i] >= kLong) lw[k++] = {i, rows[i], lengths[i], at + lengths[i], false};
  }
  int parts = (int)(samples / 1024);
  if (parts > threads) parts = threads;
  if (parts < 1) parts = 1;
  spell_to_samples(work, b, lw, longs, output);
  measure_segments(work, seg, samples, n, parts, report);
  claim_segments(seg, lw, longs);
  write_segments(work, b, seg, samples, n, long_rows, output, parts, report);
  repeat_periods(lw, longs, output);
  respell_redone(work, b, lengths, rows, lw, longs, output);
  mem_free(lw);
  mem_free(seg);
  return true;
}

}  // namespace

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
  int parts = (int)(n / kMinPerPart);
  if (parts > threads) parts = threads;
  if (parts < 1) parts = 1;

  row_symbols<I> b;
  build_lf(input, work, n, b, parts);
  // From here on only work is read: output may be input.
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
  // Long strings first: their segments may be walked on many threads. Their
  // two passes count n and their bytes; the short strings their bytes.
  int64_t long_rows = 0;
  for (I i = 0; i < count; ++i) long_rows += lengths[i] >= kLong ? lengths[i] : 0;
  walk_report report{n, long_rows > 0 ? n + n : n, -1};
  bool skip_long = long_rows > 0 &&
                   spell_long(work, b, lengths, rows, count, n, output, threads, report);
  if (!skip_long) report.total = n;
  const int64_t base = skip_long ? n + long_rows : 0, span = skip_long ? n - long_rows : n;
  run_tasks(parts, [&](int t) {
    spell(work, b, lengths, rows, first[t], first[t + 1], at[t], output, skip_long, report,
          base, span);
  });
}

template void collection_inverse(const uint8_t *, const int32_t *, const int32_t *, int32_t,
                                 int32_t, uint8_t *, int32_t *, int32_t);
template void collection_inverse(const uint8_t *, const int64_t *, const int64_t *, int64_t,
                                 int64_t, uint8_t *, int64_t *, int32_t);
template void collection_inverse(const uint8_t *, const int64_t *, const int64_t *, int64_t,
                                 int64_t, uint8_t *, uint32_t *, int32_t);

}  // namespace bwts
