// The inverse on one thread at every size: the one-row and the two-row walk
// forced, and the walk the library picks, on prefixes of each file; with -p,
// bwts_inverse against libsais_unbwt_aux (r = 256) instead, and with -f,
// bwts_forward against libsais_bwt (both on one thread). One process;
// each round runs every variant once, in turn, and repeats each call up to
// about -b MB of input, so that small prefixes are timed over many calls;
// thread CPU time; the median round counts. Every output is checked.
//
//   bench_walks [-r ROUNDS] [-b MB] [-s KIB,KIB,...] [-p | -f] [-t] FILE...
//
// A file shorter than a prefix is repeated up to it (marked "rep"). -t times
// bwts_inverse_mt and bwts_forward_mt on two threads against one instead
// (thread CPU time would miss the second thread: -t times the wall clock).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bwts.h"
#include "inverse/tables.h"
#ifdef BENCH_HAVE_LIBSAIS
#include <libsais.h>
#endif

namespace {

bool g_wall = false;

double now() {
  timespec ts;
  clock_gettime(g_wall ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "bench_walks: %s\n", what.c_str());
  std::exit(1);
}

std::vector<uint8_t> read_file(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) die(std::string("cannot open ") + path);
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  std::fclose(f);
  if (data.empty()) die(std::string("empty file ") + path);
  return data;
}

