// The inverse's tables, built from the transformed string: LF in the work
// array with the row-to-symbol table, or, for the two-row walk, the pairs of
// symbols that begin the rows and the entries that step over them.
#include "inverse/tables.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "lib/alloc.h"
#include "lib/parts.h"
#include "lib/threads.h"

namespace bwts {

namespace {

// Counts the bytes of input[0, n) into count. Four tables, so that a run of
// one byte does not chain every increment on the one before.
template <class I>
void count_bytes(const uint8_t *input, I n, I count[256]) {
  I part[4][256] = {{0}};
  I i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][input[i]];
    ++part[1][input[i + 1]];
    ++part[2][input[i + 2]];
    ++part[3][input[i + 3]];
  }
  for (; i < n; ++i) ++part[0][input[i]];
  for (int c = 0; c < 256; ++c) count[c] = part[0][c] + part[1][c] + part[2][c] + part[3][c];
}

// The two-row walk pays once the work array no longer fits the cache one
// core can use: below, most of the walk's misses hit the cache, and the
// double entries' extra instructions and the pair table's build cost more
// than the misses they save. That is the last-level cache where the system
// reports one, but never more than this measured share: on a machine that
// reports 480 MiB (the whole of a processor that many cores share), the
// one-row walk was 7-20 % faster at 6 Mi rows (24 MiB of work) on text,
// DNA, XML and source code, and the two-row walk 10 % faster on text from
// 8 Mi rows; on source code it pays only from 16-32 Mi rows.
constexpr int64_t kTwoRowMinBytesMost = int64_t{32} << 20;

// Each double step looks its row's pair up in the pair table (512 KiB at 32
// bits), which the walk keeps in the level-2 cache beside its lanes' lines.
// Where that cache is smaller than this, the look-ups miss it and the walk
// never pays: on a host with 1 MiB of it, two rows a step were 6-25 % slower
// than one on text, DNA and source code at every size up to 64 Mi rows, and
// even with XML (BENCHMARKS.md, 2026-12-15); on one with 4 MiB, two rows a
// step paid from 8-16 Mi rows.
constexpr int64_t kTwoRowLevel2Least = int64_t{2} << 20;

// Size in bytes of the largest cache level that holds data (of level 2 when
// level2), or 0 when the system does not say.
int64_t cache_bytes(bool level2) {
#ifdef _SC_LEVEL3_CACHE_SIZE
  if (level2) {
    const long bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
    if (bytes > 0) return bytes;
  } else {
    for (int name : {_SC_LEVEL4_CACHE_SIZE, _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
      const long bytes = sysconf(name);
      if (bytes > 0) return bytes;
    }
  }
#endif
  // Linux without the sysconf names (or where they read 0): the cache
  // descriptions of the first CPU.
  int64_t best = 0;
  int best_level = 0;
  for (int k = 0; k < 16; ++k) {
    char path[80];
    int level = 0;
    long kib = 0;
    char type[16] = {0}, unit = 0;
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/level", k);
    FILE *f = std::fopen(path, "r");
    if (!f) break;
    const bool got_level = std::fscanf(f, "%d", &level) == 1;
    std::fclose(f);
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/type", k);
    f = std::fopen(path, "r");
    const bool got_type = f && std::fscanf(f, "%15s", type) == 1;
    if (f) std::fclose(f);
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", k);
    f = std::fopen(path, "r");
    const bool got_size = f && std::fscanf(f, "%ld%c", &kib, &unit) >= 1;
    if (f) std::fclose(f);
    if (!got_level || !got_type || !got_size || type[0] == 'I') continue;
    const int64_t bytes = unit == 'M' ? (int64_t)kib << 20 : unit == 'K' ? (int64_t)kib << 10 : kib;
    if (level2 && level != 2) continue;
    if (level > best_level && bytes > 0) {
      best_level = level;
      best = bytes;
    }
  }
  return best;
}

}  // namespace

walk_choice g_walk_choice = walk_choice::by_cost;

int64_t two_row_min_bytes() {
  // Computed at most a few times over when calls race to it, always to the
  // same value; no guarded static, which would need the C++ runtime.
  static int64_t known = 0;
  int64_t bytes = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (bytes == 0) {
    const int64_t cache = cache_bytes(false), level2 = cache_bytes(true);
    bytes = cache > 0 ? std::min(cache, kTwoRowMinBytesMost) : kTwoRowMinBytesMost;
    if (level2 > 0 && level2 < kTwoRowLevel2Least) bytes = INT64_MAX;
    __atomic_store_n(&known, bytes, __ATOMIC_RELAXED);
  }
  return bytes;
}

