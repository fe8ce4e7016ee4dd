// Time per byte of the inverse with each kind of work array, on the same
// transformed strings in one process: int32_t (bwts_inverse_mt), the unsigned
// 32-bit one (bwts_inverse_u32_mt) and int64_t (bwts_inverse64_mt). Each
// round runs every kind once, so that a busy machine slows them alike; the
// best round counts. Every output is checked against the file.
//
//   bench_inverse [-r ROUNDS] [-m MIB] [-n] [-c] FILE...
//
// -m MIB repeats each file up to MIB MiB (to pass 2^29 rows, where the
// 32-bit path stops taking two rows a step); -n leaves out the 64-bit path,
// whose work array takes twice the room; -c times by the process's CPU time
// (all threads) rather than the wall clock, for a busy machine. Markdown on stdout: ns per byte
// on 1 and 2 threads, and the ratios to the 32-bit path.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bwts.h"

namespace {

bool g_cpu = false;

double now() {
  timespec ts;
  clock_gettime(g_cpu ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

[[noreturn]] void die(const std::string &what) {
  std::fprintf(stderr, "bench_inverse: %s\n", what.c_str());
  std::exit(1);
}

std::vector<uint8_t> read_file(const char *path, size_t repeat_to) {
  FILE *f = std::fopen(path, "rb");
  if (!f) die(std::string("cannot open ") + path);
  std::vector<uint8_t> data;
  uint8_t buf[1 << 16];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
  std::fclose(f);
  if (data.empty()) die(std::string("empty file ") + path);
  const size_t one = data.size();
  data.reserve(std::max(repeat_to, one));
  while (data.size() < repeat_to) data.insert(data.end(), data.begin(), data.begin() + std::min(one, repeat_to - data.size()));
  return data;
}

enum kind { k32, kU32, k64, kKinds };
const char *const kNames[kKinds] = {"int32", "u32", "int64"};

}  // namespace

int main(int argc, char **argv) {
  int rounds = 3;
  size_t mib = 0;
  bool wide = true;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "-r") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-m") && i + 1 < argc) mib = (size_t)std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "-n")) wide = false;
    else if (!std::strcmp(argv[i], "-c")) g_cpu = true;
    else die("usage: bench_inverse [-r ROUNDS] [-m MIB] [-n] [-c] FILE...");
  }
  std::printf("| file | MiB | threads | int32 ns/B | u32 ns/B | int64 ns/B | u32/int32 | int64/int32 |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (; i < argc; ++i) {
    const std::vector<uint8_t> T = read_file(argv[i], mib << 20);
    const int64_t n = (int64_t)T.size();
    if (n > INT32_MAX) die("the 32-bit path takes fewer than 2^31 bytes");
    std::vector<uint8_t> L(n), out(n);
    // One work array for every kind, as wide as the widest.
    std::vector<int64_t> work(wide ? n : (n + 1) / 2);
    if (bwts_forward_mt(T.data(), L.data(), reinterpret_cast<int32_t *>(work.data()), (int32_t)n, 2) != BWTS_OK)
      die("forward failed");
    for (int threads : {1, 2}) {
      double best[kKinds] = {1e300, 1e300, 1e300};
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kKinds; ++k) {
          if (k == k64 && !wide) continue;
          std::fill(out.begin(), out.end(), 0);
          const double t0 = now();
          int64_t status;
          if (k == k32)
            status = bwts_inverse_mt(L.data(), out.data(), reinterpret_cast<int32_t *>(work.data()), (int32_t)n, threads);
          else if (k == kU32)
            status = bwts_inverse_u32_mt(L.data(), out.data(), reinterpret_cast<uint32_t *>(work.data()), n, threads);
          else
            status = bwts_inverse64_mt(L.data(), out.data(), work.data(), n, threads);
          const double t = now() - t0;
          if (status != BWTS_OK || out != T) die(std::string(kNames[k]) + " inverse wrong on " + argv[i]);
          best[k] = std::min(best[k], t);
        }
      }
      const double ns = 1e9 / (double)n;
      const char *name = std::strrchr(argv[i], '/') ? std::strrchr(argv[i], '/') + 1 : argv[i];
      if (wide)
        std::printf("| %s | %.0f | %d | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name, (double)n / (1 << 20), threads,
                    best[k32] * ns, best[kU32] * ns, best[k64] * ns, best[kU32] / best[k32], best[k64] / best[k32]);
      else
        std::printf("| %s | %.0f | %d | %.2f | %.2f | - | %.2f | - |\n", name, (double)n / (1 << 20), threads,
                    best[k32] * ns, best[kU32] * ns, best[kU32] / best[k32]);
      std::fflush(stdout);
    }
  }
  return 0;
}
