// Inverse of the extended transform of a collection: each string is spelled
// by walking LF from its row for its length, backwards from its end. Every
// step is a dependent random read, so many strings are walked at once and
// their cache misses overlap; threads take runs of whole strings.
#include <cstdint>

#include "bwts.h"
#include "inverse/inverse.h"
#include "lib/threads.h"

namespace bwts {
namespace {

constexpr int kWalks = 32;             // strings walked at once by one thread
constexpr int64_t kMinPerPart = 1 << 16;  // fewer bytes a thread do not pay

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
           I last, I at, uint8_t *output) {
  walk<I> w[kWalks];
  I next = first;
  auto take = [&](walk<I> &x) {
    while (next < last && lengths[next] == 0) ++next;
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

template <class I>
int32_t collection_inverse(const uint8_t *input, const I *lengths, const I *rows, I count,
                           uint8_t *output, I *work, int32_t threads) {
  if (!input || !lengths || !rows || !output || !work || count < 0 || threads < 0)
    return BWTS_ERROR_ARGUMENT;
  const int64_t most = sizeof(I) == 4 ? (int64_t)INT32_MAX : INT64_MAX;
  int64_t sum = 0;
  for (I i = 0; i < count; ++i) {
    if (lengths[i] < 0 || (int64_t)lengths[i] > most - sum) return BWTS_ERROR_ARGUMENT;
    sum += lengths[i];
  }
  const I n = (I)sum;
  // Any row a string starts from gives some string of its length; only rows
  // outside the transform are refused.
  for (I i = 0; i < count; ++i)
    if (lengths[i] > 0 && (rows[i] < 0 || rows[i] >= n)) return BWTS_ERROR_ARGUMENT;
  if (threads == 0) threads = available_cores();
  if (threads > kMaxThreads) threads = kMaxThreads;
  if (n <= 1) {
    if (n == 1) output[0] = input[0];
    return BWTS_OK;
  }

  I count_of[256];
  count_bytes(input, n, count_of);
  row_symbols<I> b;
  b.build_from_counts(count_of);
  {
    I next[256];
    for (int c = 0; c < 256; ++c) next[c] = b.starts[c];
    for (I i = 0; i < n; ++i) work[i] = next[input[i]]++;
  }
  // From here on only work is read: output may be input.

  // Part t takes the strings that start in its share of the bytes.
  int parts = (int)(n / kMinPerPart);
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
  run_tasks(parts, [&](int t) {
    spell(work, b, lengths, rows, first[t], first[t + 1], at[t], output);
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
