// The extended transform of a collection by its definition: every rotation of
// every string, sorted by comparing uv with vu (the order of the infinite
// repetitions u^w and v^w), the last byte of each. Quadratic comparisons:
// keep collections to a few hundred bytes.
#ifndef BWTS_TESTS_SUPPORT_COLLECTION_REFERENCE_H
#define BWTS_TESTS_SUPPORT_COLLECTION_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "generators.h"
#include "reference.h"  // beside this file, for the tests and the fuzzers alike

namespace ref {

using Collection = std::vector<Bytes>;

// Rotation of string `string` that starts at its byte `start`.
struct Rotation {
  int32_t string, start;
};

inline Bytes rotation_bytes(const Collection &c, Rotation r) {
  const Bytes &s = c[(size_t)r.string];
  Bytes out(s.begin() + r.start, s.end());
  out.insert(out.end(), s.begin(), s.begin() + r.start);
  return out;
}

// u^w < v^w, = or > as uv < vu, = or >.
inline int omega_compare(const Bytes &u, const Bytes &v) {
  Bytes uv = u, vu = v;
  uv.insert(uv.end(), v.begin(), v.end());
  vu.insert(vu.end(), u.begin(), u.end());
  return uv < vu ? -1 : uv == vu ? 0 : 1;
}

// Byte i of rotation r, i below its string's length.
inline uint8_t rotation_at(const Collection &c, Rotation r, size_t i) {
  const Bytes &s = c[(size_t)r.string];
  const size_t j = (size_t)r.start + i;
  return s[j < s.size() ? j : j - s.size()];
}

// omega_compare of the two rotations, read in place: the fuzzer sorts with it
// on every run, where building the strings cost more than the transform.
inline int omega_compare(const Collection &c, Rotation a, Rotation b) {
  const size_t la = c[(size_t)a.string].size(), lb = c[(size_t)b.string].size();
  for (size_t i = 0; i < la + lb; ++i) {
    const uint8_t x = i < la ? rotation_at(c, a, i) : rotation_at(c, b, i - la);
    const uint8_t y = i < lb ? rotation_at(c, b, i) : rotation_at(c, a, i - lb);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Every rotation of every string, in sorted order (equal ones in input order).
inline std::vector<Rotation> sorted_collection_rotations(const Collection &c) {
  std::vector<Rotation> rot;
  for (size_t i = 0; i < c.size(); ++i)
    for (size_t p = 0; p < c[i].size(); ++p) rot.push_back({(int32_t)i, (int32_t)p});
  std::stable_sort(rot.begin(), rot.end(),
                   [&](Rotation a, Rotation b) { return omega_compare(c, a, b) < 0; });
  return rot;
}

// The last byte of each of the sorted rotations.
inline Bytes last_bytes(const Collection &c, const std::vector<Rotation> &sorted) {
  Bytes out;
  for (Rotation r : sorted) {
    const Bytes &s = c[(size_t)r.string];
    out.push_back(s[(size_t)(r.start == 0 ? (int32_t)s.size() - 1 : r.start - 1)]);
  }
  return out;
}

// Whether row h of the sorted rotations repeats like string i itself: any
// such row serves as i's row, since a walk from it spells the same bytes.
inline bool row_fits(const Collection &c, const std::vector<Rotation> &sorted, size_t i,
                     int64_t h) {
  if (h < 0 || h >= (int64_t)sorted.size()) return false;
  return omega_compare(rotation_bytes(c, sorted[(size_t)h]), c[i]) == 0;
}

inline Bytes concatenated(const Collection &c) {
  Bytes all;
  for (const Bytes &s : c) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// count strings of random lengths in [0, longest] over the first alphabet
// letters from 'a'.
inline Collection random_collection(std::mt19937 &rng, int count, int longest, int alphabet) {
  Collection c;
  for (int i = 0; i < count; ++i) {
    const int len = (int)(rng() % (uint32_t)(longest + 1));
    c.push_back(random_bytes(rng, (size_t)len, alphabet, 'a'));
  }
  return c;
}

}  // namespace ref

#endif
