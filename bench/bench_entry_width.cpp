// An estimate for inputs of 2^32 bytes and more: what the width of the work
// array's entries costs the inverse's main phase. A copy of the segmented
// walk's first pass (48 lanes from the sampled rows; each step reads an
// entry, marks it walked and stages a byte) over the LF of a real transform,
// stored as uint32_t, as packed 5-byte entries (32 + 8 bits, read by one
// unaligned 8-byte load) and as int64_t. Rows stay below 2^32 here, so the
// three run on one input; the 5-byte layout is not in the library.
//
//   bench_entry_width MIB ROUNDS FILE...   (the files, repeated to MIB MiB)
//
// Memory: about 9 bytes per input byte for the int64_t pass.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bwts.h"

static double now() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}
static double wall() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

static inline uint32_t offset_of(uint64_t s) {
  uint32_t h = (uint32_t)s * 0x9e3779b1u;
  h ^= h >> 15;
  h *= 0x85ebca77u;
  return h >> 24;
}
static inline bool is_sample(uint64_t q) { return (q & 255) == offset_of(q >> 8); }

struct W32 {
  uint32_t *a;
  uint64_t get(uint64_t p) const { return a[p]; }
  void mark(uint64_t p) const { a[p] = UINT32_MAX; }
  void set(uint64_t p, uint64_t v) const { a[p] = (uint32_t)v; }
  void pf(uint64_t p) const { __builtin_prefetch(a + p); }
};
struct W64 {
  int64_t *a;
  uint64_t get(uint64_t p) const { return (uint64_t)a[p]; }
  void mark(uint64_t p) const { a[p] |= INT64_MIN; }
  void set(uint64_t p, uint64_t v) const { a[p] = (int64_t)v; }
  void pf(uint64_t p) const { __builtin_prefetch(a + p); }
};
struct W40 {  // 5 bytes an entry, read by one unaligned 8-byte load
  uint8_t *a;
  uint64_t get(uint64_t p) const {
    uint64_t v;
    std::memcpy(&v, a + 5 * p, 8);
    return v & 0x7fffffffffull;  // 39 bits of row, bit 39 the mark
  }
  void mark(uint64_t p) const { a[5 * p + 4] |= 0x80; }
  void set(uint64_t p, uint64_t v) const {
    uint32_t lo = (uint32_t)v;
    std::memcpy(a + 5 * p, &lo, 4);
    a[5 * p + 4] = (uint8_t)(v >> 32);
  }
  void pf(uint64_t p) const { __builtin_prefetch(a + 5 * p); }
};

template <class W>
static double walk(const W &w, uint64_t n, std::vector<uint8_t> &stage, double *wall_s) {
  constexpr int kLanes = 48;
  struct Lane {
    uint64_t p;
    uint8_t *out;
  } lane[kLanes];
  const uint64_t samples = n >> 8;  // whole blocks only
  uint64_t next = 0;
  int active = 0;
  const uint64_t per = n / kLanes + 1;
  for (int l = 0; l < kLanes; ++l) lane[l].out = stage.data() + l * per;
  double t0 = now(), w0 = wall();
  uint64_t steps = 0;
  for (; active < kLanes && next < samples; ++active) lane[active].p = (next << 8) + offset_of(next), ++next;
  while (active > 0) {
    for (int l = 0; l < active;) {
      Lane &x = lane[l];
      const uint64_t q = w.get(x.p);
      w.mark(x.p);
      *x.out++ = (uint8_t)q;
      ++steps;
      if (!is_sample(q) && (q >> 39) == 0) {
        x.p = q;
        w.pf(q);
        ++l;
      } else if (next < samples) {
        x.p = (next << 8) + offset_of(next);
        ++next;
        ++l;
      } else {
        lane[l] = lane[--active];
      }
    }
  }
  *wall_s = wall() - w0;
  (void)steps;
  return now() - t0;
}

int main(int argc, char **argv) {
  const size_t mib = (size_t)atol(argv[1]);
  const int rounds = atoi(argv[2]);
  std::vector<uint8_t> T;
  for (int i = 3; i < argc; ++i) {
    FILE *f = fopen(argv[i], "rb");
    uint8_t buf[1 << 16];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) T.insert(T.end(), buf, buf + got);
    fclose(f);
  }
  const size_t one = T.size();
  while (T.size() < (mib << 20)) T.insert(T.end(), T.begin(), T.begin() + std::min(one, (mib << 20) - T.size()));
  T.resize(mib << 20);
  const uint64_t n = T.size();
  std::vector<uint8_t> L(n);
  {
    std::vector<uint32_t> SA(n);
    if (bwts_forward_u32_mt(T.data(), L.data(), SA.data(), (int64_t)n, 2) != 0) return 1;
  }
  T.clear();
  T.shrink_to_fit();
  uint64_t start[256] = {0}, cnt[256] = {0};
  for (uint8_t c : L) ++cnt[c];
  for (int c = 1; c < 256; ++c) start[c] = start[c - 1] + cnt[c - 1];
  std::vector<uint8_t> stage(n + 64 * (n / 48 + 1));
  double best[3] = {1e9, 1e9, 1e9}, bestw[3] = {1e9, 1e9, 1e9};
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 3; ++k) {
      uint64_t next[256];
      std::memcpy(next, start, sizeof next);
      double t, ws;
      if (k == 0) {
        std::vector<uint32_t> a(n);
        W32 w{a.data()};
        for (uint64_t i = 0; i < n; ++i) w.set(i, next[L[i]]++);
        t = walk(w, n, stage, &ws);
      } else if (k == 1) {
        std::vector<uint8_t> a(5 * n + 8);
        W40 w{a.data()};
        for (uint64_t i = 0; i < n; ++i) w.set(i, next[L[i]]++);
        t = walk(w, n, stage, &ws);
      } else {
        std::vector<int64_t> a(n);
        W64 w{a.data()};
        for (uint64_t i = 0; i < n; ++i) w.set(i, next[L[i]]++);
        t = walk(w, n, stage, &ws);
      }
      best[k] = std::min(best[k], t);
      bestw[k] = std::min(bestw[k], ws);
    }
  }
  printf("n=%llu MiB: walk ns/row cpu  u32 %.2f  packed40 %.2f  int64 %.2f | ratios 40/32 %.2f 64/32 %.2f\n",
         (unsigned long long)(n >> 20), best[0] * 1e9 / n, best[1] * 1e9 / n, best[2] * 1e9 / n, best[1] / best[0],
         best[2] / best[0]);
  printf("   wall ns/row u32 %.2f  packed40 %.2f  int64 %.2f | ratios 40/32 %.2f 64/32 %.2f\n", bestw[0] * 1e9 / n,
         bestw[1] * 1e9 / n, bestw[2] * 1e9 / n, bestw[1] / bestw[0], bestw[2] / bestw[0]);
}
