// Forward transform against its definition. Short inputs are compared with a
// brute-force sort of all rotations, including the order left in SA; medium
// ones have SA checked for order pair by pair; every input must come back
// through the inverse, which also settles the output bytes of long ones (both
// directions are bijections). The 64-bit, unsigned 32-bit and threaded forms
// (two and three threads, which split the sweeps from 2 Ki symbols on, the
// minimum lowered here: the long modes of make_input) must give the same bytes
// and the same order as the plain one. The unsigned form runs its own code at
// every length; it takes three threads where they split the sweeps or take
// blocks. The threaded forms take the byte level's scans in blocks of 1 to 97
// entries per thread (the block seam), so that short inputs cross many blocks.
//
// The checks cost more than the transform: a pair of rotations of a long
// Lyndon word (a Fibonacci prefix is one) takes up to twice its length to
// compare, so the pairwise check alone is quadratic there. Its bound keeps a
// run to well under a millisecond.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bwts.h"
#include "forward/forward.h"
#include "fuzz/fuzz_input.h"

namespace {

constexpr size_t kReferenceMax = 256;  // brute-force sort of all rotations
constexpr size_t kPairwiseMax = 1024;  // neighbouring rows compared directly
// One long input in this many at full length (see fuzz_input.h): four
// forward forms at up to 256 Ki cost hundreds of short runs.
constexpr uint64_t kLongEvery = 64;
// From this length on, the unsigned form takes its blocks on three threads
// (and, with the minimum lowered to 1 Ki per thread, the sweeps in parts
// from 2 Ki on).
constexpr size_t kBlocksFrom = 1 << 12;

// Runs one form of the forward transform on t with separate buffers, which
// must leave SA alone for n <= 1. With compare, its bytes and order must be
// u and sa; without, they are stored there.
template <class I, class Call>
void forward_with(const fuzz::bytes &t, Call call, fuzz::bytes &u, std::vector<int32_t> &sa,
                  bool compare) {
  fuzz::bytes out;
  std::vector<I> order;
  fuzz::run_guarded(call, t, out, order);
  if (t.size() == 1) FUZZ_CHECK(order[0] == (I)fuzz::kUntouched);
  if (compare) {
    FUZZ_CHECK(out == u);
    for (size_t i = 0; i < t.size(); ++i) FUZZ_CHECK(order[i] == (I)sa[i]);
    return;
  }
  u = out;
  sa.assign(order.begin(), order.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Threads from 1 Ki positions each, as in the tests: the real minimum
  // shares only inputs of megabytes.
  bwts::g_min_forward_per_thread = int64_t{1} << 10;
  const fuzz::bytes t = fuzz::make_input(data, size, kLongEvery);
  const int32_t n = static_cast<int32_t>(t.size());

  fuzz::bytes u;
  std::vector<int32_t> sa;
  forward_with<int32_t>(t, bwts_forward, u, sa, false);
  // The other forms run the same sort: the same bytes and the same order.
  forward_with<int64_t>(t, bwts_forward64, u, sa, true);
  const bwts::block_sizes blocks = bwts::g_blocks;
  bwts::g_blocks = {1 + (int64_t)(size % 97), 1};
  forward_with<int32_t>(t, fuzz::with_threads<int32_t>(bwts_forward_mt, 2), u, sa, true);
  forward_with<int64_t>(t, fuzz::with_threads<int64_t>(bwts_forward64_mt, 3), u, sa, true);
  forward_with<uint32_t>(
      t, fuzz::with_threads<uint32_t>(bwts_forward_u32_mt, t.size() >= kBlocksFrom ? 3 : 1), u, sa,
      true);
  bwts::g_blocks = blocks;
  if (n <= 1) {
    FUZZ_CHECK(u == t);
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