template <class I, class W>
void number_rows(const uint8_t *input, W *work, I n, const row_symbols<I> &b) {
  I next[256];
  for (int c = 0; c < 256; ++c) next[c] = b.starts[c];
  for (I i = 0; i < n; ++i) work[i] = (W)next[input[i]]++;
}

namespace {

// LF and the row-to-symbol table on one thread, the input cut in four
// quarters (the last takes the rest): each numbers its occurrences of a byte
// after those of the quarters before it, as the threads below do. Four
// independent counters per byte: a run of one byte, common in transformed
// text, would otherwise wait on each counter's store before its next load.
template <class I, class W>
void build_lf_in_quarters(const uint8_t *input, W *work, I n, row_symbols<I> &b) {
  const I q = n / 4;
  const uint8_t *in1 = input + q, *in2 = in1 + q, *in3 = in2 + q;
  I next[4][256] = {{0}};
  for (I i = 0; i < q; ++i) {
    ++next[0][input[i]];
    ++next[1][in1[i]];
    ++next[2][in2[i]];
    ++next[3][in3[i]];
  }
  for (I i = 4 * q; i < n; ++i) ++next[3][input[i]];
  I count[256];
  for (int c = 0; c < 256; ++c) count[c] = next[0][c] + next[1][c] + next[2][c] + next[3][c];
  b.build_from_counts(count);
  for (int c = 0; c < 256; ++c) {
    I row = b.starts[c];
    for (auto &quarter : next) {
      const I k = quarter[c];
      quarter[c] = row;
      row += k;
    }
  }
  W *w1 = work + q, *w2 = w1 + q, *w3 = w2 + q;
  for (I i = 0; i < q; ++i) {
    work[i] = (W)next[0][input[i]]++;
    w1[i] = (W)next[1][in1[i]]++;
    w2[i] = (W)next[2][in2[i]]++;
    w3[i] = (W)next[3][in3[i]]++;
  }
  for (I i = 4 * q; i < n; ++i) work[i] = (W)next[3][input[i]]++;
}

}  // namespace

// With several threads, each counts its part of the input, and then numbers
// its occurrences of each byte after those of the parts before it: the same
// LF.
template <class I, class W>
void build_lf(const uint8_t *input, W *work, I n, row_symbols<I> &b, int threads) {
  // The counts are not on the stack: the caller's thread may have a small one.
  using counts = I[256];
  counts *count =
      threads > 1 ? static_cast<counts *>(mem_zalloc(sizeof(counts) * (size_t)threads)) : nullptr;
  if (!count) {
    build_lf_in_quarters(input, work, n, b);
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
    for (I i = part_start(n, t, threads); i < hi; ++i) work[i] = (W)next[input[i]]++;
  });
  mem_free(count);
  b.build_blocks();
}

// Row x in bucket c begins with c, input[x]: the pairs are counted bucket by
// bucket.
template <class I>
void count_pairs(const uint8_t *input, I n, row_symbols<I> &b, pair_table<I> &t) {
  I one[256];
  count_bytes(input, n, one);
  b.build_from_counts(one);
  // A row's pair as a key: its first symbol high, so that keys rise with rows.
  for (int c = 0; c < 256; ++c) {
    count_bytes(input + b.starts[c], b.starts[c + 1] - b.starts[c], one);
    for (uint32_t d = 0; d < 256; ++d) t.starts[(d << 8) | (uint32_t)c] = one[d];
  }
}

template <class I>
bool pairs_pay(pair_table<I> &t, I n) {
  // The counts, cut to 32 bits, in the space the pairs and blocks take later.
  uint32_t *scratch = reinterpret_cast<uint32_t *>(t.pair);
  for (uint32_t key = 0; key < kPairs; ++key)
    scratch[key] = (uint32_t)std::min<uint64_t>((uint64_t)t.starts[key], UINT32_MAX);
  std::nth_element(scratch, scratch + kHotPairs, scratch + kPairs, std::greater<uint32_t>());
  I hot = 0;
  for (uint32_t k = 0; k < kHotPairs; ++k) hot += scratch[k];
  return hot >= n - n / 10;
}

