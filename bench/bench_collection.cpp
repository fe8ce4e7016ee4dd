// bench_collection - times the extended transform of a collection against the
// plain transform of the same bytes concatenated, both directions, and shows
// beside it what a separator-based tool computes: libsais's generalized
// suffix array of the strings each followed by a 0 byte, and the BWT read
// from it (when built with libsais).
//
//   bench_collection [-r ROUNDS] FORMAT:FILE...   FORMAT is lines, fasta or fastq
//
// One row per file: its strings are cut as the program's collection mode cuts
// them. One thread throughout. One untimed warm-up round, then ROUNDS rounds
// (default 5) alternating the calls; medians of wall-clock time. Both
// inverses are checked against the strings. Markdown on stdout.
#ifdef BENCH_HAVE_LIBSAIS
#include <libsais.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bwts.h"
#include "format/collection.h"

namespace {

// Reports the failure on stderr and exits with status 1, so a failed call or check ends the run
// before that file's row is printed.
[[noreturn]] void die(const std::string &what) {
  fprintf(stderr, "bench_collection: FAILED: %s\n", what.c_str());
  exit(1);
}

std::vector<uint8_t> read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) die(std::string("cannot open ") + path);
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
  fclose(f);
  return data;
}

// Takes its own copy and sorts it. An odd count gives the middle value; an even count averages the
// two middle ones, e.g. {1,2,3,4} gives 2.5. Each caller passes at least one sample, because
// rounds is at least 1.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

template <class F>
double timed(F &&call) {
  const auto t0 = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Counts maximal runs of equal bytes: 1 for a non-empty input, plus 1 at each change. For example
// "aabbba" gives 3, and an empty input gives 0.
int64_t runs(const uint8_t *p, size_t n) {
  int64_t r = n > 0;
  for (size_t i = 1; i < n; ++i) r += p[i] != p[i - 1];
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  int rounds = 5, first = 1;
  // -r is only recognised as the first argument, and only when a value follows it.
  if (argc > 2 && strcmp(argv[1], "-r") == 0) {
    rounds = atoi(argv[2]);
    first = 3;
  }
  // A ROUNDS that atoi cannot read comes back as 0 and is rejected here, along with negative
  // values.
  if (first >= argc || rounds < 1) die("usage: bench_collection [-r ROUNDS] FORMAT:FILE...");
  printf("| collection | strings | MB | ext. fwd s | plain fwd s | fwd ratio | ext. inv s | "
         "plain inv s | inv ratio | gsa + BWT s | gsa / ext. fwd | runs ext. | runs gsa BWT |\n");
  printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int a = first; a < argc; ++a) {
    const char *colon = strchr(argv[a], ':');
    collection::format fmt;
    // The format is the text before the first colon. The path is everything after it, so a path
    // may itself contain colons.
    if (!colon || !collection::parse_format(std::string(argv[a], (size_t)(colon - argv[a])).c_str(), &fmt))
      die(std::string("not FORMAT:FILE: ") + argv[a]);
    const char *path = colon + 1;
    std::vector<uint8_t> T = read_file(path);
    collection::layout l;
    int64_t n64 = 0;
    const std::string error = collection::split(fmt, T.data(), (int64_t)T.size(), &n64, &l);
    if (!error.empty()) die(std::string(path) + ": " + error);
    // The shared work array needs n + count + 1 int32_t entries, so that total has to fit in 32
    // bits.
    if (n64 + (int64_t)l.lengths.size() > INT32_MAX) die("collection too large for 32 bits");
    const int32_t n = (int32_t)n64, count = (int32_t)l.lengths.size();
    // From here on, T holds only the first n bytes: the strings end to end, in the order of
    // l.lengths. Both inverses are checked against it.
    T.resize((size_t)n);
    std::vector<int32_t> len(l.lengths.begin(), l.lengths.end()), rows(count + 1);
    std::vector<uint8_t> ext(n), plain(n), back(n), sep;
    // One work array serves every call in turn. libsais_gsa uses its first n + count entries.
    std::vector<int32_t> work(n + count + 1);
    // Builds the separator form: each string is followed by a 0 byte, so sep.size() is n + count.
    // `at` advances by each string's length after it is copied.
    for (int32_t i = 0, at = 0; i < count; at += len[i++]) {
      sep.insert(sep.end(), T.begin() + at, T.begin() + at + len[i]);
      sep.push_back(0);
    }
    std::vector<uint8_t> gsa_bwt(sep.size());
    std::vector<double> t_ext_f, t_plain_f, t_ext_i, t_plain_i, t_gsa;
    // Round 0 is the warm-up; its times are dropped below.
    for (int r = 0; r <= rounds; ++r) {
      fprintf(stderr, "%s: round %d of %d\n", path, r, rounds);
      const double ef = timed([&] {
        if (bwts_collection_forward(T.data(), len.data(), count, ext.data(), rows.data(),
                                    work.data()) != BWTS_OK)
          die("collection forward");
      });
      const double pf = timed([&] {
        if (bwts_forward(T.data(), plain.data(), work.data(), n) != BWTS_OK) die("forward");
      });
      // Zeroing back before each inverse means a call that writes nothing cannot pass the check on
      // the previous call's output.
      std::fill(back.begin(), back.end(), 0);
      const double ei = timed([&] {
        if (bwts_collection_inverse(ext.data(), len.data(), rows.data(), count, back.data(),
                                    work.data()) != BWTS_OK)
          die("collection inverse");
      });
      if (back != T) die(std::string(path) + ": the collection inverse differs");
      std::fill(back.begin(), back.end(), 0);
      const double pi = timed([&] {
        if (bwts_inverse(plain.data(), back.data(), work.data(), n) != BWTS_OK) die("inverse");
      });
      if (back != T) die(std::string(path) + ": the inverse differs");
      // Without libsais, g stays 0, and the row prints dashes in the gsa columns.
      double g = 0;
#ifdef BENCH_HAVE_LIBSAIS
      g = timed([&] {
        const int32_t m = (int32_t)sep.size();
        if (libsais_gsa(sep.data(), work.data(), m, 0, nullptr) != 0) die("libsais_gsa");
        for (int32_t h = 0; h < m; ++h) {
          const int32_t p = work[h];
          // The BWT byte of each row is the one before its suffix, wrapping to the last byte for
          // the suffix at 0. For sep "ab\0", the suffix starting at 0 takes sep[2].
          gsa_bwt[h] = sep[p > 0 ? p - 1 : m - 1];
        }
      });
#endif
      if (r == 0) continue;
      t_ext_f.push_back(ef);
      t_plain_f.push_back(pf);
      t_ext_i.push_back(ei);
      t_plain_i.push_back(pi);
      t_gsa.push_back(g);
    }
    const double ef = median(t_ext_f), pf = median(t_plain_f), ei = median(t_ext_i),
                 pi = median(t_plain_i), g = median(t_gsa);
    // Only the part after the last '/' names the row.
    const char *name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    // A ratio above 1 means the extended transform took longer than the plain one on the same
    // bytes.
    printf("| %s | %d | %.2f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | ", name, count,
           n / 1e6, ef, pf, ef / pf, ei, pi, ei / pi);
    if (g > 0)
      printf("%.3f | %.3f | %lld | %lld |\n", g, g / ef, (long long)runs(ext.data(), n),
             (long long)runs(gsa_bwt.data(), gsa_bwt.size()));
    else
      printf("- | - | %lld | - |\n", (long long)runs(ext.data(), n));
    fflush(stdout);
  }
  return 0;
}
