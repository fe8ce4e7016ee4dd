// A slow, obviously correct forward transform to compare the library against,
// and generators for the strings the tests feed it.
//
// The reference cuts the input with Duval's algorithm, lists every rotation of
// every factor and sorts them by comparing their infinite repetitions
// directly. Quadratic-ish: keep n to a few hundred.
#ifndef BWTS_TESTS_REFERENCE_H
#define BWTS_TESTS_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace ref {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Lyndon factorisation: start of every factor plus n, where a run of equal
// Lyndon words w^m counts as one factor (that is how the library marks it).
// Symbols compare as their type does (unsigned bytes, signed names).
template <class Sym>
std::vector<int32_t> factor_starts(const Sym *T, int32_t n) {
  std::vector<int32_t> starts;
  int32_t i = 0;
  while (i < n) {
    int32_t j = i + 1, k = i;
    while (j < n && T[k] <= T[j]) {
      k = T[k] < T[j] ? i : k + 1;
      ++j;
    }
    const int32_t len = j - k;  // the Lyndon word; (j - i) / len copies of it
    starts.push_back(i);
    while (i <= k) i += len;
  }
  starts.push_back(n);
  return starts;
}

// Factor [start, end) of every position.
struct Factors {
  std::vector<int32_t> start, end;
};

template <class Sym>
Factors factors_of(const Sym *T, int32_t n) {
  const std::vector<int32_t> s = factor_starts(T, n);
  Factors f;
  f.start.resize(n);
  f.end.resize(n);
  for (size_t x = 0; x + 1 < s.size(); ++x)
    for (int32_t p = s[x]; p < s[x + 1]; ++p) {
      f.start[p] = s[x];
      f.end[p] = s[x + 1];
    }
  return f;
}

// Compares the infinite repetitions of the rotations at p and q: <0, 0, >0.
// Two periodic sequences of periods a and b that agree on a+b symbols agree
// everywhere.
template <class Sym>
int omega_compare(const Sym *T, const Factors &f, int32_t p, int32_t q) {
  const int32_t lp = f.start[p], ep = f.end[p], lq = f.start[q], eq = f.end[q];
  const int64_t limit = (int64_t)(ep - lp) + (eq - lq);
  int32_t i = p, j = q;
  for (int64_t step = 0; step < limit; ++step) {
    if (T[i] != T[j]) return T[i] < T[j] ? -1 : 1;
    if (++i == ep) i = lp;
    if (++j == eq) j = lq;
  }
  return 0;
}

// All positions in omega-order of their rotations (ties by position).
template <class Sym>
std::vector<int32_t> sorted_rotations(const Sym *T, int32_t n) {
  const Factors f = factors_of(T, n);
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t p, int32_t q) {
    return omega_compare(T, f, p, q) < 0;
  });
  return order;
}

// True when SA is a permutation of 0..n-1 listing the rotations in omega-order.
template <class Sym>
bool is_sorted_order(const Sym *T, int32_t n, const int32_t *SA) {
  std::vector<char> seen(n, 0);
  for (int32_t h = 0; h < n; ++h) {
    if (SA[h] < 0 || SA[h] >= n || seen[SA[h]]) return false;
    seen[SA[h]] = 1;
  }
  const Factors f = factors_of(T, n);
  for (int32_t h = 0; h + 1 < n; ++h)
    if (omega_compare(T, f, SA[h], SA[h + 1]) > 0) return false;
  return true;
}

// The transform: the byte preceding each sorted rotation within its factor.
inline Bytes forward(const Bytes &T) {
  const int32_t n = (int32_t)T.size();
  const Factors f = factors_of(T.data(), n);
  Bytes U(n);
  const std::vector<int32_t> order = sorted_rotations(T.data(), n);
  for (int32_t h = 0; h < n; ++h) {
    const int32_t p = order[h];
    U[h] = T[p == f.start[p] ? f.end[p] - 1 : p - 1];
  }
  return U;
}

// ---- generators -------------------------------------------------------------

inline Bytes random_bytes(std::mt19937 &rng, size_t n, int alphabet, uint8_t base = 0) {
  Bytes b(n);
  for (auto &x : b) x = static_cast<uint8_t>(base + rng() % (unsigned)alphabet);
  return b;
}

// Runs of repeated bytes of random lengths up to max_run.
inline Bytes runs(std::mt19937 &rng, size_t n, int alphabet, int max_run) {
  std::uniform_int_distribution<int> sym(0, alphabet - 1), len(1, max_run);
  Bytes b;
  while (b.size() < n) b.insert(b.end(), (size_t)len(rng), static_cast<uint8_t>('a' + sym(rng)));
  b.resize(n);
  return b;
}

// w repeated until n bytes (the last copy may be cut short).
inline Bytes power(const Bytes &w, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = w[i % w.size()];
  return b;
}

// Prefix of the Fibonacci word a b a a b a b a ... (a -> ab, b -> a).
inline Bytes fibonacci(size_t n, uint8_t a = 'a', uint8_t b = 'b') {
  Bytes s{a}, t{a, b};
  while (t.size() < n) {
    Bytes u = t;
    u.insert(u.end(), s.begin(), s.end());
    s.swap(t);
    t.swap(u);
  }
  t.resize(n);
  return t;
}

// Prefix of the Thue-Morse word: bit parity of the index.
inline Bytes thue_morse(size_t n, uint8_t a = 'a', uint8_t b = 'b') {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = __builtin_popcountll(i) & 1 ? b : a;
  return s;
}

// n strictly decreasing bytes (wrapping below 0 after 256 of them).
inline Bytes decreasing(size_t n) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(255 - i);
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
  std::uniform_int_distribution<size_t> pick(0, nw - 1);
  std::uniform_int_distribution<int> punct(0, 15);
  Bytes b;
  b.reserve(n + 16);
  bool capital = true;
  while (b.size() < n) {
    std::string w = words[pick(rng)];
    if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    b.insert(b.end(), w.begin(), w.end());
    const int r = punct(rng);
    capital = r == 0;
    if (r == 0) b.push_back('.');
    if (r == 1) b.push_back(',');
    b.push_back(r == 2 ? '\n' : ' ');
  }
  b.resize(n);
  return b;
}

// A mixed bag of short structured inputs that stress runs, periods and
// uniform factors.
inline std::vector<Bytes> structured_inputs(std::mt19937 &rng) {
  std::vector<Bytes> v;
  for (size_t n : {2, 3, 7, 8, 9, 16, 17, 63, 64, 65, 200, 300}) {
    v.push_back(Bytes(n, 'a'));
    v.push_back(fibonacci(n));
    v.push_back(fibonacci(n, 'b', 'a'));
    v.push_back(thue_morse(n));
    v.push_back(thue_morse(n, 'b', 'a'));
    v.push_back(decreasing(n));
    v.push_back(power(bytes("ab"), n));
    v.push_back(power(bytes("ba"), n));
    v.push_back(power(bytes("aab"), n));
    v.push_back(power(bytes("abcab"), n));
    v.push_back(power(bytes("abracadabra"), n));
    v.push_back(runs(rng, n, 3, 6));
    v.push_back(runs(rng, n, 2, 40));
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
