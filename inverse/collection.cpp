// Inverse of the extended transform of a collection: each string is spelled
// by walking LF from its row for its length, backwards from its end. Every
// step is a dependent random read, so many strings are walked at once and
// their cache misses overlap; threads take runs of whole strings. Long
// strings, which would leave the other walks idle, go by segments.
#include <cstdint>

#include "bwts.h"
#include "inverse/tables.h"
#include "lib/alloc.h"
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

// Spells strings [first, last), the first one starting at output[at]. work
// holds LF; the symbol of row p is the bucket of LF(p).
template <class I>
void spell(const I *work, const row_symbols<I> &b, const I *lengths, const I *rows, I first,
           I last, I at, uint8_t *output, bool skip_long) {
  walk<I> w[kWalks];
  I next = first;
  auto take = [&](walk<I> &x) {
    while (next < last && (lengths[next] == 0 || (skip_long && lengths[next] >= kLong)))
      at += lengths[next++];
    if (next == last) return false;
    x.row = rows[next];
    x.left = lengths[next];
    at += x.left;
    x.end = output + at;
    ++next;
    __builtin_prefetch(work + x.row);
    return true;
  };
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


// Long strings. Their cycles are cut into segments at the sampled rows (one
// in each block of 256 rows, see inverse.h): every segment is walked once to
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

template <class I>
bool spell_long(const I *work, const row_symbols<I> &b, const I *lengths, const I *rows,
                I count, I n, uint8_t *output, int threads) {
  const I samples = sample_count(n);
  I longs = 0;
  for (I i = 0; i < count; ++i) longs += lengths[i] >= kLong;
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
  // Each string up to its first sample, many at once.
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
  int parts = (int)(samples / 1024);
  if (parts > threads) parts = threads;
  if (parts < 1) parts = 1;
  // Every segment's length and successor.
  run_tasks(parts, [&](int t) {
    const I lo = (I)((int64_t)samples * t / parts), hi = (I)((int64_t)samples * (t + 1) / parts);
    struct lane {
      I s, row, len;
    } w[kWalks];
    I next = lo;
    int active = 0;
    auto take = [&](lane &x) {
      if (next == hi) return false;
      x = {next, sample_row(next), 0};
      seg[next++].limit = 0;
      return true;
    };
    while (active < kWalks && take(w[active])) ++active;
    while (active > 0) {
      for (int a = 0; a < active;) {
        lane &x = w[a];
        const I q = work[x.row];
        __builtin_prefetch(work + q);
        ++x.len;
        x.row = q;
        if (is_sample(q)) {
          seg[x.s].next = q >> kSampleShift;
          seg[x.s].len = x.len;
          if (!take(x)) {
            x = w[--active];
            continue;
          }
        }
        ++a;
      }
    }
  });
  // Each string takes the segments along its cycle.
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
  // The segments' bytes, many at once.
  run_tasks(parts, [&](int t) {
    const I lo = (I)((int64_t)samples * t / parts), hi = (I)((int64_t)samples * (t + 1) / parts);
    walk<I> w[kWalks];
    I next = lo;
    int active = 0;
    auto take = [&](walk<I> &x) {
      while (next < hi && seg[next].limit == 0) ++next;
      if (next == hi) return false;
      x = {sample_row(next), seg[next].limit, output + seg[next].end};
      ++next;
      return true;
    };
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
  });
  // Powers: the rest repeats the period, from the end down.
  for (I k = 0; k < longs; ++k) {
    const long_walk<I> &w = lw[k];
    if (w.left == 0 || w.redo) continue;
    for (I x = w.end - 1, stop = w.end - w.left; x >= stop; --x) output[x] = output[x + w.row];
  }
  // Rows that lead into another string's segments (never a forward
  // transform's rows): walked one byte at a time, over what the segments wrote.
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
  mem_free(lw);
  mem_free(seg);
  return true;
}

template <class I>
int32_t collection_inverse(const uint8_t *input, const I *lengths, const I *rows, I count,
                           uint8_t *output, I *work, int32_t threads) {
  if (count < 0 || threads < 0 || (count > 0 && (!lengths || !rows)))
    return BWTS_ERROR_ARGUMENT;
  const int64_t most = sizeof(I) == 4 ? (int64_t)INT32_MAX : INT64_MAX;
  int64_t sum = 0;
  for (I i = 0; i < count; ++i) {
    if (lengths[i] < 0 || (int64_t)lengths[i] > most - sum) return BWTS_ERROR_ARGUMENT;
    sum += lengths[i];
  }
  const I n = (I)sum;
  if (n > 0 && (!input || !output || !work)) return BWTS_ERROR_ARGUMENT;
  // Any row a string starts from gives some string of its length; only rows
  // outside the transform are refused.
  for (I i = 0; i < count; ++i)
    if (lengths[i] > 0 && (rows[i] < 0 || rows[i] >= n)) return BWTS_ERROR_ARGUMENT;
  threads = thread_count(threads);
  if (n <= 1) {
    if (n == 1) output[0] = input[0];
    return BWTS_OK;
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
  // Long strings first: their segments may be walked on many threads.
  bool skip_long = false;
  for (I i = 0; i < count && !skip_long; ++i) skip_long = lengths[i] >= kLong;
  if (skip_long) skip_long = spell_long(work, b, lengths, rows, count, n, output, threads);
  run_tasks(parts, [&](int t) {
    spell(work, b, lengths, rows, first[t], first[t + 1], at[t], output, skip_long);
  });
  return BWTS_OK;
}

}  // namespace
}  // namespace bwts

extern "C" int32_t bwts_collection_inverse(const uint8_t *input, const int32_t *lengths,
                                           const int32_t *rows, int32_t count, uint8_t *output,
                                           int32_t *work) {
  return bwts::collection_inverse(input, lengths, rows, count, output, work, 1);
}

extern "C" int32_t bwts_collection_inverse_mt(const uint8_t *input, const int32_t *lengths,
                                              const int32_t *rows, int32_t count,
                                              uint8_t *output, int32_t *work, int32_t threads) {
  return bwts::collection_inverse(input, lengths, rows, count, output, work, threads);
}

extern "C" int64_t bwts_collection_inverse64(const uint8_t *input, const int64_t *lengths,
                                             const int64_t *rows, int64_t count,
                                             uint8_t *output, int64_t *work) {
  return bwts::collection_inverse(input, lengths, rows, count, output, work, 1);
}

extern "C" int64_t bwts_collection_inverse64_mt(const uint8_t *input, const int64_t *lengths,
                                                const int64_t *rows, int64_t count,
                                                uint8_t *output, int64_t *work,
                                                int32_t threads) {
  return bwts::collection_inverse(input, lengths, rows, count, output, work, threads);
}
