// bench_inputs - writes the generated benchmark inputs into a directory.
//
//   bench_inputs DIR [MIB]      (default 32 MiB per file)
//
// Random bytes, plus highly repetitive and structured strings that stress the
// factorisation and the rotation order: long runs, periodic and
// morphic words, strictly decreasing text, runs of equal Lyndon words followed
// by smaller ones, and millions of tiny factors. A file already present with
// the right size is kept. Output is deterministic (fixed seeds).
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct splitmix64 {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

bytes random_bytes(size_t n) {
  splitmix64 g{12345};
  bytes v(n);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t x = g.next();
    for (size_t k = 0; k < 8 && i + k < n; k++) v[i + k] = (uint8_t)(x >> (8 * k));
  }
  return v;
}

bytes one_byte(size_t n) { return bytes(n, 'a'); }

bytes ab_period(size_t n) {
  bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = i % 2 ? 'b' : 'a';
  return v;
}

// s(k+1) = s(k) s(k-1): every prefix of the infinite Fibonacci word.
bytes fibonacci(size_t n) {
  bytes prev{'b'}, cur{'a'};
  while (cur.size() < n) {
    bytes next = cur;
    next.insert(next.end(), prev.begin(), prev.end());
    prev.swap(cur);
    cur.swap(next);
  }
  cur.resize(n);
  return cur;
}

bytes thue_morse(size_t n) {
  bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = __builtin_popcountll(i) & 1 ? 'b' : 'a';
  return v;
}

// Letter i is the parity of the number of trailing zero bits of i+1.
bytes period_doubling(size_t n) {
  bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = __builtin_ctzll(i + 1) & 1 ? 'b' : 'a';
  return v;
}

// 255 254 ... 1 0 255 254 ...: a factor per byte, then long equal factors.
bytes decreasing(size_t n) {
  bytes v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(255 - i % 256);
  return v;
}

// (a b^100)^k (a b^99)^k ... (a b)^k a^k: runs of equal Lyndon words, each
// followed by a smaller one that is a prefix of it.
bytes lyndon_runs(size_t n) {
  const size_t m = 100, k = n / ((m + 1) * (m + 2) / 2) + 1;
  bytes v;
  v.reserve(n + m + 2);
  for (size_t i = m + 1; i-- > 0;)
    for (size_t r = 0; r < k && v.size() < n; r++) {
      v.push_back('a');
      v.insert(v.end(), i, 'b');
    }
  v.resize(n);
  return v;
}

// The same shape over the whole byte range: W is 0 followed by random bytes in
// 1..255, so W and each of its prefixes is a Lyndon word; runs of copies of
// shorter and shorter prefixes of W.
bytes lyndon_runs_random(size_t n) {
  splitmix64 g{777};
  bytes w(4096);
  w[0] = 0;
  for (size_t i = 1; i < w.size(); i++) w[i] = (uint8_t)(1 + g.next() % 255);
  const size_t lengths[] = {4096, 4095, 4000, 3000, 2048, 1024, 512, 100, 10, 2, 1};
  const size_t runs = sizeof lengths / sizeof lengths[0];
  bytes v;
  v.reserve(n + 4096);
  for (size_t j = 0; j < runs; j++) {
    size_t stop = j + 1 == runs ? n : n / runs * (j + 1);
    while (v.size() < stop) v.insert(v.end(), w.begin(), w.begin() + lengths[j]);
  }
  v.resize(n);
  return v;
}

// Every Lyndon word of length 1 to 3 over all bytes, in decreasing order, each
// repeated 1 to 3 times: millions of factors of length at most 3.
bytes tiny_factors(size_t n) {
  struct word {
    uint8_t c[3], len;
  };
  std::vector<word> words;
  // Duval's generation: all Lyndon words of length <= 3 in increasing order.
  std::vector<int> w{0};
  while (!w.empty()) {
    word x{{0, 0, 0}, (uint8_t)w.size()};
    for (size_t i = 0; i < w.size(); i++) x.c[i] = (uint8_t)w[i];
    words.push_back(x);
    size_t m = w.size();
    while (w.size() < 3) w.push_back(w[w.size() - m]);
    while (!w.empty() && w.back() == 255) w.pop_back();
    if (!w.empty()) w.back()++;
  }
  size_t once = 0;
  for (const word &x : words) once += x.len;
  // Up to `most` copies of each word, enough for n bytes with a wide margin.
  uint64_t most = std::max<uint64_t>(3, (uint64_t)(2.4 * (double)n / (double)once));
  splitmix64 g{99};
  bytes v;
  v.reserve(n + 3 * most);
  for (size_t i = words.size(); i-- > 0 && v.size() < n;) {
    uint64_t reps = 1 + g.next() % most;
    for (uint64_t r = 0; r < reps; r++) v.insert(v.end(), words[i].c, words[i].c + words[i].len);
  }
  if (v.size() > n) v.resize(n);  // a short result is caught by the size check in main
  return v;
}

struct generator {
  const char *name;
  bytes (*make)(size_t);
};

const generator kGenerators[] = {
    {"random.bin", random_bytes},         {"run_a.bin", one_byte},
    {"ab.bin", ab_period},                {"fibonacci.bin", fibonacci},
    {"thue_morse.bin", thue_morse},       {"period_doubling.bin", period_doubling},
    {"decreasing.bin", decreasing},       {"lyndon_runs.bin", lyndon_runs},
    {"lyndon_runs_random.bin", lyndon_runs_random}, {"tiny_factors.bin", tiny_factors},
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
    bytes v = gen.make(n);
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
