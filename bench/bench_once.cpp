// bench_once - one forward call on one file, for instruction counts and for
// comparing outputs between builds:
//
//   bench_once FORM FILE [OUT [THREADS]]
//
// FORM is i32 (bwts_forward), u32 (bwts_forward_u32), i64 (bwts_forward64)
// or, when built with it, libsais (libsais_bwt, whose output differs: it is
// the peer's count, not a check). OUT, when given, receives the output bytes
// ("-" for none). THREADS, when given, runs the _mt form with that many
// threads; with callgrind --separate-threads=yes it shows how the work is
// split between them (bench/work_split.sh). With BENCH_FIXED_SHARES=1 in
// the environment, each thread takes its own share of every block rather
// than whichever share is left when it wakes (lib/team.h).
// Under callgrind, --toggle-collect='bwts_forward*' or 'libsais_bwt' counts
// the call alone.
#ifdef BENCH_HAVE_LIBSAIS
#include <libsais.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bwts.h"
#include "lib/team.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_once i32|u32|i64|libsais FILE [OUT|- [THREADS]]\n");
    return 2;
  }
  const char *form = argv[1];
  FILE *f = std::fopen(argv[2], "rb");
  if (!f) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<uint8_t> T;
  uint8_t buf[1 << 16];
  for (size_t r; (r = std::fread(buf, 1, sizeof buf, f)) > 0;) T.insert(T.end(), buf, buf + r);
  std::fclose(f);
  const int64_t n = (int64_t)T.size();
  const int threads = argc > 4 ? std::atoi(argv[4]) : -1;  // -1: the plain form
  const char *fixed = std::getenv("BENCH_FIXED_SHARES");
  bwts::g_team_fixed_shares = fixed && !std::strcmp(fixed, "1");
  std::vector<uint8_t> U((size_t)n);
  int64_t status = -1;
  if (!std::strcmp(form, "i32")) {
    std::vector<int32_t> SA((size_t)n);
    status = threads < 0 ? bwts_forward(T.data(), U.data(), SA.data(), (int32_t)n)
                         : bwts_forward_mt(T.data(), U.data(), SA.data(), (int32_t)n, threads);
  } else if (!std::strcmp(form, "u32")) {
    std::vector<uint32_t> SA((size_t)n);
    status = threads < 0 ? bwts_forward_u32(T.data(), U.data(), SA.data(), n)
                         : bwts_forward_u32_mt(T.data(), U.data(), SA.data(), n, threads);
  } else if (!std::strcmp(form, "i64")) {
    std::vector<int64_t> SA((size_t)n);
    status = threads < 0 ? bwts_forward64(T.data(), U.data(), SA.data(), n)
                         : bwts_forward64_mt(T.data(), U.data(), SA.data(), n, threads);
#ifdef BENCH_HAVE_LIBSAIS
  } else if (!std::strcmp(form, "libsais")) {
    std::vector<int32_t> SA((size_t)n);
    const int32_t primary = libsais_bwt(T.data(), U.data(), SA.data(), (int32_t)n, 0, nullptr);
    status = primary < 0 ? primary : 0;
#endif
  } else {
    std::fprintf(stderr, "unknown form %s\n", form);
    return 2;
  }
  if (status != 0) {
    std::fprintf(stderr, "%s failed: %lld\n", form, (long long)status);
    return 1;
  }
  if (argc > 3 && std::strcmp(argv[3], "-") != 0) {
    FILE *o = std::fopen(argv[3], "wb");
    if (!o || std::fwrite(U.data(), 1, U.size(), o) != U.size() || std::fclose(o) != 0) {
      std::perror(argv[3]);
      return 1;
    }
  }
  return 0;
}