// Row x in bucket c is LF of the row p that holds the x - starts[c]-th c of
// the input; LF(x) = LF^2(p) is then the next row of those that begin with
// input[x], c: counting those pairs numbers LF^2 as LF is numbered, in one
// pass over p.
template <class I>
void build_two(const uint8_t *input, I *work, I n, const row_symbols<I> &b, pair_table<I> &t) {
  using E = entry<I, true>;
  I *next2 = t.starts;
  I sum = 0;
  for (uint32_t key = 0; key < kPairs; ++key) {
    const I k = next2[key];
    next2[key] = sum;
    sum += k;
  }
  // Per bucket, its next row and the first sampled row not below it: the
  // rows of a bucket are taken in order, so a compare finds its samples.
  struct bucket_rows {
    I next, sample;
  } buckets[256];
  for (int c = 0; c < 256; ++c) {
    const I first = b.starts[c];
    I r = sample_row<I>(first >> kSampleShift);
    if (r < first) r = sample_row<I>((first >> kSampleShift) + 1);
    buckets[c] = {first, r};
  }
  // Selects rather than branches: whether a row may be a cycle's smallest is
  // as good as random.
  for (I p = 0; p < n; ++p) {
    const uint32_t c = input[p];
    bucket_rows &bucket = buckets[c];
    const I x = bucket.next++;
    const I x2 = next2[((uint32_t)input[x] << 8) | c]++;
    const I sampled = x == bucket.sample;
    // x between p = psi(x) and LF(x): it may be its cycle's smallest row.
    const I low = x <= std::min(p, x2);
    const I single = low | sampled;
    work[p] = x2 ^ ((x2 ^ (x | E::kSingle)) & -single);
    // x <= p when low, so its entry is written already; otherwise x's entry,
    // written later, takes nothing here.
    work[x] |= low * E::kStop;
    // x runs through 256 streams at once, too many for the hardware to
    // follow: each row fetches its stream's lines a little ahead. Addresses
    // are computed as integers, as they may lie past the arrays.
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(input + x) + 256));
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(work + x) + 256), 1);
    if (__builtin_expect(sampled, 0)) bucket.sample = sample_row<I>((x >> kSampleShift) + 1);
  }
  // The walks stop at every sampled row too.
  for (I s = 0, samples = sample_count(n); s < samples; ++s) work[sample_row(s)] |= E::kStop;
  // Each pair's counter ends where the next key's rows begin: the nonempty
  // ones are numbered in place, number k never past key k.
  uint32_t count = 0;
  I begin = 0;
  for (uint32_t key = 0; key < kPairs; ++key) {
    const I end = next2[key];
    if (end == begin) continue;
    t.starts[count] = begin;
    t.pair[count++] = (uint16_t)key;
    begin = end;
  }
  t.starts[count] = n;
  t.shift = 0;
  while (((n - 1) >> t.shift) >= kPairBlocks) ++t.shift;
  const I blocks = ((n - 1) >> t.shift) + 1;
  uint32_t k = 0;
  for (I j = 0; j < blocks; ++j) {
    const I q = j << t.shift;
    while (t.starts[k + 1] <= q) ++k;
    t.first[j] = (uint16_t)k;
  }
}

#define BWTS_INVERSE_LF(I, W)                                                               \
  template void number_rows<I, W>(const uint8_t *, W *, I, const row_symbols<I> &);         \
  template void build_lf<I, W>(const uint8_t *, W *, I, row_symbols<I> &, int);
BWTS_INVERSE_LF(int32_t, int32_t)
BWTS_INVERSE_LF(int64_t, int64_t)
BWTS_INVERSE_LF(int64_t, uint32_t)
#undef BWTS_INVERSE_LF

#define BWTS_INVERSE_TABLES(I)                                                              \
  template void count_pairs<I>(const uint8_t *, I, row_symbols<I> &, pair_table<I> &);      \
  template bool pairs_pay<I>(pair_table<I> &, I);                                           \
  template void build_two<I>(const uint8_t *, I *, I, const row_symbols<I> &, pair_table<I> &);
BWTS_INVERSE_TABLES(int32_t)
BWTS_INVERSE_TABLES(int64_t)
#undef BWTS_INVERSE_TABLES

}  // namespace bwts
