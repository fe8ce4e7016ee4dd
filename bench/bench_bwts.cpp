// bench_bwts - times the bijective transform against ordinary BWTs on whole
// files: libdivsufsort (divbwt / inverse_bw_transform) and, when built with
// it, libsais (libsais_bwt / libsais_unbwt, and the _aux pair that stores a
// primary index every 256 rows so that its inverse decodes many chains at
// once).
//
//   bench_bwts [-r ROUNDS] FILE...            comparison table, one row per file
//   bench_bwts [-r ROUNDS] -s 4,8,16,32 FILE... time per MiB on prefixes of
//                                                each file (ours only)
//   -c  read the thread's CPU clock instead of the monotonic wall clock, for a
//       machine shared with other work (page-fault time is still counted)
//   -l  lean: only the columns the targets name (libsais_bwt forward,
//       libsais_unbwt_aux inverse); the single-chain inverses take most of
//       a full run
//   -u  also time the unsigned 32-bit forms (bwts_forward_u32,
//       bwts_inverse_u32) on the same buffers in the same rounds: an extra
//       row per file in each table, and a table of the per-round time ratios
//       unsigned / 32-bit
//
// Every buffer (input, outputs and the work array shared by both libraries)
// is 2 MiB-aligned with transparent huge pages requested, as the bwts program
// allocates its own, and is allocated and touched once per file before any
// timing; only
// the transform call itself sits between the two clock reads. One untimed
// warm-up round, then ROUNDS rounds (default 5) that alternate ours and the
// peer. Every round trip is checked against the input; a mismatch aborts.
// Output is a Markdown table on stdout; progress goes to stderr.
#include <divsufsort.h>
#ifdef BENCH_HAVE_LIBSAIS
#include <libsais.h>
#endif
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "bwts.h"

namespace {

// Vectors whose storage is 2 MiB-aligned and asks for transparent huge pages.
template <class X>
struct huge_allocator {
  using value_type = X;
  huge_allocator() = default;
  template <class Y>
  huge_allocator(const huge_allocator<Y> &) {}
  X *allocate(size_t count) {
    const size_t huge = (size_t)2 << 20;
    const size_t bytes = (count * sizeof(X) + huge - 1) / huge * huge;
    void *p = nullptr;
    if (posix_memalign(&p, huge, bytes ? bytes : huge) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return static_cast<X *>(p);
  }
  void deallocate(X *p, size_t) { free(p); }
  template <class Y>
  bool operator==(const huge_allocator<Y> &) const { return true; }
  template <class Y>
  bool operator!=(const huge_allocator<Y> &) const { return false; }
};
template <class X>
using huge_vector = std::vector<X, huge_allocator<X>>;

using clock_type = std::chrono::steady_clock;
bool g_cpu_clock = false;
bool g_lean = false;
bool g_unsigned = false;

[[noreturn]] void die(const char *what, const std::string &file) {
  fprintf(stderr, "bench_bwts: FAILED: %s (%s)\n", what, file.c_str());
  fflush(stdout);
  abort();
}

huge_vector<uint8_t> read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) die("cannot open", path);
  huge_vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  if (ferror(f)) die("cannot read", path);
  fclose(f);
  if (data.size() > (size_t)INT32_MAX) die("file larger than 2^31-1 bytes", path);
  return data;
}

