// bench_inputs - writes the generated benchmark inputs into a directory.
//
//   bench_inputs DIR [MIB]      (default 32 MiB per file)
//
// Random bytes, plus highly repetitive and structured strings that stress the
// factorisation and the rotation order: long runs, periodic and
// morphic words, strictly decreasing text, runs of equal Lyndon words followed
// by smaller ones, and millions of tiny factors; the generators are the
// tests' own (tests/support). A file already present with the right size is
// kept. Output is deterministic (fixed seeds).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/generators.h"
#include "tests/support/reference.h"

namespace {

using ref::Bytes;

// Each generator gets its own fixed seed, so a file does not change when
// another is added.
Bytes random_bytes(size_t n) {
  std::mt19937 rng(12345);
  return ref::random_bytes(rng, n, 256);
}
Bytes one_byte(size_t n) { return Bytes(n, 'a'); }
Bytes ab_period(size_t n) { return ref::power(ref::bytes("ab"), n); }
Bytes lyndon_runs(size_t n) { return ref::lyndon_runs(n); }
Bytes lyndon_runs_random(size_t n) {
  std::mt19937 rng(777);
  return ref::lyndon_runs_random(rng, n);
}
Bytes tiny_factors(size_t n) {
  std::mt19937 rng(99);
  return ref::tiny_factors(rng, n);
}
Bytes wide_names(size_t n) {
  std::mt19937 rng(8);
  return ref::wide_name_alphabet(rng, n);
}

struct generator {
  const char *name;
  Bytes (*make)(size_t);
};

const generator kGenerators[] = {
    {"random.bin", random_bytes},         {"run_a.bin", one_byte},
    {"ab.bin", ab_period},                {"fibonacci.bin", ref::fibonacci},
    {"thue_morse.bin", ref::thue_morse},  {"period_doubling.bin", ref::period_doubling},
    {"decreasing.bin", ref::decreasing},  {"lyndon_runs.bin", lyndon_runs},
    {"lyndon_runs_random.bin", lyndon_runs_random}, {"tiny_factors.bin", tiny_factors},
    {"wide_names.bin", wide_names},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: bench_inputs DIR [MIB]\n");
    return 2;
  }
  std::string dir = argv[1];
  long mib = argc == 3 ? atol(argv[2]) : 32;
  if (mib <= 0 || mib > 1024) {
    fprintf(stderr, "bench_inputs: size must be 1..1024 MiB\n");
    return 2;
  }
  size_t n = (size_t)mib << 20;
  mkdir(dir.c_str(), 0755);
  for (const generator &gen : kGenerators) {
    std::string path = dir + "/" + gen.name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (size_t)st.st_size == n) continue;
    const Bytes v = gen.make(n);
    if (v.size() != n) {
      fprintf(stderr, "bench_inputs: %s came out %zu bytes instead of %zu\n", gen.name, v.size(), n);
      return 1;
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(v.data(), 1, n, f) != n || fclose(f) != 0) {
      fprintf(stderr, "bench_inputs: cannot write %s\n", path.c_str());
      return 1;
    }
    fprintf(stderr, "bench_inputs: wrote %s\n", path.c_str());
  }
  return 0;
}
