// The generators of the inputs the tests, the fuzz targets and the benchmark
// feed the library: random, periodic, morphic and other structured strings.
#ifndef BWTS_TESTS_SUPPORT_GENERATORS_H
#define BWTS_TESTS_SUPPORT_GENERATORS_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference.h"  // beside this file: Bytes

namespace ref {

// All deterministic for a given generator state: std::mt19937's sequence is
// fixed by the standard, and only its raw output is used.

inline Bytes random_bytes(std::mt19937 &rng, size_t n, int alphabet, uint8_t base = 0) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(base + rng() % (unsigned)alphabet);
  return b;
}

// Runs of repeated letters from 'a' of random lengths up to max_run.
inline Bytes runs(std::mt19937 &rng, size_t n, int alphabet, int max_run) {
  Bytes b;
  b.reserve(n + max_run);
  while (b.size() < n) {
    const size_t len = 1 + rng() % (unsigned)max_run;
    b.insert(b.end(), len, static_cast<uint8_t>('a' + rng() % (unsigned)alphabet));
  }
  b.resize(n);
  return b;
}

// w repeated until n bytes (the last copy may be cut short).
inline Bytes power(const Bytes &w, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = w[i % w.size()];
  return b;
}

// The first n letters of the word that the morphism a -> image_a,
// b -> image_b generates from a (its fixed point when image_a starts with a).
// Fewer than n when the morphism stops growing.
inline Bytes morphic(const std::string &image_a, const std::string &image_b, size_t n) {
  Bytes s{'a'};
  while (s.size() < n) {
    Bytes next;
    next.reserve(std::min(n, s.size() * std::max(image_a.size(), image_b.size())));
    for (size_t i = 0; i < s.size() && next.size() < n; ++i) {
      const std::string &img = s[i] == 'a' ? image_a : image_b;
      next.insert(next.end(), img.begin(), img.end());
    }
    if (next.size() <= s.size()) break;
    s.swap(next);
  }
  if (s.size() > n) s.resize(n);
  return s;
}

// Prefix of the Fibonacci word a b a a b a b a ... (a -> ab, b -> a).
inline Bytes fibonacci(size_t n) { return morphic("ab", "a", n); }

// Prefix of the Thue-Morse word (a -> ab, b -> ba): bit parity of the index.
inline Bytes thue_morse(size_t n) { return morphic("ab", "ba", n); }

// Prefix of the period-doubling word (a -> ab, b -> aa).
inline Bytes period_doubling(size_t n) { return morphic("ab", "aa", n); }

// s -> s s (first half of s), from ab, depth times: every level of the sort's
// recursion gets a power-like string of the same shape again.
inline Bytes nested_power(int depth) {
  Bytes s = bytes("ab");
  for (int d = 0; d < depth; ++d) {
    Bytes t = s;
    t.insert(t.end(), s.begin(), s.end());
    t.insert(t.end(), s.begin(), s.begin() + (long)s.size() / 2);
    s = t;
  }
  return s;
}

// Letters a and b exchanged: the same structure with the other order.
inline Bytes swap_ab(Bytes s) {
  for (auto &c : s) c = c == 'a' ? 'b' : c == 'b' ? 'a' : c;
  return s;
}

// 255 254 ... 1 0 255 254 ...: a factor per byte, then long equal factors.
inline Bytes decreasing(size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(255 - i % 256);
  return s;
}

// Every byte value once, in increasing order, then shuffled copies.
inline Bytes all_values(std::mt19937 &rng, size_t copies) {
  Bytes s(256);
  std::iota(s.begin(), s.end(), 0);
  for (size_t c = 1; c < copies; ++c) {
    Bytes t(256);
    std::iota(t.begin(), t.end(), 0);
    std::shuffle(t.begin(), t.end(), rng);
    s.insert(s.end(), t.begin(), t.end());
  }
  return s;
}