std::string base_name(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double thread_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

template <class F>
double timed(F &&call) {
  if (g_cpu_clock) {
    double c0 = thread_cpu_seconds();
    call();
    return thread_cpu_seconds() - c0;
  }
  auto t0 = clock_type::now();
  call();
  auto t1 = clock_type::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// The aux peer stores one primary index every kAuxRate rows; its inverse
// decodes that many chains at once. The bijective transform needs no index.
constexpr int32_t kAuxRate = 256;

// All work memory for one input, allocated and touched before timing. The
// work array has n + 1 entries, as libsais's inverse asks.
struct buffers {
  huge_vector<uint8_t> fwd_ours, fwd_peer, restored;
  huge_vector<int32_t> work;
  std::vector<int32_t> aux;
  explicit buffers(size_t n)
      : fwd_ours(n), fwd_peer(n), restored(n), work(n + 1), aux((n - 1) / kAuxRate + 1) {}
};

// Zeroing the destination before each call keeps a call that writes nothing
// from passing the round-trip check on a previous round's result.
void clear(huge_vector<uint8_t> &v, int32_t n) { memset(v.data(), 0, (size_t)n); }

// The columns: ours, then each peer, in each direction.
enum column { kOurs, kDivsufsort, kSais, kSaisAux, kColumns };
const char *const kForwardNames[kColumns] = {"bwts_forward", "divbwt", "libsais_bwt",
                                             "libsais_bwt_aux"};
const char *const kInverseNames[kColumns] = {"bwts_inverse", "inverse_bw_transform",
                                             "libsais_unbwt", "libsais_unbwt_aux"};
#ifdef BENCH_HAVE_LIBSAIS
constexpr int kPeersRun = kColumns;
#else
constexpr int kPeersRun = kSais;  // libsais columns skipped
#endif

struct round_times {
  double fwd[kColumns] = {}, inv[kColumns] = {};
  double fwd_u32 = 0, inv_u32 = 0;  // with -u
};

// Whether a column is timed and printed; the lean run keeps the target peers.
bool forward_shown(int c) { return c < kPeersRun && (!g_lean || c == kOurs || c == kSais); }
bool inverse_shown(int c) { return c < kPeersRun && (!g_lean || c == kOurs || c == kSaisAux); }

void check_restored(const buffers &b, const uint8_t *T, int32_t n, const char *what,
                    const std::string &name) {
  if (memcmp(b.restored.data(), T, (size_t)n) != 0) die(what, name);
}

round_times one_round(const uint8_t *T, int32_t n, buffers &b, const std::string &name) {
  round_times t;
  int32_t status = 0, primary = 0;

  clear(b.fwd_ours, n);
  t.fwd[kOurs] = timed([&] { status = bwts_forward(T, b.fwd_ours.data(), b.work.data(), n); });
  if (status != BWTS_OK) die("bwts_forward returned an error", name);
  clear(b.restored, n);
  t.inv[kOurs] = timed([&] { status = bwts_inverse(b.fwd_ours.data(), b.restored.data(), b.work.data(), n); });
  if (status != BWTS_OK) die("bwts_inverse returned an error", name);
  check_restored(b, T, n, "bwts_inverse(bwts_forward(x)) != x", name);

  if (g_unsigned) {
    // The same work array, taken as unsigned: both forms leave nothing in it
    // that the next call reads.
    uint32_t *work = reinterpret_cast<uint32_t *>(b.work.data());
    int64_t wide_status = 0;
    clear(b.fwd_peer, n);
    t.fwd_u32 = timed([&] { wide_status = bwts_forward_u32(T, b.fwd_peer.data(), work, n); });
    if (wide_status != BWTS_OK) die("bwts_forward_u32 returned an error", name);
    if (memcmp(b.fwd_peer.data(), b.fwd_ours.data(), (size_t)n) != 0)
      die("bwts_forward_u32(x) != bwts_forward(x)", name);
    clear(b.restored, n);
    t.inv_u32 = timed([&] { wide_status = bwts_inverse_u32(b.fwd_peer.data(), b.restored.data(), work, n); });
    if (wide_status != BWTS_OK) die("bwts_inverse_u32 returned an error", name);
    check_restored(b, T, n, "bwts_inverse_u32(bwts_forward_u32(x)) != x", name);
  }

  if (!g_lean) {
    clear(b.fwd_peer, n);
    t.fwd[kDivsufsort] = timed([&] { primary = divbwt(T, b.fwd_peer.data(), b.work.data(), n); });
    if (primary < 0) die("divbwt returned an error", name);
    clear(b.restored, n);
    t.inv[kDivsufsort] = timed([&] {
      status = inverse_bw_transform(b.fwd_peer.data(), b.restored.data(), b.work.data(), n, primary);
    });
    if (status != 0) die("inverse_bw_transform returned an error", name);
    check_restored(b, T, n, "divsufsort round trip != x", name);
  }

#ifdef BENCH_HAVE_LIBSAIS
  clear(b.fwd_peer, n);
  t.fwd[kSais] = timed([&] { primary = libsais_bwt(T, b.fwd_peer.data(), b.work.data(), n, 0, nullptr); });
  if (primary < 0) die("libsais_bwt returned an error", name);
  if (!g_lean) {
    clear(b.restored, n);
    t.inv[kSais] = timed([&] {
      status = libsais_unbwt(b.fwd_peer.data(), b.restored.data(), b.work.data(), n, nullptr, primary);
    });
    if (status != 0) die("libsais_unbwt returned an error", name);
    check_restored(b, T, n, "libsais round trip != x", name);
  }

  clear(b.fwd_peer, n);
  t.fwd[kSaisAux] = timed([&] {
    status = libsais_bwt_aux(T, b.fwd_peer.data(), b.work.data(), n, 0, nullptr, kAuxRate, b.aux.data());
  });
  if (status != 0) die("libsais_bwt_aux returned an error", name);
  clear(b.restored, n);
  t.inv[kSaisAux] = timed([&] {
    status = libsais_unbwt_aux(b.fwd_peer.data(), b.restored.data(), b.work.data(), n, nullptr,
                               kAuxRate, b.aux.data());
  });
  if (status != 0) die("libsais_unbwt_aux returned an error", name);
  check_restored(b, T, n, "libsais aux round trip != x", name);
#endif
  return t;
}

// One file's medians: time per column, and the per-round ratio ours/peer.
struct file_row {
  std::string name;
  double mb = 0;
  double fwd[kColumns] = {}, inv[kColumns] = {};
  double fwd_ratio[kColumns] = {}, inv_ratio[kColumns] = {};
};
std::vector<file_row> g_rows;

// With -u: each file's medians of the per-round ratios unsigned / 32-bit.
struct unsigned_row {
  std::string name;
  double mb = 0, fwd = 0, inv = 0, fwd_ratio = 0, inv_ratio = 0;
};
std::vector<unsigned_row> g_unsigned_rows;

void compare_file(const char *path, int rounds) {
  std::string name = base_name(path);
  huge_vector<uint8_t> T = read_file(path);
  int32_t n = (int32_t)T.size();
  if (n == 0) {
    fprintf(stderr, "bench_bwts: skipping empty file %s\n", path);
    return;
  }
  buffers b((size_t)n);
  fprintf(stderr, "%s: %d bytes, warm-up", name.c_str(), n);
  one_round(T.data(), n, b, name);

  // Per column and round; the second set has the unsigned forms in ours'
  // place (with -u).
  std::vector<double> fwd[2][kColumns], inv[2][kColumns], fwd_ratio[2][kColumns], inv_ratio[2][kColumns];
  std::vector<double> u32_fwd_ratio, u32_inv_ratio;
  const int sets = g_unsigned ? 2 : 1;
  for (int r = 0; r < rounds; r++) {
    fprintf(stderr, " %d", r + 1);
    const round_times t = one_round(T.data(), n, b, name);
    for (int set = 0; set < sets; ++set) {
      const double ours_fwd = set ? t.fwd_u32 : t.fwd[kOurs], ours_inv = set ? t.inv_u32 : t.inv[kOurs];
      for (int c = 0; c < kPeersRun; ++c) {
        fwd[set][c].push_back(c == kOurs ? ours_fwd : t.fwd[c]);
        inv[set][c].push_back(c == kOurs ? ours_inv : t.inv[c]);
        fwd_ratio[set][c].push_back(ours_fwd / t.fwd[c]);
        inv_ratio[set][c].push_back(ours_inv / t.inv[c]);
      }
    }
    if (g_unsigned) {
      u32_fwd_ratio.push_back(t.fwd_u32 / t.fwd[kOurs]);
      u32_inv_ratio.push_back(t.inv_u32 / t.inv[kOurs]);
    }
  }
  fprintf(stderr, "\n");
  for (int set = 0; set < sets; ++set) {
    file_row row;
    row.name = set ? name + " (u32)" : name;
    row.mb = n / 1e6;
    for (int c = 0; c < kPeersRun; ++c) {
      row.fwd[c] = median(fwd[set][c]);
      row.inv[c] = median(inv[set][c]);
      row.fwd_ratio[c] = median(fwd_ratio[set][c]);
      row.inv_ratio[c] = median(inv_ratio[set][c]);
    }
    g_rows.push_back(row);
  }
  if (g_unsigned) {
    unsigned_row u;
    u.name = name;
    u.mb = n / 1e6;
    u.fwd = median(fwd[1][kOurs]);
    u.inv = median(inv[1][kOurs]);
    u.fwd_ratio = median(u32_fwd_ratio);
    u.inv_ratio = median(u32_inv_ratio);
    g_unsigned_rows.push_back(u);
  }
}

// With -u: MB/s of the unsigned forms and the medians of the per-round
// ratios unsigned / 32-bit (above 1: the unsigned form is slower).
void print_unsigned_table() {
  printf("#### Unsigned 32-bit forms\n\n");
  printf("| file | MB | bwts_forward_u32 MB/s | u32 / bwts_forward | bwts_inverse_u32 MB/s | u32 / bwts_inverse |\n");
  printf("|---|---:|---:|---:|---:|---:|\n");
  for (const unsigned_row &u : g_unsigned_rows)
    printf("| %s | %.2f | %.1f | %.3f | %.1f | %.3f |\n", u.name.c_str(), u.mb, u.mb / u.fwd,
           u.fwd_ratio, u.mb / u.inv, u.inv_ratio);
  printf("\n");
  fflush(stdout);
}

// One Markdown table per direction: MB/s at the median time of every column,
// then the medians of the per-round time ratios ours/peer (below 1: ours is
// faster).
using column_times = double[kColumns];
void print_table(const char *title, const char *const names[], bool (*shown)(int),
                 column_times file_row::*times, column_times file_row::*ratios) {
  printf("%s\n\n| file | MB |", title);
  for (int c = 0; c < kColumns; ++c)
    if (shown(c)) printf(" %s MB/s |", names[c]);
  for (int c = 1; c < kColumns; ++c)
    if (shown(c)) printf(" ours / %s |", names[c]);
  printf("\n|---|---:|");
  for (int c = 0; c < kColumns; ++c)
    if (shown(c)) printf(c == 0 ? "---:|" : "---:|---:|");
  printf("\n");
  for (file_row &r : g_rows) {
    printf("| %s | %.2f |", r.name.c_str(), r.mb);
    for (int c = 0; c < kColumns; ++c)
      if (shown(c)) printf(" %.1f |", r.mb / (r.*times)[c]);
    for (int c = 1; c < kColumns; ++c)
      if (shown(c)) printf(" %.2f |", (r.*ratios)[c]);
    printf("\n");
  }
  printf("\n");
  fflush(stdout);
}

// Prefixes of growing size: for a linear-time transform the time per MiB stays
// flat and each doubling of the size roughly doubles the time.
void scale_file(const char *path, const std::vector<long> &sizes_mib, int rounds) {
  std::string name = base_name(path);
  huge_vector<uint8_t> T = read_file(path);
  long largest = 0;
  for (long s : sizes_mib)
    if ((s << 20) <= (long)T.size()) largest = std::max(largest, s << 20);
  if (largest == 0) {
    fprintf(stderr, "bench_bwts: %s is shorter than every requested size\n", path);
    return;
  }
  huge_vector<uint8_t> out((size_t)largest), back((size_t)largest);
  huge_vector<int32_t> work((size_t)largest);

  double prev_fwd = 0, prev_inv = 0;
  for (long s : sizes_mib) {
    int32_t n = (int32_t)(s << 20);
    if ((long)n > (long)T.size()) {
      fprintf(stderr, "bench_bwts: %s has fewer than %ld MiB, size skipped\n", name.c_str(), s);
      continue;
    }
    fprintf(stderr, "%s: %ld MiB", name.c_str(), s);
    std::vector<double> fwd, inv;
    for (int r = 0; r <= rounds; r++) {  // round 0 is the warm-up
      int32_t status = 0;
      clear(out, n);
      double tf = timed([&] { status = bwts_forward(T.data(), out.data(), work.data(), n); });
      if (status != BWTS_OK) die("bwts_forward returned an error", name);
      clear(back, n);
      double ti = timed([&] { status = bwts_inverse(out.data(), back.data(), work.data(), n); });
      if (status != BWTS_OK) die("bwts_inverse returned an error", name);
      if (memcmp(back.data(), T.data(), (size_t)n) != 0) die("bwts_inverse(bwts_forward(x)) != x", name);
      if (r > 0) {
        fprintf(stderr, " %d", r);
        fwd.push_back(tf);
        inv.push_back(ti);
      }
    }
    fprintf(stderr, "\n");
    double mf = median(fwd), mi = median(inv);
    char gf[16] = "", gi[16] = "";
    if (prev_fwd > 0) snprintf(gf, sizeof gf, "%.2f", mf / prev_fwd);
    if (prev_inv > 0) snprintf(gi, sizeof gi, "%.2f", mi / prev_inv);
    printf("| %s | %ld | %.3f | %.4f | %s | %.3f | %.4f | %s |\n", name.c_str(), s, mf, mf / s, gf,
           mi, mi / s, gi);
    fflush(stdout);
    prev_fwd = mf;
    prev_inv = mi;
  }
}

[[noreturn]] void usage() {
  fprintf(stderr,
          "usage: bench_bwts [-c] [-l] [-u] [-r ROUNDS] FILE...\n"
          "       bench_bwts [-c] [-r ROUNDS] -s MIB[,MIB...] FILE...\n"
          "  Without -s: one Markdown row per file comparing forward and inverse\n"
          "  times with the peers' ordinary BWTs (medians over ROUNDS, default 5).\n"
          "  With -s: times of bwts_forward and bwts_inverse on prefixes of the given\n"
          "  sizes in MiB, with the time per MiB and the growth factor per step.\n"
          "  -c: thread CPU time instead of wall-clock time.\n"
          "  -l: lean, only libsais_bwt forward and libsais_unbwt_aux inverse.\n"
          "  -u: also the unsigned 32-bit forms: a row per file, and their time\n"
          "      ratios to the 32-bit forms.\n");
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  std::vector<long> sizes;
  std::vector<const char *> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-c") {
      g_cpu_clock = true;
    } else if (a == "-l") {
      g_lean = true;
    } else if (a == "-u") {
      g_unsigned = true;
    } else if (a == "-r" && i + 1 < argc) {
      rounds = atoi(argv[++i]);
      if (rounds < 1) usage();
    } else if (a == "-s" && i + 1 < argc) {
      std::string list = argv[++i];
      size_t pos = 0;
      while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        long v = atol(list.substr(pos, comma - pos).c_str());
        if (v <= 0 || v > 2047) usage();
        sizes.push_back(v);
        pos = comma + 1;
      }
    } else if (!a.empty() && a[0] == '-') {
      usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) usage();

  if (sizes.empty()) {
    for (const char *f : files) compare_file(f, rounds);
    print_table("#### Forward", kForwardNames, forward_shown, &file_row::fwd, &file_row::fwd_ratio);
    print_table("#### Inverse", kInverseNames, inverse_shown, &file_row::inv, &file_row::inv_ratio);
    if (g_unsigned) print_unsigned_table();
  } else {
    std::sort(sizes.begin(), sizes.end());
    printf("| file | MiB | fwd s | fwd s/MiB | fwd x prev | inv s | inv s/MiB | inv x prev |\n");
    printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    fflush(stdout);
    for (const char *f : files) scale_file(f, sizes, rounds);
  }
  return 0;
}
