// Shared by the fuzz targets: turns the fuzzer's bytes into a test string, and
// a slow but obviously correct forward transform to check against.
//
// Random bytes almost never repeat, so most of the sort's interesting paths
// (long runs, equal Lyndon words, repeated LMS substrings, deep recursion)
// would stay out of reach. A first byte below 8 therefore selects a mapping
// onto a small alphabet or a repetitive construction; any other first byte
// means the data is used as it is.
#ifndef BWTS_FUZZ_INPUT_H
#define BWTS_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace fuzz {

using bytes = std::vector<uint8_t>;

// Upper bound on the strings built by the expanding modes, so that one input
// cannot make a single run slow.
constexpr size_t kMaxBuilt = 1 << 13;

inline bytes make_input(const uint8_t *data, size_t size) {
  if (size == 0 || data[0] >= 8) return bytes(data, data + size);
  const uint8_t mode = data[0];
  const uint8_t *p = data + 1;
  const size_t m = size - 1;
  bytes s;
  switch (mode) {
    case 0:  // raw, so that strings beginning with 0..7 are reachable too
      s.assign(p, p + m);
      break;
    case 1:
    case 2:
    case 3: {  // alphabet of 2, 3 or 4 letters
      const int k = mode + 1;
      for (size_t i = 0; i < m; ++i) s.push_back(static_cast<uint8_t>('a' + p[i] % k));
      break;
    }
    case 4:  // eight binary symbols per byte, at the extremes of the byte range
      for (size_t i = 0; i < m; ++i)
        for (int b = 0; b < 8; ++b) s.push_back((p[i] >> b) & 1 ? 255 : 0);
      break;
    case 5:  // four symbols from {0, 1, 254, 255} per byte
      for (size_t i = 0; i < m; ++i)
        for (int b = 0; b < 8; b += 2) {
          static const uint8_t sym[4] = {0, 1, 254, 255};
          s.push_back(sym[(p[i] >> b) & 3]);
        }
      break;
    case 6: {  // a power w^r followed by a tail, all over {a, b, c}
      if (m < 2) break;
      const size_t r = 1 + p[0] % 64;
      const size_t wlen = 1 + p[1] % 16;
      bytes w;
      for (size_t i = 2; i < m && w.size() < wlen; ++i) w.push_back('a' + p[i] % 3);
      if (w.empty()) w.push_back('a');
      for (size_t i = 0; i < r && s.size() + w.size() <= kMaxBuilt; ++i)
        s.insert(s.end(), w.begin(), w.end());
      for (size_t i = 2 + w.size(); i < m; ++i) s.push_back('a' + p[i] % 3);
      break;
    }
    case 7: {  // a fixed point of a binary morphism (Fibonacci, Thue-Morse, ...)
      if (m < 2) break;
      const size_t target = 16 + 16 * (size_t)p[0];  // up to ~4K symbols
      const size_t alen = 1 + p[1] % 8;
      bytes img[2];
      size_t i = 2;
      for (; i < m && img[0].size() < alen; ++i) img[0].push_back(p[i] & 1);
      for (; i < m; ++i) img[1].push_back(p[i] & 1);
      if (img[0].empty()) img[0] = {0, 1};
      if (img[1].empty()) img[1] = {0};
      bytes cur = {0};
      for (int round = 0; round < 24 && cur.size() < target; ++round) {
        bytes next;
        for (uint8_t c : cur) {
          next.insert(next.end(), img[c].begin(), img[c].end());
          if (next.size() >= target) break;
        }
        if (next.size() <= cur.size()) break;  // the morphism does not grow
        cur.swap(next);
      }
      if (cur.size() > target) cur.resize(target);
      for (uint8_t c : cur) s.push_back('a' + c);
      break;
    }
  }
  if (s.size() > kMaxBuilt) s.resize(kMaxBuilt);
  return s;
}

// A rotation of one Lyndon word: len bytes, contiguous at p (taken from a
// doubled copy of the word).
struct rotation {
  const uint8_t *p;
  size_t len;
};

// Compares the concatenations a1 a2 and b1 b2, of equal total length.
inline int concat_compare(rotation a1, rotation a2, rotation b1, rotation b2) {
  while (a1.len && b1.len) {
    const size_t k = a1.len < b1.len ? a1.len : b1.len;
    if (int c = memcmp(a1.p, b1.p, k)) return c;
    a1 = {a1.p + k, a1.len - k};
    b1 = {b1.p + k, b1.len - k};
    if (!a1.len) std::swap(a1, a2);
    if (!b1.len) std::swap(b1, b2);
  }
  return 0;
}

// Infinite repetitions compare like the concatenations uv and vu.
// Returns <0, 0 or >0.
inline int omega_compare(rotation u, rotation v) { return concat_compare(u, v, v, u); }

// Lyndon words of t (Duval), as (start, length); runs of equal words are
// listed word by word, which gives the same rotations up to repetition.
inline std::vector<std::pair<size_t, size_t>> lyndon_words(const uint8_t *t, size_t n) {
  std::vector<std::pair<size_t, size_t>> words;
  size_t i = 0;
  while (i < n) {
    size_t j = i + 1, k = i;
    while (j < n && t[k] <= t[j]) {
      k = t[k] < t[j] ? i : k + 1;
      ++j;
    }
    while (i <= k) {
      words.emplace_back(i, j - k);
      i += j - k;
    }
  }
  return words;
}

// The rotation starting at each position of t, within its Lyndon word.
class rotation_table {
 public:
  explicit rotation_table(const bytes &t) : at_(t.size()) {
    const auto words = lyndon_words(t.data(), t.size());
    size_t total = 0;
    for (const auto &w : words) total += 2 * w.second;
    doubled_.reserve(total);  // no reallocation: pointers into it are kept
    for (const auto &w : words) {
      const uint8_t *base = doubled_.data() + doubled_.size();
      doubled_.insert(doubled_.end(), t.begin() + w.first, t.begin() + w.first + w.second);
      doubled_.insert(doubled_.end(), t.begin() + w.first, t.begin() + w.first + w.second);
      for (size_t o = 0; o < w.second; ++o) at_[w.first + o] = {base + o, w.second};
    }
  }
  const rotation &operator[](size_t pos) const { return at_[pos]; }
  // The byte before the rotation, cyclically within its word.
  uint8_t last(size_t pos) const { return at_[pos].p[at_[pos].len - 1]; }
  // Positions of t in sorted order of their rotations.
  std::vector<size_t> sorted() const {
    std::vector<size_t> order(at_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return omega_compare(at_[a], at_[b]) < 0; });
    return order;
  }

 private:
  bytes doubled_;
  std::vector<rotation> at_;
};

// The transform by definition: the last byte of every sorted rotation.
inline bytes reference_forward(const bytes &t) {
  const rotation_table rot(t);
  bytes out;
  for (size_t pos : rot.sorted()) out.push_back(rot.last(pos));
  return out;
}

// The entries refuse null pointers even for n = 0, and an empty vector may
// hand out one: use a valid address instead.
template <class T>
T *data_of(std::vector<T> &v) {
  static T spare[1];
  return v.empty() ? spare : v.data();
}
template <class T>
const T *data_of(const std::vector<T> &v) {
  static T spare[1];
  return v.empty() ? spare : v.data();
}

[[noreturn]] inline void fail_check() { abort(); }

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      fuzz::fail_check();                                                      \
    }                                                                          \
  } while (0)

#endif