// English-looking text: words from a small vocabulary with spaces and some
// punctuation, so there are many long repeats.
inline Bytes text(std::mt19937 &rng, size_t n) {
  static const char *const words[] = {
      "the",   "of",    "and",   "to",    "in",     "a",      "is",    "that",  "for",
      "it",    "as",    "was",   "with",  "be",     "by",     "on",    "not",   "he",
      "this",  "are",   "or",    "his",   "from",   "at",     "which", "but",   "have",
      "an",    "had",   "they",  "you",   "were",   "their",  "one",   "all",   "we",
      "can",   "her",   "has",   "there", "been",   "if",     "more",  "when",  "will",
      "would", "who",   "so",    "no",    "river",  "mountain", "letter", "window",
      "house", "water", "light", "stone", "garden", "morning"};
  const size_t nw = sizeof(words) / sizeof(words[0]);
  Bytes b;
  b.reserve(n + 16);
  bool capital = true;
  while (b.size() < n) {
    std::string w = words[rng() % nw];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    b.insert(b.end(), w.begin(), w.end());
    const int r = (int)(rng() % 16);
    capital = r == 0;
    if (r == 0) b.push_back('.');
    if (r == 1) b.push_back(',');
    b.push_back(r == 2 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

// (a b^m)^k (a b^(m-1))^k ... (a b)^k a^k: runs of equal Lyndon words, each
// followed by a smaller one that is a prefix of it; k chosen to fill n.
inline Bytes lyndon_runs(size_t n, size_t m = 100) {
  const size_t k = n / ((m + 1) * (m + 2) / 2) + 1;
  Bytes v;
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
inline Bytes lyndon_runs_random(std::mt19937 &rng, size_t n) {
  Bytes w(4096);
  w[0] = 0;
  for (size_t i = 1; i < w.size(); i++) w[i] = static_cast<uint8_t>(1 + rng() % 255);
  const size_t lengths[] = {4096, 4095, 4000, 3000, 2048, 1024, 512, 100, 10, 2, 1};
  const size_t count = sizeof lengths / sizeof lengths[0];
  Bytes v;
  v.reserve(n + 4096);
  for (size_t j = 0; j < count; j++) {
    const size_t stop = j + 1 == count ? n : n / count * (j + 1);
    while (v.size() < stop) v.insert(v.end(), w.begin(), w.begin() + lengths[j]);
  }
  v.resize(n);
  return v;
}

// Every Lyndon word of length 1 to 3 over all bytes, in decreasing order, each
// repeated 1 to 3 times: millions of factors of length at most 3. May come out
// shorter than n for large n.
inline Bytes tiny_factors(std::mt19937 &rng, size_t n) {
  struct Word {
    uint8_t c[3], len;
  };
  // Duval's generation: all Lyndon words of length <= 3 in increasing order.
  // Made once per process: there are 5.6 million of them.
  static const std::vector<Word> words = [] {
    std::vector<Word> all;
    std::vector<int> w{0};
    while (!w.empty()) {
      Word x{{0, 0, 0}, static_cast<uint8_t>(w.size())};
      for (size_t i = 0; i < w.size(); i++) x.c[i] = static_cast<uint8_t>(w[i]);
      all.push_back(x);
      const size_t m = w.size();
      while (w.size() < 3) w.push_back(w[w.size() - m]);
      while (!w.empty() && w.back() == 255) w.pop_back();
      if (!w.empty()) w.back()++;
    }
    return all;
  }();
  static const size_t once = [] {
    size_t bytes = 0;
    for (const Word &x : words) bytes += x.len;
    return bytes;
  }();
  // Up to `most` copies of each word, enough for n bytes with a wide margin.
  const uint64_t most = std::max<uint64_t>(3, (uint64_t)(2.4 * (double)n / (double)once));
  Bytes v;
  v.reserve(n + 3 * most);
  for (size_t i = words.size(); i-- > 0 && v.size() < n;) {
    const uint64_t reps = 1 + rng() % most;
    for (uint64_t r = 0; r < reps; r++) v.insert(v.end(), words[i].c, words[i].c + words[i].len);
  }
  if (v.size() > n) v.resize(n);
  return v;
}

// The same over a, b, c only: Lyndon words of up to three letters, from the
// largest down, each repeated one to three times, over and over.
inline Bytes tiny_factors_abc(std::mt19937 &rng, size_t n) {
  const char *words[] = {"c", "bcc", "bc", "bbc", "b", "acc", "acb", "ac",
                         "abc", "abb", "ab", "aac", "aab", "a"};
  Bytes s;
  for (size_t w = 0; s.size() < n; ++w)
    for (int k = 1 + rng() % 3; k > 0; --k)
      for (const char *c = words[w % 14]; *c; ++c) s.push_back((uint8_t)*c);
  s.resize(n);
  return s;
}

// Two-byte units from wide ranges after 0 255: an LMS position every two
// bytes and very many distinct names at the second sorting level, so that
// level has no spare room in SA for its bucket table.
inline Bytes wide_name_alphabet(std::mt19937 &rng, size_t n) {
  Bytes T = {0, 255};
  for (size_t u = 0; T.size() < n; ++u) {
    T.push_back(static_cast<uint8_t>(u & 1 ? 60 + rng() % 61 : 1 + rng() % 50));
    T.push_back(static_cast<uint8_t>(121 + rng() % 135));
  }
  T.resize(n);
  return T;
}

// A mixed bag of short structured inputs that stress runs, periods and
// uniform factors.
inline std::vector<Bytes> structured_inputs(std::mt19937 &rng) {
  std::vector<Bytes> v;
  for (size_t n : {2, 3, 7, 8, 9, 16, 17, 63, 64, 65, 200, 300}) {
    v.push_back(Bytes(n, 'a'));
    v.push_back(fibonacci(n));
    v.push_back(swap_ab(fibonacci(n)));
    v.push_back(thue_morse(n));
    v.push_back(swap_ab(thue_morse(n)));
    v.push_back(period_doubling(n));
    v.push_back(decreasing(n));
    v.push_back(power(bytes("ab"), n));
    v.push_back(power(bytes("ba"), n));
    v.push_back(power(bytes("aab"), n));
    v.push_back(power(bytes("abcab"), n));
    v.push_back(power(bytes("abracadabra"), n));
    v.push_back(runs(rng, n, 3, 6));
    v.push_back(runs(rng, n, 2, 40));
    v.push_back(lyndon_runs(n, 6));
    v.push_back(tiny_factors(rng, n));
  }
  for (size_t c : {1, 2}) v.push_back(all_values(rng, c));
  // Decreasing blocks of uniform factors: c^3 b^3 a^3 ..., and Lyndon powers
  // followed by smaller ones.
  v.push_back(bytes("zzzyyyxxxwwwcccbbbaaa"));
  v.push_back(bytes("abcabcabcababaaa"));
  v.push_back(bytes("aabaabaabaabaab"));
  v.push_back(Bytes{0x80, 0x01, 0xff, 0x00, 0x00, 0xff, 0x7f, 0x80});
  return v;
}

}  // namespace ref

#endif
