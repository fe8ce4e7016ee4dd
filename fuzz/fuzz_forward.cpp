// Forward transform against its definition. Short inputs are compared with a
// brute-force sort of all rotations, including the order left in SA; medium
// ones have SA checked for order pair by pair; every input must come back
// through the inverse, which also settles the output bytes of long ones (both
// directions are bijections).
//
// The checks cost more than the transform: a pair of rotations of a long
// Lyndon word (a Fibonacci prefix is one) takes up to twice its length to
// compare, so the pairwise check alone is quadratic there. Its bound keeps a
// run to well under a millisecond.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr size_t kReferenceMax = 256;  // brute-force sort of all rotations
constexpr size_t kPairwiseMax = 1024;  // neighbouring rows compared directly

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const fuzz::bytes t = fuzz::make_input(data, size);
  const int32_t n = static_cast<int32_t>(t.size());

  fuzz::bytes u(t.size() + 1, 0xEE);  // one guard byte past the output
  std::vector<int32_t> sa(t.size() + 1, 0x5A5A5A5A);
  FUZZ_CHECK(bwts_forward(fuzz::data_of(t), fuzz::data_of(u), fuzz::data_of(sa), n) == BWTS_OK);
  FUZZ_CHECK(u[t.size()] == 0xEE);
  FUZZ_CHECK(sa[t.size()] == 0x5A5A5A5A);
  u.pop_back();
  sa.pop_back();

  // The 64-bit path runs the same sort: the same bytes and the same order.
  {
    fuzz::bytes u64(t.size() + 1, 0xEE);
    std::vector<int64_t> sa64(t.size() + 1, 0x5A5A5A5A);
    FUZZ_CHECK(bwts_forward64(fuzz::data_of(t), fuzz::data_of(u64), fuzz::data_of(sa64),
                              static_cast<int64_t>(n)) == BWTS_OK);
    FUZZ_CHECK(u64[t.size()] == 0xEE && sa64[t.size()] == 0x5A5A5A5A);
    for (size_t i = 0; i < t.size(); ++i) FUZZ_CHECK(u64[i] == u[i] && sa64[i] == sa[i]);
  }
  if (n <= 1) {
    FUZZ_CHECK(u == t);
    FUZZ_CHECK(n == 0 || sa[0] == 0x5A5A5A5A);  // not touched
    return 0;
  }

  // SA is a permutation of the positions, and U is read off it.
  const ref::Rotations<uint8_t> rot(t.data(), n);
  std::vector<uint8_t> seen(t.size(), 0);
  for (int32_t h = 0; h < n; ++h) {
    FUZZ_CHECK(sa[h] >= 0 && sa[h] < n && !seen[sa[h]]);
    seen[sa[h]] = 1;
    FUZZ_CHECK(u[h] == rot.last(sa[h]));
  }

  if (t.size() <= kReferenceMax) {
    // Equal rotations may come in any order, so SA is compared by content.
    const std::vector<int32_t> order = rot.sorted();
    for (int32_t h = 0; h < n; ++h) FUZZ_CHECK(rot.compare(sa[h], order[h]) == 0);
  } else if (t.size() <= kPairwiseMax) {
    for (int32_t h = 1; h < n; ++h)
      FUZZ_CHECK(rot.compare(sa[h - 1], sa[h]) <= 0);
  }

  fuzz::bytes back(t.size());
  std::vector<int32_t> work(t.size());
  FUZZ_CHECK(bwts_inverse(fuzz::data_of(u), fuzz::data_of(back), fuzz::data_of(work), n) ==
             BWTS_OK);
  FUZZ_CHECK(back == t);
  return 0;
}
