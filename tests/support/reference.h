// A slow, obviously correct forward transform to compare the library
// against, free of any test framework: the tests, the fuzz targets and the
// benchmark share it. Their inputs are in generators.h, the worked examples
// in examples.h.
//
// The reference cuts the input with Duval's algorithm and sorts the rotations
// of every Lyndon word by comparing their infinite repetitions symbol by
// symbol: O(n log n) comparisons of up to two words' length each. Keep n to a
// few thousand on repetitive strings, where rotations share long prefixes.
#ifndef BWTS_TESTS_SUPPORT_REFERENCE_H
#define BWTS_TESTS_SUPPORT_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace ref {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline std::string str(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Lyndon factorisation: start of every factor plus n, where a run of equal
// Lyndon words w^m counts as one factor (that is how the library marks it).
// With each_word, every copy of w is listed on its own instead.
// Symbols compare as their type does (unsigned bytes, signed names).
template <class Sym>
std::vector<int32_t> factor_starts(const Sym *T, int32_t n, bool each_word = false) {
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
    while (i <= k) {
      i += len;
      if (each_word && i <= k) starts.push_back(i);
    }
  }
  starts.push_back(n);
  return starts;
}

// The rotations of T, each within its Lyndon word. A rotation of w^m repeats
// like the same rotation of w, so the word's length is the period compared.
template <class Sym>
class Rotations {
 public:
  Rotations(const Sym *T, int32_t n) : T_(T), start_(n), end_(n) {
    const std::vector<int32_t> s = factor_starts(T, n, true);
    for (size_t x = 0; x + 1 < s.size(); ++x)
      for (int32_t p = s[x]; p < s[x + 1]; ++p) {
        start_[p] = s[x];
        end_[p] = s[x + 1];
      }
  }
  int32_t size() const { return (int32_t)start_.size(); }

  // Compares the infinite repetitions of the rotations at p and q: <0, 0, >0.
  // Two periodic sequences of periods a and b that agree on a+b symbols agree
  // everywhere.
  int compare(int32_t p, int32_t q) const {
    const int32_t lp = start_[p], ep = end_[p], lq = start_[q], eq = end_[q];
    const int64_t limit = (int64_t)(ep - lp) + (eq - lq);
    int32_t i = p, j = q;
    for (int64_t step = 0; step < limit; ++step) {
      if (T_[i] != T_[j]) return T_[i] < T_[j] ? -1 : 1;
      if (++i == ep) i = lp;
      if (++j == eq) j = lq;
    }
    return 0;
  }

  // The symbol before the rotation at p: its cyclic predecessor in its word.
  Sym last(int32_t p) const { return T_[p == start_[p] ? end_[p] - 1 : p - 1]; }

  // All positions in omega-order of their rotations (ties by position).
  std::vector<int32_t> sorted() const {
    std::vector<int32_t> order(start_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int32_t p, int32_t q) { return compare(p, q) < 0; });
    return order;
  }

  // True when SA[0..n) is a permutation of 0..n-1 listing the rotations in
  // omega-order (equal rotations in any order).
  bool is_sorted_order(const int32_t *SA) const {
    const int32_t n = size();
    std::vector<char> seen(n, 0);
    for (int32_t h = 0; h < n; ++h) {
      if (SA[h] < 0 || SA[h] >= n || seen[SA[h]]) return false;
      seen[SA[h]] = 1;
    }
    for (int32_t h = 0; h + 1 < n; ++h)
      if (compare(SA[h], SA[h + 1]) > 0) return false;
    return true;
  }

 private:
  const Sym *T_;
  std::vector<int32_t> start_, end_;  // the Lyndon word [start, end) of each position
};

template <class Sym>
std::vector<int32_t> sorted_rotations(const Sym *T, int32_t n) {
  return Rotations<Sym>(T, n).sorted();
}

template <class Sym>
bool is_sorted_order(const Sym *T, int32_t n, const int32_t *SA) {
  return Rotations<Sym>(T, n).is_sorted_order(SA);
}

// The transform: the byte preceding each sorted rotation within its factor.
inline Bytes forward(const Bytes &T) {
  const Rotations<uint8_t> rot(T.data(), (int32_t)T.size());
  Bytes U;
  U.reserve(T.size());
  for (int32_t p : rot.sorted()) U.push_back(rot.last(p));
  return U;
}

}  // namespace ref

#endif