std::vector<uint8_t> prefix(const std::vector<uint8_t> &data, size_t n) {
  std::vector<uint8_t> x;
  x.reserve(n);
  while (x.size() < n) x.insert(x.end(), data.begin(), data.begin() + std::min(data.size(), n - x.size()));
  return x;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string size_name(size_t n) {
  char s[32];
  if (n >= (1u << 20)) std::snprintf(s, sizeof s, "%zu Mi", n >> 20);
  else std::snprintf(s, sizeof s, "%zu Ki", n >> 10);
  return s;
}

// One variant: a call on the prepared buffers; returns false on an error.
struct variant {
  const char *name;
  bool (*run)(void *ctx);
};

struct buffers {
  std::vector<uint8_t> T, L, out, peer_L;
  std::vector<int32_t> work, aux;
  int32_t n;
};

int g_threads = 1;

bool run_ours(void *ctx) {
  buffers &b = *static_cast<buffers *>(ctx);
  return bwts_inverse_mt(b.L.data(), b.out.data(), b.work.data(), b.n, g_threads) == BWTS_OK;
}

bool run_forward(void *ctx) {
  buffers &b = *static_cast<buffers *>(ctx);
  return bwts_forward_mt(b.T.data(), b.out.data(), b.work.data(), b.n, g_threads) == BWTS_OK;
}

template <bwts::walk_choice C>
bool run_forced(void *ctx) {
  bwts::g_walk_choice = C;
  const bool ok = run_ours(ctx);
  bwts::g_walk_choice = bwts::walk_choice::by_cost;
  return ok;
}

#ifdef BENCH_HAVE_LIBSAIS
constexpr int32_t kAuxRate = 256;
bool run_peer(void *ctx) {
  buffers &b = *static_cast<buffers *>(ctx);
  return libsais_unbwt_aux(b.peer_L.data(), b.out.data(), b.work.data(), b.n, nullptr, kAuxRate,
                           b.aux.data()) == 0;
}
// The forwards write their output to out, which is checked against L
// (ours) or peer_L (libsais's, made once before the rounds).
bool run_forward_one(void *ctx) {
  buffers &b = *static_cast<buffers *>(ctx);
  return bwts_forward(b.T.data(), b.out.data(), b.work.data(), b.n) == BWTS_OK;
}
bool run_peer_forward(void *ctx) {
  buffers &b = *static_cast<buffers *>(ctx);
  return libsais_bwt(b.T.data(), b.out.data(), b.work.data(), b.n, 0, nullptr) >= 0;
}
#endif

// Whether bwts_inverse on one thread takes two rows a step on L.
bool picks_two_rows(const uint8_t *L, int32_t n) {
  if (n < bwts::kPairMin || (int64_t)n * 4 < bwts::two_row_min_bytes()) return false;
  std::vector<int32_t> block(bwts::pair_table<int32_t>::bytes() / sizeof(int32_t) + 1);
  bwts::pair_table<int32_t> t;
  t.place(block.data());
  bwts::row_symbols<int32_t> b;
  bwts::count_pairs(L, n, b, t);
  return bwts::pairs_pay(t, n);
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5;
  double mb = 20;
  bool peer = false, threads = false, forward = false;
  std::vector<size_t> sizes;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-r") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-b") && i + 1 < argc) mb = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      for (char *p = argv[++i]; *p;) {
        sizes.push_back((size_t)std::strtoul(p, &p, 10) << 10);
        if (*p == ',') ++p;
      }
    } else if (!std::strcmp(argv[i], "-p")) peer = true;
    else if (!std::strcmp(argv[i], "-f")) peer = forward = true;
    else if (!std::strcmp(argv[i], "-t")) threads = g_wall = true;
    else die("usage: bench_walks [-r ROUNDS] [-b MB] [-s KIB,...] [-p | -f] [-t] FILE...");
  }
  if (sizes.empty())
    for (size_t s = 32 << 10; s <= (64u << 20); s *= 2) sizes.push_back(s);
  variant variants[4];
  size_t kinds = 2;
  if (peer) {
#ifdef BENCH_HAVE_LIBSAIS
    variants[0] = forward ? variant{"bwts_forward", run_forward_one} : variant{"bwts_inverse", run_ours};
    variants[1] = forward ? variant{"libsais_bwt", run_peer_forward} : variant{"libsais_unbwt_aux", run_peer};
#else
    die("-p needs libsais (../shared/peers/libsais)");
#endif
  } else if (threads) {
    variants[0] = {"inverse -T 1", run_ours};
    variants[1] = {"inverse -T 2", run_ours};
    variants[2] = {"forward -T 1", run_forward};
    variants[3] = {"forward -T 2", run_forward};
    kinds = 4;
  } else {
    variants[0] = {"one-row", run_forced<bwts::walk_choice::one_row>};
    variants[1] = {"two-row", run_forced<bwts::walk_choice::two_rows>};
    variants[2] = {"chosen", run_ours};
    kinds = 3;
  }
  if (forward)
    std::printf("| file | n | bwts_forward ns/B | libsais_bwt ns/B | ours / libsais |\n|---|---|---:|---:|---:|\n");
  else if (peer)
    std::printf("| file | n | bwts_inverse ns/B | libsais_unbwt_aux ns/B | ours / libsais |\n|---|---|---:|---:|---:|\n");
  else if (threads)
    std::printf("| file | n | inverse -T 1 ns/B | -T 2 / -T 1 | forward -T 1 ns/B | -T 2 / -T 1 |\n"
                "|---|---|---:|---:|---:|---:|\n");
  else
    std::printf("| file | n | one-row ns/B | two-row ns/B | picks | picked / better | chosen run / better |\n"
                "|---|---|---:|---:|---|---:|---:|\n");
  for (; i < argc; ++i) {
    const std::vector<uint8_t> data = read_file(argv[i]);
    const char *name = std::strrchr(argv[i], '/') ? std::strrchr(argv[i], '/') + 1 : argv[i];
    for (size_t n : sizes) {
      if (n > (size_t)INT32_MAX) continue;
      buffers b;
      b.T = prefix(data, n);
      b.n = (int32_t)n;
      b.L.resize(n);
      b.out.resize(n);
      b.work.resize(n + 1);
      if (bwts_forward_mt(b.T.data(), b.L.data(), b.work.data(), b.n, 2) != BWTS_OK) die("forward failed");
#ifdef BENCH_HAVE_LIBSAIS
      if (forward) {
        b.peer_L.resize(n);
        if (libsais_bwt(b.T.data(), b.peer_L.data(), b.work.data(), b.n, 0, nullptr) < 0)
          die("libsais_bwt failed");
      } else if (peer) {
        b.peer_L.resize(n);
        b.aux.resize((n - 1) / kAuxRate + 1);
        if (libsais_bwt_aux(b.T.data(), b.peer_L.data(), b.work.data(), b.n, 0, nullptr, kAuxRate,
                            b.aux.data()) != 0)
          die("libsais_bwt_aux failed");
      }
#endif
      const int reps = (int)std::max<double>(1, mb * 1e6 / (double)n + 0.5);
      std::vector<std::vector<double>> t(kinds);
      for (int r = -1; r < rounds; ++r) {  // round -1 warms up
        for (size_t v = 0; v < kinds; ++v) {
          g_threads = threads ? (int)(v % 2) + 1 : 1;
          const double t0 = now();
          for (int k = 0; k < reps; ++k)
            if (!variants[v].run(&b)) die(std::string(variants[v].name) + " failed");
          const double dt = now() - t0;
          const std::vector<uint8_t> &want =
              forward ? (v == 0 ? b.L : b.peer_L) : threads && v >= 2 ? b.L : b.T;
          if (b.out != want) die(std::string(variants[v].name) + " wrong on " + name);
          std::fill(b.out.begin(), b.out.end(), 0);
          if (r >= 0) t[v].push_back(dt * 1e9 / ((double)n * reps));
        }
      }
      const std::string label = size_name(n) + (n > data.size() ? " rep" : "");
      if (kinds == 4) {
        const double i1 = median(t[0]), i2 = median(t[1]), f1 = median(t[2]), f2 = median(t[3]);
        std::printf("| %s | %s | %.2f | %.2f | %.2f | %.2f |\n", name, label.c_str(), i1, i2 / i1, f1, f2 / f1);
      } else if (kinds == 2) {
        const double a = median(t[0]), c = median(t[1]);
        std::printf("| %s | %s | %.2f | %.2f | %.2f |\n", name, label.c_str(), a, c, peer ? a / c : c / a);
      } else {
        // The library's pick, found as it finds it; its ratio to the better
        // walk is read from the forced runs, and the chosen run's own ratio
        // is shown beside it.
        const double one = median(t[0]), two = median(t[1]), chosen = median(t[2]);
        const bool picks_two = picks_two_rows(b.L.data(), b.n);
        const double better = std::min(one, two);
        std::printf("| %s | %s | %.2f | %.2f | %s | %.3f | %.3f |\n", name, label.c_str(), one, two,
                    picks_two ? "two" : "one", (picks_two ? two : one) / better, chosen / better);
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
